// Project files from the main window: the value writers on the window's XML
// stream writer, saving and loading through the file dialogs, and the
// exchange of the configuration with the sensors (sending through the
// configuration sender, reading the stored file and the zones back).

#include "mainwindow.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "adminactions.h"
#include "applog.h"
#include "sendthread.h"
#include "sensorfailure.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <QDebug>

#include "configexchange.h"
#include "connectioncontroller.h"
#include "projectfile.h"
#include "prompts.h"
#include "savenames.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "wizard.h"
#include "vmr6400api.h"

namespace {

const char kTitle[] = "Verdanta SE";

// The sender's result codes the wizard turns into its messages: 5 the
// configuration file, 11 (any code without a message of its own) "Error
// sending settings to sensor!".
constexpr uint8_it kResultConfigFile = 5;
constexpr uint8_it kResultNotSent = 11;

QString startFolder(const platform::Setting &setting)
{
    const QString folder = platform::readSetting(setting).toString();
    if (folder.isEmpty() || !QDir(folder).exists())
        return QDir::homePath();
    return folder;
}

// Each sensor a send went to, one line each: "Sensor1 (192.168.0.10) got
// its site." or which step failed first and why.
QString sendReport(const sendthread &sender, const QList<uint8_t> addresses[SW_MAX_SENSORS])
{
    QStringList lines;
    for (int n = 0; n < int(SW_MAX_SENSORS); ++n) {
        const sendthread::SensorOutcome &o = sender.outcome[n];
        if (!o.sentTo)
            continue;
        const QString who = sensorWho(n, addresses[n]);
        if (o.failedStep.isEmpty())
            lines << QObject::tr("%1 got its site.").arg(who);
        else
            lines << asSentence(QObject::tr("%1 did not take the %2: %3").arg(who, o.failedStep, o.reason));
    }
    return lines.join(QLatin1Char('\n'));
}

// A transfer watch for a cancellable work: the transfer's share of the bar
// (from `base`, `span` percent wide) and the work's Cancel.
struct ReadWatch {
    std::function<void(int)> report;
    std::function<bool()> cancelled;
    int base = 0;
    int span = 0;

    static int call(void *context, uint64_t done, uint64_t total)
    {
        auto *w = static_cast<ReadWatch *>(context);
        if (total > 0)
            w->report(w->base + int(uint64_t(w->span) * std::min(done, total) / total));
        return w->cancelled() ? 1 : 0;
    }
};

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
    std::unique_ptr<ProjectSite> site = ProjectSite::forWriting(*plot);
    lastProjectError.clear();
    // A big background makes the document tens of megabytes: it is written
    // from the site's copy in a worker while the window goes on painting.
    bool written = false;
    QString error;
    const ProjectSite &copy = *site;
    const int code = productCode;
    Prompts::instance().runWithProgress(this, QString::fromLatin1(kTitle), tr("Saving the project..."),
                                        [&](const std::function<void(int)> &) {
                                            written = writeProjectSite(fileName, copy, code, &error);
                                        });
    lastProjectError = error;
    if (written)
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
    // The reader is chosen by what the file holds, in the worker that reads
    // it (a large background takes seconds).
    lastProjectError.clear();
    const bool read = ::readProjectFile(fileName, *plot, projectWizardHooks(), &lastProjectError);
    if (!read && !lastProjectError.isEmpty()) // empty when the operator cancelled
        Prompts::instance().warning(this, QString::fromLatin1(kTitle), lastProjectError);
    if (read) {
        siteLoaded(fileName);
        writeRecordingProject();
    }
    return read;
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
    const QString name
        = platform::askSaveName(nullptr, tr("Save Project to file"), startFolder(platform::setting::ProjectSaveFolder),
                                tr("Projectfile(*.kprj)"), QStringLiteral("kprj"));
    if (name.isEmpty())
        return;
    platform::writeSetting(platform::setting::ProjectSaveFolder, QFileInfo(name).absolutePath());
    // A failed save keeps the earlier file whole and is not passed over in
    // silence.
    if (!writeProjectFile(name))
        Prompts::instance().critical(nullptr, QString::fromLatin1(kTitle),
                                     tr("Can not write project file %1: %2").arg(name, lastProjectError));
}

void MainWindow::on_actionLoad_Configuration_from_File_triggered()
{
    closeWizardForProjectDialog();
    const QString name = Prompts::instance().openFileName(nullptr, tr("Read project from file"),
                                                          startFolder(platform::setting::ProjectLoadFolder),
                                                          tr("Projectfile (*.kprj)"));
    if (name.isEmpty())
        return;
    platform::writeSetting(platform::setting::ProjectLoadFolder, QFileInfo(name).absolutePath());
    if (readProjectFile(name) && localTrackerJoined())
        slotSendSettingsToSystem(false);
}

// ---- exchange with the sensors ----------------------------------------------------

void MainWindow::slotSendSettingsToSystem(bool fromWizard)
{
    if (localTrackerJoined()) {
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
    // was cancelled or given up keeps the next one out until it has ended.
    if ((!sensorHandle(0) && !sensorHandle(1)) || (settingsSender && !settingsSender->ended())) {
        if (fromWizard) {
            if (sensorHandle(0) || sensorHandle(1))
                emit signalSendReportToWizard(tr("The previous send has not ended yet; nothing was sent."));
            emit signalResultSendSettingsToSystemToWizard(kResultNotSent);
        }
        return;
    }

    emit signalStopInclinationTimer();
    // The site this send carries, for the wizard's question at its close.
    const QByteArray sentSite = configWizard ? configWizard->siteFingerprint() : QByteArray();
    const APIHandle_t sentTo[2] = {sensorHandle(0), sensorHandle(1)};
    QString err;
    if (!writeConfigExchangeFile(*plot, productCode, &err)) {
        // Nothing is sent with an old or missing exchange file.
        qCDebug(lcApp) << "configuration file not written:" << err;
        if (fromWizard) {
            emit signalSendReportToWizard(
                tr("The project file to send could not be written: %1. Nothing was sent.").arg(err));
            emit signalResultSendSettingsToSystemToWizard(kResultConfigFile);
        }
        emit signalStartInclinationTimer();
        return;
    }
    std::shared_ptr<sendthread> sender(makeSettingsSender ? makeSettingsSender() : nullptr);
    if (!sender) {
        qCDebug(lcApp) << "no configuration sender";
        if (fromWizard)
            emit signalResultSendSettingsToSystemToWizard(kResultNotSent);
        emit signalStartInclinationTimer();
        return;
    }
    settingsSender = sender;

    // The send is one cancellable work behind a progress dialog with
    // Cancel: the window stays responsive, a cancel stops the running
    // transfer too, and the deadline cancels it the same way. Started from
    // the wizard, the dialog opens over the wizard (which stays on top of
    // the main window), and the wizard's bar shows the send's own figure,
    // read from the same report at the dialog's pace, so that the operator
    // sees one progress.
    auto percent = std::make_shared<std::atomic<int>>(0);
    QTimer wizardBar;
    wizardBar.setInterval(20);
    connect(&wizardBar, &QTimer::timeout, this,
            [this, percent] { emit signalUpdateProgressBarInWizard(qBound(0, percent->load(), 99)); });
    if (fromWizard) {
        emit signalUpdateProgressBarInWizard(0);
        wizardBar.start();
    }
    QElapsedTimer clock;
    clock.start();
    const int deadlineMs = settingsSenderDeadlineMs;
    QWidget *over = fromWizard && configWizard && configWizard->isVisible() ? static_cast<QWidget *>(configWizard.get())
                                                                            : this;
    const bool complete = Prompts::instance().runCancellableWithin(
        over, QString::fromLatin1(kTitle), tr("Sending the settings to the system..."), deadlineMs,
        [sender, percent](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
            sender->run(
                [&report, percent](int p) {
                    percent->store(p);
                    report(p);
                },
                cancelled);
        });
    wizardBar.stop();
    if (settingsSender != sender) {
        // The window let the send go while this waited (it is closing).
        return;
    }
    uint8_it code = kResultNotSent;
    QString failure;
    QString report; // for the wizard's box, below its own line
    if (complete) {
        code = sender->resultCode;
        // Every sensor connected then and now has this site.
        if (code == 0 && configWizard && sentTo[0] == sensorHandle(0) && sentTo[1] == sensorHandle(1))
            configWizard->noteSiteOnSensors(sentSite);
        if (code != 0 && sender->failedSensor >= 0) {
            const int n = sender->failedSensor;
            failure = tr("Can not send the settings (%1) to %2: %3")
                          .arg(sender->failedStep, sensorWho(n, sensorAddress(uint8_t(n))), sender->outcome[n].reason);
            const QList<uint8_t> addresses[SW_MAX_SENSORS] = {sensorAddress(0), sensorAddress(1)};
            report = sendReport(*sender, addresses);
        }
    } else {
        // Cancelled by the operator or by the deadline: nothing counts as
        // sent, and the work, left to end on its own, sends nothing more.
        const bool gaveUp = deadlineMs >= 0 && clock.elapsed() >= deadlineMs;
        failure = gaveUp ? tr("Can not send the settings to the system: not finished within %1 s")
                               .arg(deadlineMs / 1000.0)
                         : tr("Can not send the settings to the system: %1")
                               .arg(QString::fromLatin1(VMR6400_transferFailureText(VMR6400_TRANSFER_CANCELLED)));
        qCDebug(lcApp) << "configuration sender" << (gaveUp ? "given up after" : "cancelled after")
                       << clock.elapsed() << "ms";
    }
    // The wizard words its own line from the code and shows the report
    // below it; elsewhere the failure is named here: which step, which
    // sensor, why.
    if (!failure.isEmpty()) {
        // Sent to two sensors: each one's line below, so that every cause
        // stands under its own sensor.
        const QString shown = report.contains(QLatin1Char('\n'))
                                  ? withDetail(tr("Can not send the settings to the system."), report)
                                  : failure;
        qCWarning(lcApp).noquote() << shown;
        if (!fromWizard)
            Prompts::instance().warning(this, QString::fromLatin1(kTitle), shown);
    }
    if (fromWizard) {
        emit signalSendReportToWizard(report.isEmpty() ? failure : report);
        emit signalResultSendSettingsToSystemToWizard(code);
    }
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
        int configStatus = -1;
        int configSensor = 0;
        QString configReason; // why it failed, taken in the thread that tried
        bool present[2] = {false, false};
        SensorReadBack sensor[2];
    };
    auto fetched = std::make_shared<Fetched>();
    const APIHandle_t handles[2] = {sensorHandle(0), sensorHandle(1)};
    // The work owns what it touches (it may outlive a cancelled call): the
    // shared results, the handles and the path by value.
    const bool complete = Prompts::instance().runCancellable(
        this, QString::fromLatin1(kTitle), tr("Reading the settings from the system..."),
        [fetched, handles, path](const std::function<void(int)> &report, const std::function<bool()> &cancelled) {
            const int steps = (handles[0] ? 2 : 0) + (handles[1] ? 1 : 0);
            int step = 0;
            bool first = true;
            // Every transfer of this thread shows its bytes and stops at Cancel.
            ReadWatch watch{report, cancelled, 0, 100 / (steps + 1)};
            VMR6400_setTransferWatch(&ReadWatch::call, &watch);
            for (int n = 0; n < 2 && !cancelled(); ++n) {
                if (!handles[n])
                    continue;
                // A data port that refused or stayed silent for the project
                // file is not waited for again for the zone blocks.
                bool dataPortDead = false;
                if (first) {
                    first = false;
                    // A copy left from an earlier exchange is never read as
                    // this sensor's file.
                    QFile::remove(path);
                    fetched->configSensor = n;
                    fetched->configStatus = path.isEmpty()
                        ? int(VMR6400_FILE_ERROR)
                        : VMR6400_downloadConfigFile(handles[n], path.toUtf8().constData());
                    fetched->configRead = fetched->configStatus == 0;
                    if (!fetched->configRead)
                        fetched->configReason = QString::fromLatin1(VMR6400_transferFailureText(fetched->configStatus));
                    dataPortDead = fetched->configStatus == VMR6400_SOCKET_ERROR && VMR6400_transferPortDead();
                    report(100 * ++step / (steps + 1));
                    watch.base = 100 * step / (steps + 1);
                    if (cancelled())
                        break;
                }
                fetched->sensor[n] = fetchSensorReadBack(handles[n], dataPortDead);
                fetched->present[n] = true;
                report(100 * ++step / (steps + 1));
                watch.base = 100 * step / (steps + 1);
            }
            VMR6400_setTransferWatch(nullptr, nullptr);
        });
    if (!complete)
        return;
    // Everything that did not come is said in one box once all is applied,
    // each cause under the sensor that gave it.
    QList<ReadBackFailure> failures;
    if (!fetched->configRead && fetched->configStatus != -1) {
        const int n = fetched->configSensor;
        failures << ReadBackFailure{n, tr("Can not read the project file from Sensor%1").arg(n + 1), tr("project file"),
                                    fetched->configReason};
    }
    plot->clearEventFilter();
    if (fetched->configRead)
        readProjectFile(path);
    for (int n = 0; n < 2; ++n) {
        if (!fetched->present[n])
            continue;
        const SensorReadBack &f = fetched->sensor[n];
        if (f.frequencyStatus == 0) {
            const uint8_t low = uint8_t(f.frequencyChannel & 0xff);
            if (low <= 4)
                plot->sensors[n].frequencyChannel = low;
        } else {
            failures << ReadBackFailure{n, QStringLiteral("Can not read frequency channel!"), tr("frequency channel"),
                                        commandFailureText(f.frequencyStatus)};
        }
        const SensorReadBackResult r = applySensorReadBack(f, n, *plot, hooks);
        failures << r.failures;
        adminActions->showModesOn(uint8_t(n), r.simulationMode, r.playbackMode, false);
    }
    if (!sensorHandle(0) && sensorHandle(1)) {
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
    // The plan now holds what the sensors hold, when all of it came.
    bool allRead = fetched->configRead;
    for (int n = 0; n < 2; ++n) {
        const SensorReadBack &r = fetched->sensor[n];
        if (handles[n] && (!fetched->present[n] || r.highwayStatus || r.maxStopStatus || r.eventZonesStatus
                           || r.ignoreZonesStatus))
            allRead = false;
    }
    if (allRead && configWizard && handles[0] == sensorHandle(0) && handles[1] == sensorHandle(1))
        configWizard->noteSiteOnSensors(configWizard->siteFingerprint());
    if (!failures.isEmpty()) {
        const QString message
            = readBackMessage(failures, [this](int n) { return sensorWho(n, sensorAddress(uint8_t(n))); });
        qCWarning(lcApp).noquote() << message;
        // Without the project file the plan lacks the site itself: a warning.
        const bool noSite = !fetched->configRead && fetched->configStatus != -1;
        if (noSite)
            Prompts::instance().warning(this, QString::fromLatin1(kTitle), message);
        else
            Prompts::instance().information(nullptr, QString::fromLatin1(kTitle), message);
    }
}
