/*
 * Defines the shell's log categories, which pass info messages and above by default, whereas
 * lcSensorApi starts at warnings.
 */
#include "applog.h"

Q_LOGGING_CATEGORY(lcApp, "verdanta.app", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAcquisition, "verdanta.acquisition", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "verdanta.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcInclination, "verdanta.inclination", QtInfoMsg)
Q_LOGGING_CATEGORY(lcSender, "verdanta.sender", QtInfoMsg)
