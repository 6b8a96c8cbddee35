/*
 * Defines the plan's log category; its threshold drops debug messages by default.
 */
#include "siteplanlog.h"

Q_LOGGING_CATEGORY(lcSitePlan, "verdanta.siteplan", QtInfoMsg)
