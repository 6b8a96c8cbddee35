/*
 * Wires the tracker workbench to the plan and to the frame producers that exist, and undoes that
 * wiring as one unit. The list of connections doubles as the joined state: join fills it, part
 * empties it, and sendFrame and the playback slots do nothing while it is empty. Frames from a
 * producer or from sendFrame take the same way, a queued call on ktl_execute that ends in
 * runTrackerCycle. The ends are not stored, so a change of plan or producer needs another join.
 */
#include "trackerlink.h"

#include "aquisitionclass.h"
#include "ktl_debugging.h"
#include "ktl_execute.h"
#include "ktl_interface.h"
#include "ktl_parameter.h"
#include "playbackthread.h"
#include "qplaybackdata.h"
#include "swplot.h"
#include "trackerframe.h"
#include "vmr6400api.h"

namespace {

// Tracker thread: one cycle on the sensor frame, converted into the
// tracker's input buffer.
void runTrackerCycle(ktl_execute *exec, const std::shared_ptr<const VMR6400_TargetList_t> &frame)
{
    // A null frame runs no cycle. The lambda refers to the caller's pointer, so it is valid only
    // until this function returns.
    if (frame)
        exec->callTracker([&frame](tt_target_list_advanced_t *input) { toTrackerFrame(*frame, input); });
}

} // namespace

TrackerLink::TrackerLink()
    : interface(new ktl_interface())
{
    // The debugging window's views start unjoined; showDebugging joins them when they are first
    // needed.
    interface->slotSignalsConnect(false);
}

TrackerLink::~TrackerLink()
{
    // Parts while the workbench still exists, since the members are destroyed only after this body
    // has run.
    part();
}

void TrackerLink::part()
{
    // Disconnecting a connection whose sender or receiver is already destroyed merely returns
    // false, so an end may go before the link parts.
    for (const QMetaObject::Connection &c : qAsConst(connections))
        QObject::disconnect(c);
    connections.clear();
}

bool TrackerLink::join(const Ends &ends)
{
    // Comes before the checks, so a join that returns false leaves the link parted even if an
    // earlier one stood. Without it a second join to the same ends would connect each pair twice,
    // and one frame would run two cycles.
    part();
    if (!interface || !interface->built || !interface->execute || !interface->parameter || !ends.plot)
        return false;
    ktl_execute *exec = interface->execute;
    ktl_parameter *param = interface->parameter;
    ktl_interface *iface = interface.get();
    swplot *plot = ends.plot;
    playbackThread *playback = ends.playback;
    QList<QMetaObject::Connection> &c = connections;

    // One way through: the producers' frames go straight to the tracker
    // thread, and each cycle's results come back to the GUI thread as
    // values; neither side waits for the other.
    c << QObject::connect(exec, &ktl_execute::signalSendTrackData, plot, &swplot::slotPlotTrackData,
                 Qt::QueuedConnection);
    c << QObject::connect(exec, &ktl_execute::signalSendTargetListXy, plot, &swplot::slotPlotTargetListXy,
                 Qt::QueuedConnection);
    // Connects signal to signal: the link emits the messages again as its own, so their receivers
    // need not know ktl_execute.
    c << QObject::connect(exec, &ktl_execute::signalSendEventMessageList, this,
                 &TrackerLink::signalEventMessageList, Qt::QueuedConnection);
    // One handler for both producers. With exec as the context object and a queued connection it
    // runs in the thread exec lives in, and Qt drops the call if exec is destroyed first.
    const auto toTracker = [exec](std::shared_ptr<const VMR6400_TargetList_t> frame) { runTrackerCycle(exec, frame); };
    if (ends.acquisition)
        c << QObject::connect(ends.acquisition, &aquisitionClass::signalCallTracker, exec, toTracker, Qt::QueuedConnection);
    if (playback)
        c << QObject::connect(playback, &playbackThread::signalTrackerFrame, exec, toTracker, Qt::QueuedConnection);
    // From here on the default connection type applies: Qt picks a direct or a queued call at each
    // emission, by the receiver's thread.
    c << QObject::connect(plot, &swplot::signalSetIgnoreZone, param, &ktl_parameter::slotSetIgnoreZone);
    c << QObject::connect(plot, &swplot::signalSetEventZone, param, &ktl_parameter::slotSetEventZone);
    c << QObject::connect(plot, &swplot::signalSetUnitTypes, param, &ktl_parameter::slotSetUnitTypes);
    c << QObject::connect(plot, &swplot::signalSetInstallationHeight, param, &ktl_parameter::slotSetInstallationHeight);
    c << QObject::connect(plot, &swplot::signalSetMaxStopTime, param, &ktl_parameter::slotSetMaxStopTime);
    c << QObject::connect(plot, &swplot::signalSetHighwayMode, param, &ktl_parameter::slotSetHighwayMode);
    c << QObject::connect(plot, &swplot::signalSetSimulationMode, param, &ktl_parameter::slotSetSimulationMode);
    c << QObject::connect(plot, &swplot::signalSetElevationAngle, param, &ktl_parameter::slotSetInstallationAngle);
    if (playback) {
        // The reader is the one present at the time of the join; without one, only this connection
        // is left out.
        if (qPlaybackData *reader = playback->getReader())
            c << QObject::connect(reader, &qPlaybackData::signalResetAllTracks, iface, &ktl_interface::slotResetAllTracks);
        c << QObject::connect(playback, &playbackThread::signalSetPlaybackFilename, iface,
                     &ktl_interface::slotSetPlaybackFilename);
    }
    if (playback) {
        c << QObject::connect(playback, &playbackThread::signalCurrentFrame, iface, &ktl_interface::slotSetPlaybackFrameNumber);
        c << QObject::connect(playback, &playbackThread::signalSetPlaybackStateChanged, iface,
                     &ktl_interface::slotSetPlaybackStateChanged);
        c << QObject::connect(playback, &playbackThread::signalSetRecordingHeader, iface,
                     [iface](recHeader_t header) { iface->slotSetRecordingHeader(header); });
        c << QObject::connect(playback, &playbackThread::signalPlaybackFileFinished, iface,
                     &ktl_interface::slotPlaybackFileFinished);
        c << QObject::connect(playback, &playbackThread::signalPlaybackFileLoaded, iface,
                     &ktl_interface::slotPlaybackFileLoaded);
    }
    // The track colours of the plan follow the debugging window's. The plan
    // declares both signals but never emits them, so the debugging window
    // keeps its own colours and track removals.
    if (interface->debugging) {
        c << QObject::connect(plot, &swplot::signalNewTrackColor, interface->debugging,
                     &ktl_debugging::slotUpdateTrackColorFromGUI);
        c << QObject::connect(plot, &swplot::signalRemoveTrackColor, interface->debugging, &ktl_debugging::slotRemoveTrack);
    }

    // A signal sent before the connections were made is not repeated, so the current file name is
    // handed over directly.
    if (playback)
        iface->slotSetPlaybackFilename(playback->getFileName());

    // The plan sends its present state only now that the connections stand, because Qt does not
    // deliver earlier emissions afterwards. Height and elevation come from the first sensor alone.
    const sw_sensor_t &sensor1 = plot->sensors[0];
    plot->slotSendEventZonesToTracker();
    plot->slotSendIgnoreZonesToTracker();
    plot->slotSendInstallationHeightToTracker(sensor1.installationHeight);
    plot->slotSendElevationAngleToTracker(sensor1.elevationAngle);
    return true;
}

void TrackerLink::sendFrame(std::shared_ptr<const VMR6400_TargetList_t> frame)
{
    if (!frame || !joined())
        return;
    ktl_execute *exec = interface->execute;
    // The lambda holds its own shared pointer, which keeps the frame alive until the tracker
    // thread has used it, even if the caller lets go at once.
    QMetaObject::invokeMethod(exec, [exec, frame] { runTrackerCycle(exec, frame); }, Qt::QueuedConnection);
}

void TrackerLink::setPlaybackFilename(const QString &fileName)
{
    if (joined())
        interface->slotSetPlaybackFilename(fileName);
}

void TrackerLink::setPlaybackStateChanged()
{
    if (joined())
        interface->slotSetPlaybackStateChanged();
}

void TrackerLink::showDebugging()
{
    // Needs a built workbench but no join, so the window can be opened while no frames flow.
    if (!interface || !interface->built)
        return;
    interface->slotSignalsConnect(true);
    interface->showDebugging();
}
