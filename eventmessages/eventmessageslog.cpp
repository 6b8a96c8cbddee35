/*
 * Defines the event-message log category; its QtInfoMsg threshold mutes qCDebug by default.
 */
#include "eventmessageslog.h"

Q_LOGGING_CATEGORY(lcEvents, "verdanta.events", QtInfoMsg)
