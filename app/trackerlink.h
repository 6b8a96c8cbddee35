#pragma once
// TrackerLink: the local tracker of the workbench in the data path of the
// main window. It owns the workbench (ktl_interface) and the connections
// that join it: the producers' target-list frames go straight to the tracker
// thread, each cycle's tracks, x/y targets and event messages come back
// queued to the site plan and the window, and the plan's zones and settings,
// the playback's file, frame and state reach the workbench. The tracker is on
// exactly while the link is joined.
// Thread contract: GUI thread only; the frames it sends run in the tracker
// thread (ktl_execute), and it never waits for that thread.

#include <QList>
#include <QMetaObject>
#include <QObject>

#include <memory>

class MainWindow;
class aquisitionClass;
class ktl_interface;
class playbackThread;
class swplot;
struct VMR6400_TargetList_t;

class TrackerLink
{
public:
    // Builds the workbench (its windows stay hidden until asked for).
    TrackerLink();
    ~TrackerLink();
    TrackerLink(const TrackerLink &) = delete;
    TrackerLink &operator=(const TrackerLink &) = delete;

    // What the link joins: the window's plan and signals, and the producers
    // of the moment (either may be null).
    struct Ends {
        MainWindow *window = nullptr;
        swplot *plot = nullptr;
        aquisitionClass *acquisition = nullptr;
        playbackThread *playback = nullptr;
    };

    // Parts an earlier link, then joins `ends` when the workbench was built;
    // true when joined. Sends the plan's zones, installation height and
    // elevation to the tracker.
    bool join(const Ends &ends);
    void part();
    bool joined() const { return !connections.isEmpty(); }
    const QList<QMetaObject::Connection> &joinedConnections() const { return connections; }

    // Queues one frame to the tracker thread while joined.
    void sendFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);
    // Joins the debugging window's views and shows it, when built.
    void showDebugging();

    ktl_interface *workbench() const { return interface.get(); }

private:
    std::unique_ptr<ktl_interface> interface;
    QList<QMetaObject::Connection> connections;
};
