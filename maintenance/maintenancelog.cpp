/*
 * Defines the logging category, with info as its lowest default level.
 */
#include "maintenancelog.h"

Q_LOGGING_CATEGORY(lcMaintenance, "verdanta.maintenance", QtInfoMsg)
