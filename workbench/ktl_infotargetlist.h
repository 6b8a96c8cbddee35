#pragma once
// ktl_infoTargetList: the "XY Target List" window: the tracker's x/y targets
// of the last cycle, one row each, coloured by how the tracker treated them.
//
// Thread contract: the window lives in the GUI thread. refresh() runs in the
// tracker thread while the caller holds the tracker's lock (ktl_trackerLock);
// it reads the tracker context, sorts its x/y targets by cluster in place,
// and writes only the table model (which locks itself) and the colour copy.
// setTrackColors runs in the GUI thread; colourLock keeps a replacement from
// overlapping a refresh. slotCellSelected runs in the GUI thread and reads
// only the model.

#include <QHash>
#include <QModelIndex>
#include <QMutex>
#include <QWidget>

#include "ktl_types.h"

class QGridLayout;
class QTableView;
class ktl_utils;
class standartTableModel;
class tt_tracker;
struct tt_context_t;

class ktl_infoTargetList : public QWidget
{
    Q_OBJECT
public:
    explicit ktl_infoTargetList(tt_tracker *tracker);
    ~ktl_infoTargetList() override;

    void refresh();
    void setTrackColors(QHash<uint32_t, QColor> colors);

    standartTableModel *model() const { return tableModel; }
    QTableView *tableView() const { return view; }

signals:
    void signalSetMarkedTrack(double x, double y);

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
};
