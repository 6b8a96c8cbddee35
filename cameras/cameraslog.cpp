/*
 * Defines the log category of the cameras, enabled from info upwards.
 */
#include "cameraslog.h"

Q_LOGGING_CATEGORY(lcCameras, "verdanta.cameras", QtInfoMsg)
