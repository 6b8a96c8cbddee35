#pragma once
// TrackerLink: the local tracker of the workbench in the data path. It owns
// the workbench (ktl_interface) and the connections that join it: frames go
// straight to the tracker thread, each cycle's tracks and x/y targets come
// back queued to the plan and its event messages by the link's own signal;
// the plan's zones and settings and the playback's file, frame and state
// (also through the link's slots) reach the workbench. On while joined.
// Thread contract: GUI thread only; the frames it sends run in the tracker
// thread (ktl_execute), and it never waits for that thread.

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <memory>

#include "tt_types.h"

class aquisitionClass;
class ktl_interface;
class playbackThread;
class swplot;
struct VMR6400_TargetList_t;

class TrackerLink : public QObject
{
    Q_OBJECT
public:
    // Builds the workbench (its windows stay hidden until asked for).
    TrackerLink();
    ~TrackerLink() override;
    TrackerLink(const TrackerLink &) = delete;
    TrackerLink &operator=(const TrackerLink &) = delete;

    // What the link joins: the plan, and the producers of the moment (either
    // may be null).
    struct Ends {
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

signals:
    // Each tracker cycle's event messages, in the GUI thread, while joined.
    void signalEventMessageList(QList<tt_event_message_t> messages);

public slots:
    // The played file's name and a change of the playback's state, passed
    // to the workbench while joined.
    void setPlaybackFilename(const QString &fileName);
    void setPlaybackStateChanged();

private:
    std::unique_ptr<ktl_interface> interface;
    QList<QMetaObject::Connection> connections;
};
