#pragma once
// ktl_infoTrackList: the "Track List" window: the tracker's running tracks
// after the last cycle, released tracks first, oldest first.
//
// Thread contract: as ktl_infoTargetList. refresh() runs in the tracker
// thread under the tracker's lock and only reads the context; it writes the
// model (self-locking) and reads the colour copy under colourLock, which
// setTrackColors (GUI thread) takes as well. The labelling flag is atomic.

#include <QHash>
#include <QModelIndex>
#include <QMutex>
#include <QStringList>
#include <QWidget>

#include <atomic>

#include "ktl_types.h"

class QGridLayout;
class QTableView;
class ktl_utils;
class standartTableModel;
class tt_tracker;
struct tt_context_t;

class ktl_infoTrackList : public QWidget
{
    Q_OBJECT
public:
    explicit ktl_infoTrackList(tt_tracker *tracker);
    ~ktl_infoTrackList() override;

    void refresh();
    void setTrackColors(QHash<uint32_t, QColor> colors);

    standartTableModel *model() const { return tableModel; }
    QTableView *tableView() const { return view; }

signals:
    void signalSetMarkedTrack(double x, double y);
    void signalTrackSelected(uint id);
    void signaTracklLabelClicked(uint32_it objectId);

public slots:
    void slotSetLabelingEnabledFlag(bool_it state);

private slots:
    void slotCellSelected(QModelIndex current, QModelIndex previous);

private:
    QGridLayout *gridLayout = nullptr;
    QTableView *view = nullptr;
    standartTableModel *tableModel = nullptr;
    tt_context_t *coreHandle = nullptr;
    QHash<uint32_t, QColor> trackColors;
    QMutex colourLock;
    ktl_utils *utils = nullptr;
    std::atomic<uint16_t> labelingEnabled{0};
    QStringList classNames;
};
