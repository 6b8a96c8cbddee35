#pragma once
// Helpers for the project-file tests: a site plan, sites filled by a table of
// cases, a field-by-field comparison of what a project file carries, and a
// recorder of the wizard hooks a load calls.

#include <QString>
#include <QStringList>
#include <memory>

#include "projectreader.h"
#include "swplot.h"

namespace projecttest {

// Own settings, temporary and application folders; call in initTestCase.
void isolate();
// A plan of 400 x 300, not shown.
std::unique_ptr<swplot> makePlan();
// A fixture of tests/project/data.
QString dataFile(const QString &name);

struct SiteCase {
    bool eventZones = false;    // zones with points and conditions
    bool ignoreZones = false;
    bool labels = false;        // with names cut at their field
    bool lineals = false;
    bool twoSensors = false;
    bool imperial = false;      // feet and mph on the plan
    bool background = false;    // a small PNG background
    int zonesPerSensor = 3;
};
// Fills the plan with values that differ from the defaults of a new plan;
// every float has at most two decimals (the file keeps two), except the
// metres per pixel and the GPS position, which are written exactly.
void fillSite(swplot &plan, const SiteCase &c);
// Sets a name field the way the wizard does.
void setName(char *field, uint8_t &length, int size, const QString &text);

// The differences between the file-carried parts of two plans, one line per
// differing field ("sensor 0 zone 3 point 2 x: 1 != 2"); empty when equal.
QStringList differences(const swplot &a, const swplot &b);

// The document without its date attribute (which changes with every write).
QByteArray withoutDate(QByteArray document);

// Hooks that record each call as a line ("addEventZone EventZone 4 3").
struct HookLog {
    QStringList calls;
    int guard = 0;
    int selected = 0;
    QStringList guardTrace;     // the guard value at each fill call
    ProjectWizardHooks hooks();
};

} // namespace projecttest
