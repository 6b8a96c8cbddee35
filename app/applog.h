// Diagnostic output of the application shell, one category per concern.
// Debug lines are off unless switched on, e.g.
//   QT_LOGGING_RULES="verdanta.acquisition.debug=true"
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcApp)           // verdanta.app: windows, projects, tracker link
Q_DECLARE_LOGGING_CATEGORY(lcAcquisition)   // verdanta.acquisition: the acquisition workers
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)     // verdanta.discovery: DNS-SD search
Q_DECLARE_LOGGING_CATEGORY(lcInclination)   // verdanta.inclination: inclination monitor
Q_DECLARE_LOGGING_CATEGORY(lcSender)        // verdanta.sender: configuration sender
