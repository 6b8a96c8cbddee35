// Project files from the main window: the value writers on the window's XML
// stream writer, saving and loading through the file dialogs, and the
// exchange of the configuration with the sensors (sending through the
// configuration sender, reading the stored file and the zones back).

#include "mainwindow.h"
#include "applog.h"
#include "sendthread.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QDebug>

#include "configexchange.h"
#include "projectfile.h"
#include "prompts.h"
#include "savenames.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "vmr6400api.h"

namespace {

const char kOrganisation[] = "Korvalis GmbH";
const char kApplication[] = "Verdanta SE";
const char kTitle[] = "Verdanta SE";

// The sender's result codes the wizard turns into its messages: 5 the
// configuration file, 11 (any code without a message of its own) "Error
// sending settings to sensor!".
constexpr uint8_it kResultConfigFile = 5;
constexpr uint8_it kResultNotSent = 11;

QString startFolder(const QSettings &settings, const char *key)
{
    const QString folder = settings.value(QLatin1String(key)).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        return QDir::homePath();
    return folder;
}

} // namespace

// ---- value writers ---------------------------------------------------------

void MainWindow::writeXmlDouble(const QString &element, const QString &attribute, double value)
{
    ::writeXmlDouble(projectWriter, element, attribute, value);
}

void MainWindow::writeXmlFloat(const QString &element, const QString &attribute, float value)
{
    ::writeXmlFloat(projectWriter, element, attribute, value);
}

void MainWindow::writeXmlInt(const QString &element, const QString &attribute, int value)
{
    ::writeXmlInt(projectWriter, element, attribute, value);
}

void MainWindow::writeXmlUInt(const QString &element, const QString &attribute, uint value)
{
    ::writeXmlUInt(projectWriter, element, attribute, value);
}

void MainWindow::writeXmlString(const QString &element, const QString &attribute,
                                const QString &value)
{
    ::writeXmlString(projectWriter, element, attribute, value);
}

// ---- writing and reading -----------------------------------------------------

bool MainWindow::writeProjectFile(const QString &fileName)
{
    std::unique_ptr<ProjectSite> site = ProjectSite::fromPlot(*plot);
    lastProjectError.clear();
    if (writeProjectSite(fileName, *site, productCode, &lastProjectError))
        return true;
    qCDebug(lcApp) << "project file not written:" << fileName << lastProjectError;
    return false;
}

ProjectWizardHooks MainWindow::projectWizardHooks()
{
    ProjectWizardHooks hooks = projectWizard;
    const auto wizardBoxes = projectWizard.setViewCheckBox;
    hooks.setViewCheckBox = [this, wizardBoxes](const QString &key, bool checked) {
        QCheckBox *box = nullptr;
        if (key == QLatin1String("PlotPreferences_AdjustTrackToLane"))
            box = ui->checkAdjustTrackToLane;
        else if (key == QLatin1String("PlotPreferences_HideSensorBeam"))
            box = ui->checkHideSensorBeam;
        else if (key == QLatin1String("PlotPreferences_HideBackgroundImage"))
            box = ui->checkHideBackgroundImage;
        else if (key == QLatin1String("PlotPreferences_HideClass"))
            box = ui->checkHideClass;
        else if (key == QLatin1String("PlotPreferences_ShowObjectID"))
            box = ui->checkShowObjectID;
        // setChecked is no click: the boxes' click handlers stay quiet.
        if (box)
            box->setChecked(checked);
        if (wizardBoxes)
            wizardBoxes(key, checked);
    };
    return hooks;
}

bool MainWindow::readProjectFile(const QString &fileName)
{
    // The project places the site: a later resize must not move sensor 1.
    plot->clearEventFilter();
    const bool read = projectFileVersion(fileName) == ProjectFileVersion11 ? readProjectFileV11(fileName)
                                                                             : readProjectFileV10(fileName);
    if (read)
        writeRecordingProject();
    return read;
}

bool MainWindow::readProjectFileV11(const QString &fileName)
{
    lastProjectError.clear();
    if (::readProjectFileV11(fileName, *plot, projectWizardHooks(), &lastProjectError))
        return true;
    Prompts::instance().warning(this, QString::fromLatin1(kTitle), lastProjectError);
    return false;
}

bool MainWindow::readProjectFileV10(const QString &fileName)
{
    lastProjectError.clear();
    if (::readProjectFileV10(fileName, *plot, projectWizardHooks(), &lastProjectError))
        return true;
    Prompts::instance().warning(this, QString::fromLatin1(kTitle), lastProjectError);
    return false;
}

// ---- menu actions ------------------------------------------------------------

void MainWindow::closeWizardForProjectDialog()
{
    if (projectWizard.wizardShown && projectWizard.wizardShown()) {
        plot->slotSetEditMode(0, EDIT_MODE_NONE);
        if (projectWizard.hideWizard)
            projectWizard.hideWizard();
    }
}

void MainWindow::on_actionSave_Configuration_to_File_triggered()
{
    closeWizardForProjectDialog();
    QSettings settings{QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)};
    const QString name = platform::askSaveName(nullptr, tr("Save Project to file"), startFolder(settings, "SavePath"),
                                               tr("Projectfile(*.kprj)"), QStringLiteral("kprj"));
    if (name.isEmpty())
        return;
    settings.setValue(QStringLiteral("SavePath"), QFileInfo(name).absolutePath());
    // A failed save keeps the earlier file whole and is not passed over in
    // silence.
    if (!writeProjectFile(name))
        Prompts::instance().critical(nullptr, QString::fromLatin1(kTitle),
                                     tr("Can not write project file %1: %2").arg(name, lastProjectError));
}

void MainWindow::on_actionLoad_Configuration_from_File_triggered()
{
    QSettings settings{QString::fromLatin1(kOrganisation), QString::fromLatin1(kApplication)};
    closeWizardForProjectDialog();
    const QString name = Prompts::instance().openFileName(
        nullptr, tr("Read project from file"), startFolder(settings, "LoadPath"), tr("Projectfile (*.kprj)"));
    if (name.isEmpty())
        return;
    settings.setValue(QStringLiteral("LoadPath"), QFileInfo(name).absolutePath());
    if (readProjectFile(name) && !trackerConnections.isEmpty())
        slotSendSettingsToSystem(false);
}

// ---- exchange with the sensors ----------------------------------------------------

void MainWindow::slotSendSettingsToSystem(bool fromWizard)
{
    if (!trackerConnections.isEmpty()) {
        // The local tracker takes the configuration; the sensors are left alone.
        const sw_sensor_t &s = plot->sensors[0];
        plot->slotSendEventZonesToTracker();
        plot->slotSendIgnoreZonesToTracker();
        plot->slotSendInstallationHeightToTracker(s.installationHeight);
        plot->slotSendElevationAngleToTracker(s.elevationAngle);
        plot->slotSendSimulationModeToTracker(s.simulationMode);
        plot->slotSendHighwayModeToTracker(s.highwayMode);
        if (fromWizard)
            emit signalResultSendSettingsToSystemToWizard(0);
        return;
    }
    // Every send the wizard asks for ends in a result, so that it never
    // waits for one that does not come. One send at a time: also one that
    // was given up keeps the next one out until its thread has ended.
    if ((!handle1 && !handle2) || settingsSender) {
        if (fromWizard)
            emit signalResultSendSettingsToSystemToWizard(kResultNotSent);
        return;
    }

    emit signalStopInclinationTimer();
    QString err;
    if (!writeConfigExchangeFile(*plot, productCode, &err)) {
        // Nothing is sent with an old or missing exchange file.
        qCDebug(lcApp) << "configuration file not written:" << err;
        if (fromWizard)
            emit signalResultSendSettingsToSystemToWizard(kResultConfigFile);
        emit signalStartInclinationTimer();
        return;
    }
    sendthread *sender = makeSettingsSender ? makeSettingsSender() : nullptr;
    if (!sender) {
        qCDebug(lcApp) << "no configuration sender";
        if (fromWizard)
            emit signalResultSendSettingsToSystemToWizard(kResultNotSent);
        emit signalStartInclinationTimer();
        return;
    }

    settingsSender = sender;
    settingsSenderGivenUp = false;
    // A send given up is deleted when its thread ends. The sender is the
    // connection's context, so nothing is left pending once it is gone.
    connect(sender, &QThread::finished, sender, [this, sender] {
        if (settingsSender == sender && settingsSenderGivenUp) {
            settingsSender = nullptr;
            settingsSenderGivenUp = false;
            sender->deleteLater();
        }
    });
    sender->start();
    const bool ended = waitForSender(sender, [this, fromWizard](int i) {
        if (fromWizard)
            emit signalUpdateProgressBarInWizard(i);
    }, settingsSenderDeadlineMs);
    uint8_it code = kResultNotSent;
    if (settingsSender != sender) {
        // The window stopped the sender while this waited (it is closing).
        return;
    }
    if (ended) {
        code = sender->resultCode;
        settingsSender = nullptr;
        delete sender;
    } else {
        qCDebug(lcApp) << "configuration sender given up after" << settingsSenderDeadlineMs << "ms";
        settingsSenderGivenUp = true;
        sender->requestInterruption();
        if (sender->isFinished()) {
            settingsSender = nullptr;
            settingsSenderGivenUp = false;
            delete sender;
        }
    }
    if (fromWizard)
        emit signalResultSendSettingsToSystemToWizard(code);
    if (projectWizard.setConfigurationSent)
        projectWizard.setConfigurationSent(true);
    emit signalStartInclinationTimer();
}

void MainWindow::on_actionRead_settings_from_System_triggered()
{
    const QString path = configExchangeFile();
    const ProjectWizardHooks hooks = projectWizardHooks();
    // The sensors' answers are fetched in a thread of their own (the project
    // file and the zone blocks are data transfers, each of which may take
    // seconds), and applied here once all have arrived; a cancelled read-back
    // applies nothing.
    struct Fetched {
        bool configRead = false;
        bool present[2] = {false, false};
        SensorReadBack sensor[2];
    };
    auto fetched = std::make_shared<Fetched>();
    const APIHandle_t handles[2] = {handle1, handle2};
    const bool complete = Prompts::instance().runCancellable(
        this, QString::fromLatin1(kTitle), tr("Reading the settings from the system..."),
        [fetched, handles, path](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
            const int steps = (handles[0] ? 2 : 0) + (handles[1] ? 1 : 0);
            int step = 0;
            bool first = true;
            for (int n = 0; n < 2 && !cancelled(); ++n) {
                if (!handles[n])
                    continue;
                if (first) {
                    first = false;
                    // A copy left from an earlier exchange is never read as
                    // this sensor's file.
                    QFile::remove(path);
                    fetched->configRead = !path.isEmpty()
                        && VMR6400_downloadConfigFile(handles[n], path.toUtf8().constData()) == 0;
                    report(100 * ++step / (steps + 1));
                    if (cancelled())
                        break;
                }
                fetched->sensor[n] = fetchSensorReadBack(handles[n]);
                fetched->present[n] = true;
                report(100 * ++step / (steps + 1));
            }
        });
    if (!complete)
        return;
    plot->clearEventFilter();
    if (fetched->configRead)
        readProjectFile(path);
    for (int n = 0; n < 2; ++n) {
        if (!fetched->present[n])
            continue;
        readFrequencyChannel(uint8_t(n));
        const SensorReadBackResult r = applySensorReadBack(fetched->sensor[n], n, *plot, hooks);
        if (r.simulationMode)
            (n == 0 ? ui->actionSimulation_Mode_Sensor_1 : ui->actionSimulation_Mode_Sensor_2)->setChecked(true);
        if (r.playbackMode)
            (n == 0 ? ui->actionPlayback_Mode_Sensor_1 : ui->actionPlayback_Mode_Sensor_2)->setChecked(true);
    }
    if (!handle1 && handle2) {
        plot->nrOfSensors = 2;
        if (hooks.sensorCountChanged)
            hooks.sensorCountChanged(2);
    }
    plot->drawBackgroundLayer(true);
    plot->drawSensorLayer();
    plot->drawReferenceLengthLayer();
    plot->drawEventZoneLayer();
    plot->drawIgnoreZoneLayer();
    plot->composeLayers();
}
