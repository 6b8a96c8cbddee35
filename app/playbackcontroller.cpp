#include "playbackcontroller.h"
#include "connectioncontroller.h"

#include <QGridLayout>
#include <QMessageBox>
#include <QMutexLocker>
#include <QScreen>
#include <QStringList>

#include "branding.h"
#include "dialogowner.h"
#include "ktl_interface.h"
#include "mycamera.h"
#include "playbackcontrol.h"
#include "playbackselection.h"
#include "playbackthread.h"
#include "plot3d.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qvideodecoder.h"
#include "swplot.h"
#include "ui_playbackselection.h"
#include "videolabelclass.h"
#include "windowfront.h"

namespace {

QString versionText(uint16_t major, uint16_t fixed, uint16_t minor)
{
    return QString::number(major) + QLatin1Char('.')
           + QStringLiteral("%1").arg(minor, qMin(int(fixed), 32), 10, QLatin1Char('0'));
}

// "Sensor 1 (192.168.0.2)"; the bare name when no address is known.
QString describeSensor(const QString &name, const QString &address)
{
    return address.isEmpty() ? name : name + QStringLiteral(" (") + address + QLatin1Char(')');
}

// A window without a parent opens where the window system puts it, over the
// main window's menu and tool bar: the panel opens over the plan's lower left
// corner instead, inside the plan's screen.
void placeOverPlan(QWidget *panel, const QWidget *plan)
{
    if (!plan || !plan->isVisible())
        return;
    panel->adjustSize();
    const QRect area(plan->mapToGlobal(QPoint(0, 0)), plan->size());
    const int margin = 16;
    const int titleBar = 30;
    QPoint at(area.left() + margin, area.bottom() - panel->height() - titleBar - margin);
    at.setY(qMax(at.y(), area.top() + margin));
    if (const QScreen *screen = plan->screen()) {
        const QRect available = screen->availableGeometry();
        at.setX(qBound(available.left(), at.x(), qMax(available.left(), available.right() - panel->width())));
        at.setY(qBound(available.top(), at.y(),
                       qMax(available.top(), available.bottom() - panel->height() - titleBar)));
    }
    panel->move(at);
}

QString joinNames(const QStringList &names)
{
    return names.size() == 2 ? names[0] + QStringLiteral(" and ") + names[1] : names.value(0);
}

} // namespace

PlaybackController::PlaybackController(const Context &context)
    : ctx(context)
{
}

PlaybackController::~PlaybackController()
{
    // The clock reads the decoder and the plan; the decoder's picture sits in
    // the window's camera dock, which is still there.
    engine_.reset();
    panel_.reset();
    releaseDecoder();
}

bool PlaybackController::panelShown() const
{
    return panel_ && panel_->isVisible();
}

bool PlaybackController::disconnectSensors()
{
    QStringList described;
    QStringList names;
    for (uint8_t s = 0; s < 2; ++s) {
        if (!ctx.connection->isConnected(s))
            continue;
        const QString name = QStringLiteral("Sensor %1").arg(s + 1);
        described << describeSensor(name, ctx.connection->addressText(s));
        names << name;
    }
    if (names.isEmpty())
        return true;
    const QString text = tr("Playback disconnects %1. The connection is not made again when the playback "
                            "closes.\n\nDisconnect and open the playback?")
                             .arg(joinNames(described));
    if (Prompts::instance().question(ctx.dialogParent, QStringLiteral("Verdanta SE"), text, QMessageBox::Yes | QMessageBox::Cancel,
                                     QMessageBox::Yes)
        != QMessageBox::Yes)
        return false;
    for (uint8_t s = 0; s < 2; ++s) {
        if (ctx.connection->isConnected(s))
            ctx.disconnectSensor(s);
    }
    // Stays while the playback is open: the sensors do not come back.
    notice_ = tr("%1 disconnected for playback").arg(joinNames(names));
    ctx.showLastingStatus(notice_);
    return true;
}

void PlaybackController::dropNotice()
{
    if (notice_.isEmpty())
        return;
    if (ctx.dropLastingStatus)
        ctx.dropLastingStatus(notice_);
    notice_.clear();
}

void PlaybackController::open()
{
    // The playback that is open comes back as it is: its panel keeps the
    // file, the frame and the recent files, and its clock goes on. The
    // sensors were let go when it opened and none may connect while it is
    // open, so nothing is asked or disconnected again, and the played
    // sensor stays the one chosen.
    if (isOpen()) {
        platform::bringToFront(panel_.get());
        return;
    }
    if (!disconnectSensors())
        return;
    swplot *plot = ctx.plot;
    if (plot->nrOfSensors == 2) {
        playbackselection destination(nullptr);
        destination.exec();
        const QString choice = destination.ui->comboBoxSelection->currentText();
        if (choice == QStringLiteral("Sensor 1"))
            plot->dataSensor = 0;
        else if (choice == QStringLiteral("Sensor 2"))
            plot->dataSensor = 1;
    }
    panel_.reset();
    if (ctx.camera)
        ctx.camera->hide();
    panel_.reset(new playbackControl(ctx.brandingVariant));
    placeOverPlan(panel_.get(), plot);
    panel_->show();
    // The wizard stays on top and covers the plan and the tool bar: the
    // panel stays in reach beside it, and in front once it closes.
    platform::keepInReachOfTop(panel_.get());
    connect(panel_.get(), &playbackControl::signalPlaybackClose, this, &PlaybackController::close);

    createEngine();
    joinPanel();

    emit signalSetPlaybackTimer(engine_->getTimer());
    emit signalSetReadyForNextFrameFlag(true);
    const bool tracking = ctx.joinLocalTracker();
    engine_->setLocalTrackerActive(tracking);
    if (tracking)
        ctx.sendSettingsToTracker();
    emit liveBoxesHeld(true);
}

void PlaybackController::createEngine()
{
    if (!decoder_) {
        decoder_.reset(new qVideoDecoder(120));
        QMutexLocker lock(decoder_->lock());
        ctx.videoPlace->addWidget(decoder_->videoLabel());
    }
    swplot *plot = ctx.plot;
    engine_.reset(new playbackThread(decoder_.get(), plot));
    playbackThread *clock = engine_.get();
    connect(clock, &playbackThread::signalSetRecordingHeaderInGUI, this, &PlaybackController::showRecordingHeader);
    connect(this, &PlaybackController::signalSetReadyForNextFrameFlag, clock,
            &playbackThread::slotSetReadyForNextFrameFlag);
    connect(plot, &swplot::signalSetReadyForNextFrameFlag, clock, &playbackThread::slotSetReadyForNextFrameFlag);
    connect(clock, &playbackThread::signalPlotTargetData, plot, &swplot::slotPlotTargetData);
    if (plot3d *view = ctx.rangeView ? ctx.rangeView() : nullptr) {
        connect(clock, &playbackThread::signalRDMplot, view, &plot3d::slotUpdate);
        connect(clock, &playbackThread::signalBehind, view, &plot3d::slotHoldDraws);
    }
    connect(clock, &playbackThread::signalTriggerPlaybackTimerState, this, &PlaybackController::reportTimerState,
            Qt::DirectConnection);
}

void PlaybackController::joinPanel()
{
    // The panel and the clock of one opening are joined for its life.
    playbackControl *p = panel_.get();
    playbackThread *clock = engine_.get();
    connect(p, &playbackControl::signalChangeCycleTime, clock, &playbackThread::slotChangeCycleTime);
    connect(p, &playbackControl::signalSetFrameNr, clock, &playbackThread::slotSetFrameNr);
    connect(p, &playbackControl::signalPlaybackStart, clock, &playbackThread::slotPlaybackStart);
    connect(p, &playbackControl::signalPlaybackPause, clock, &playbackThread::slotPlaybackPause);
    connect(p, &playbackControl::signalNextFrame, clock, &playbackThread::slotNextFrame);
    connect(p, &playbackControl::signalPreviousFrame, clock, &playbackThread::slotPreviousFrame);
    connect(p, &playbackControl::signalRewind, clock, &playbackThread::slotRewind);
    connect(p, &playbackControl::signalSetAutoRewind, clock, &playbackThread::slotSetAutoRewind);
    connect(p, &playbackControl::signalChooseFile, clock, &playbackThread::slotChooseFile);
    connect(p, &playbackControl::signalLoadFile, clock, &playbackThread::slotLoadFile);
    connect(p, &playbackControl::signalSetReadyForNextFrameFlag, clock, &playbackThread::slotSetReadyForNextFrameFlag);
    connect(clock, &playbackThread::signalCurrentFrame, p, &playbackControl::slotSetCurrentFrame);
    connect(clock, &playbackThread::signalFileLoaded, p, &playbackControl::slotFileValid);
    connect(clock, &playbackThread::signalFileInfoCleared, p, &playbackControl::slotClearFileInfo);
    connect(clock, &playbackThread::signalSetFileInfo, p, &playbackControl::slotSetFileInfo);
    connect(clock, &playbackThread::signalSetCycleTime, p, &playbackControl::slotSetCycleTime);
    connect(clock, &playbackThread::signalPlaybackFileFinished, p, &playbackControl::slotPlaybackEnded);
    connect(clock, &playbackThread::signalViewsHint, p, &playbackControl::slotShowViewsHint);
    if (qPlaybackData *reader = clock->getReader())
        connect(reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile, p,
                &playbackControl::slotNrOfLostFramesInPlaybackFile);
}

void PlaybackController::close()
{
    dropNotice();
    if (engine_) {
        if (ctx.workbench) {
            emit signalSetPlaybackStateChanged();
            emit signalSetPlaybackFilename(engine_->getFileName());
        }
        engine_.reset();
    }
    releaseDecoder();
    if (ctx.camera)
        ctx.camera->show();
    // The played frames and the recording's header leave with the playback:
    // what stays on the plan, in the tables and in Sensor Information belongs
    // to connected sensors only.
    ctx.plot->clearLiveData();
    ctx.plot->dataSensor = 0;
    if (!ctx.connection->isConnected(0))
        emit sensorInfoCleared(0);
    emit programVersionShown(0, branding::versionText());
    emit liveBoxesHeld(false);
}

void PlaybackController::releaseDecoder()
{
    if (!decoder_)
        return;
    decoder_->hide();
    decoder_->slotCloseFile();
    {
        QMutexLocker lock(decoder_->lock());
        ctx.videoPlace->removeWidget(decoder_->videoLabel());
    }
    decoder_.reset();
}

void PlaybackController::reportTimerState()
{
    emit signalSetTimerState(engine_ && engine_->getTimer()->isActive());
}

void PlaybackController::showRecordingHeader(uint32_t productCode, uint64_t serialNumber, uint16_t fwVersionMajor,
                                             uint16_t fwVersionFixed, uint16_t fwVersionMinor, uint16_t,
                                             uint16_t, uint16_t, uint16_t dspVersionMajor, uint16_t dspVersionFixed,
                                             uint16_t dspVersionMinor, uint16_t appVersionMajor,
                                             uint16_t appVersionFixed, uint16_t appVersionMinor,
                                             uint16_t miniPcVersionMajor, uint16_t miniPcVersionFixed,
                                             uint16_t miniPcVersionMinor)
{
    SensorInfoTexts texts;
    texts.productCode = QString::number(productCode);
    texts.serial = QString::number(qulonglong(serialNumber));
    texts.firmware = versionText(dspVersionMajor, dspVersionFixed, dspVersionMinor);
    texts.vmrApp = versionText(fwVersionMajor, fwVersionFixed, fwVersionMinor);
    texts.hdf = versionText(miniPcVersionMajor, miniPcVersionFixed, miniPcVersionMinor);
    texts.programVersion = versionText(appVersionMajor, appVersionFixed, appVersionMinor);
    emit sensorInfoShown(0, texts);
}
