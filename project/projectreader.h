#pragma once
// Reading project files of both formats into the site plan. A file that cannot
// be opened, is empty, truncated, malformed, foreign or of a format version
// other than 1.0 and 1.1 (none is 1.0) changes nothing and says why: a
// half-read file would look like a good load, and the next send would take
// the half to the sensor. Numbers are kept as given, also outside the
// wizard's ranges; one its field cannot hold, "nan", "inf", text, or a
// reference length or scale not above 0 refuses the file, naming key and
// line. Unknown keys, indices out of range, a sensor count other than 1 or 2
// and a zoom not above 0 are skipped. Thread contract: parse functions run in
// any thread on their own objects; readProjectFile in the GUI thread only.

#include <QString>

#include <functional>

#include "projectfile.h"

class QIODevice;
class swplot;

// The wizard and main-window widgets a load fills. The wizard plugs its fill
// slots in here; every hook may stay empty (then that widget is not filled).
struct ProjectWizardHooks {
    // Sets the wizard's update guard and answers the value it had, so that a
    // load can put back what it found.
    std::function<int(int value)> setUpdateGuard;
    std::function<void(float32_it angle)> updateBackgroundRotation;
    std::function<void(int scale)> updateBackgroundScale;
    // The reference length in the unit the wizard shows (feet or metres).
    std::function<void(double shown)> setReferenceLength;
    // The sensor the wizard shows (0 or 1).
    std::function<int()> selectedSensor;
    // The plan now holds this many sensors (1 or 2): the sensor selector
    // offers "Sensor 2" exactly when it is 2.
    std::function<void(int count)> sensorCountChanged;
    std::function<void()> clearEventZones;
    std::function<void(bool comboBoxOnly, QString name, uint8_it index)> addEventZone;
    std::function<void(sw_eventzones_t zone, uint8_it index)> eventZoneSettings;
    std::function<void()> clearIgnoreZones;
    std::function<void(bool comboBoxOnly, QString name, uint8_it index)> addIgnoreZone;
    std::function<void(sw_ignorezones_t zone, uint8_it index)> ignoreZoneSettings;
    std::function<void()> clearLineals;
    std::function<void(QString item)> addLineal;
    std::function<void()> clearTextLabels;
    std::function<void(bool comboBoxOnly, QString name, uint8_it index)> addTextLabel;
    std::function<void(sw_label_t label, uint8_it index)> textLabelSettings;
    // The main window's view check box of a PlotPreferences_ key ("setChecked",
    // no click).
    std::function<void(const QString &key, bool checked)> setViewCheckBox;

    // Not used by a load; the main window's file and send actions use them.
    // Whether the wizard window is shown, and hiding it.
    std::function<bool()> wizardShown;
    std::function<void()> hideWizard;
    // The wizard's flag that the configuration has been sent.
    std::function<void(bool sent)> setConfigurationSent;
};

// What a parse saw besides the values, for the steps after it.
struct ProjectParseNotes {
    bool background = false;
    bool rotation = false;
    bool scale = false;
    bool referenceLength = false;
    bool sensorCount = false;
    QStringList viewKeys;       // the PlotPreferences_ keys with a check box
    qint64 line = 0;            // the line of the attribute being read
    // The first value refused, for the user ("Radarsensor_0_MaxStopTime on
    // line 12: "70000" is outside 0 to 65535, which its field holds."); empty
    // when every value could be stored.
    QString refused;
    // Why a background given in the file could not be read (the project
    // loads without it, and the user is told); empty when it could.
    QString backgroundProblem;
};

// Parses a document into `site`, which starts as a copy of the plan: the
// parse first clears what the format replaces (the zones of both sensors, and
// for format 1.1 the lineals and labels). False with *error when the document
// is not a complete project file; `site` is then to be thrown away.
bool parseProjectV11(QIODevice *device, ProjectSite &site, ProjectParseNotes &notes,
                     QString *error);
bool parseProjectV10(QIODevice *device, ProjectSite &site, ProjectParseNotes &notes,
                     QString *error);

// Loads a file of format 1.1 or 1.0 into the plan, reading it behind a
// progress dialog with Cancel (GUI thread only). True when it was loaded;
// false when the plan was left as it was, with *error the reason for the
// user (empty after a Cancel). The plan is redrawn in either case. The
// reader is chosen by projectFileVersion, in the worker that reads the
// file; a file with keys of both formats is refused, *error naming one of
// each.
bool readProjectFile(const QString &fileName, swplot &plot, const ProjectWizardHooks &hooks,
                     QString *error);

// Fills the wizard's zone, lineal and (with `labels`) label lists from the
// plan and hands the zones to the local tracker, in the order a load uses.
void refillWizardFromPlot(swplot &plot, const ProjectWizardHooks &hooks, bool labels);
// Redraws the layers a load changes and composes the frame.
void redrawAfterLoad(swplot &plot);
