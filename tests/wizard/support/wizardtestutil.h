#pragma once
// A site plan and a wizard wired to each other the way the main window
// wires them, with the test's own settings, application folder and prompts.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <memory>

#include "prompts.h"
#include "swplot.h"
#include "ui_wizard.h"
#include "wizard.h"

namespace wizardtest {

struct Rig {
    QTemporaryDir appFolder;
    std::unique_ptr<swplot> plan;
    std::unique_ptr<wizard> wiz;
    ScriptedPrompts prompts;

    explicit Rig(int branding = 0);
    ~Rig();
    Ui_wizard *ui() const { return wiz->ui; }
    // Clicks the tree item with this text (top level or child of "Site Plan").
    void clickTree(const QString &text);
};

// Settings of the test's own; call once in initTestCase.
void isolate();

// Marks zone i of sensor s used with a square from (x0, y0) to (x1, y1).
void makeZone(swplot &plan, int s, int i, float x0, float y0, float x1, float y1);

} // namespace wizardtest
