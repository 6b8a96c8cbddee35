/*
 * Builds the surroundings of a wizard test: a site plan and a wizard joined by signals, so that a
 * click in the wizard changes the plan and the plan's answers come back to the wizard. A test
 * program calls isolate() first, then constructs a Rig and drives it through clickTree() or the
 * widgets. makeZone() writes straight into the plan's records and emits nothing, so callers make
 * the zone first and open the wizard page afterwards.
 */
#include "wizardtestutil.h"

#include <QApplication>
#include <QStandardPaths>
#include <QTreeWidgetItemIterator>
#include <cstring>

#include "platform.h"

namespace wizardtest {

void isolate()
{
    QStandardPaths::setTestModeEnabled(true);
    qRegisterMetaType<sw_eventzones_t>();
    qRegisterMetaType<sw_ignorezones_t>();
    qRegisterMetaType<sw_label_t>();
    qRegisterMetaType<edit_mode_t>();
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint16_it>("uint16_it");
    qRegisterMetaType<float32_it>("float32_it");
}

Rig::Rig(int branding)
{
    // The folder and the prompts are in place before the plan and the wizard exist, so that code
    // run in their constructors already meets them.
    platform::setApplicationFolder(appFolder.path());
    Prompts::install(&prompts);
    plan.reset(new swplot(nullptr, 6400, branding));
    plan->resize(600, 500);
    plan->meterPerPixel = 0.25f;
    wiz.reset(new wizard(nullptr, plan.get(), branding));
    swplot *p = plan.get();
    wizard *w = wiz.get();
    QObject::connect(w, &wizard::signalSetEditMode, p, &swplot::slotSetEditMode);
    QObject::connect(w, &wizard::signalAddIgnoreZone, p, &swplot::slotAddIgnoreZone);
    QObject::connect(w, &wizard::signalRemoveIgnoreZone, p, &swplot::slotRemoveIgnoreZone);
    QObject::connect(w, &wizard::signalAddTextlabel, p, &swplot::slotAddTextlabel);
    QObject::connect(w, &wizard::signalAddEventZone, p, &swplot::slotAddEventZone);
    QObject::connect(w, &wizard::signalRemoveEventZone, p, &swplot::slotRemoveEventZone);
    QObject::connect(w, &wizard::signalGetIgnoreZoneSettings, p, &swplot::slotGetIgnoreZoneSettings);
    QObject::connect(w, &wizard::signalGetEventZoneSettings, p, &swplot::slotGetEventZoneSettings);
    QObject::connect(w, &wizard::signalGetTextLabelSettings, p, &swplot::slotGetTextLabelSettings);
    QObject::connect(w, &wizard::signalRemoveTextLabel, p, &swplot::slotRemoveTextLabel);
    QObject::connect(p, &swplot::signalUpdateBackgroundRotationValue, w, &wizard::slotUpdateBackgroundRotationValue);
    QObject::connect(p, &swplot::signalUpdateRadarAzimuthAngle, w, &wizard::slotUpdateRadarAzimuthAngle);
    QObject::connect(p, &swplot::signalSendEventZoneSettings, w, &wizard::slotSendEventZoneSettings);
    QObject::connect(p, &swplot::signalSendTextlabelSettings, w, &wizard::slotSendTextlabelSettings);
    QObject::connect(p, &swplot::signalSendIgnoreZoneSettings, w, &wizard::slotSendIgnoreZoneSettings);
    QObject::connect(p, &swplot::signalAddNewIgnoreZone, w, &wizard::slotAddNewIgnoreZoneToWizard);
    QObject::connect(p, &swplot::signalAddNewEventZone, w, &wizard::slotAddNewEventZoneToWizard);
}

Rig::~Rig()
{
    // The wizard goes first because it was built with a pointer to the plan. The prompts are taken
    // out of use only after both are gone, and while the member itself is still alive.
    wiz.reset();
    plan.reset();
    Prompts::install(nullptr);
    platform::setApplicationFolder(QString());
}

void Rig::clickTree(const QString &text)
{
    // Walks the whole tree, children included, and takes the first match. Emitting the signal runs
    // the click handlers even when the item is inside a collapsed branch.
    QTreeWidgetItemIterator it(wiz->ui->treeWidget);
    while (*it) {
        if ((*it)->text(0) == text) {
            emit wiz->ui->treeWidget->itemClicked(*it, 0);
            return;
        }
        ++it;
    }
    qFatal("no tree item %s", qPrintable(text));
}

void makeZone(swplot &plan, int s, int i, float x0, float y0, float x1, float y1)
{
    sw_eventzones_t &z = plan.sensors[s].eventZones[i];
    // Clearing the whole record also drops old conditions.
    std::memset(&z, 0, sizeof(z));
    z.enable = 1;
    z.nrOfZonePoints = 4;
    z.zonePoints[0] = {x0, y0};
    z.zonePoints[1] = {x1, y0};
    z.zonePoints[2] = {x1, y1};
    z.zonePoints[3] = {x0, y1};
    const QByteArray name = "Zone" + QByteArray::number(i);
    std::memcpy(z.zoneName, name.constData(), size_t(name.size()));
    z.zoneNameLength = uint8_t(name.size());
}

} // namespace wizardtest
