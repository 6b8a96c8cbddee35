/*
 * Defines the logging category that the header declares.
 */
#include "workbenchlog.h"

// QtInfoMsg is the lowest level enabled by default.
Q_LOGGING_CATEGORY(lcWorkbench, "verdanta.workbench", QtInfoMsg)
