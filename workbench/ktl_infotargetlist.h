#pragma once
// ktl_infoTargetList: the "XY Target List" window: the tracker's x/y targets
// of the last cycle, one row each, coloured by how the tracker treated them.
//
// Thread contract: the window, its model and its colour copy live in the GUI
// thread and are written there only. capture() runs in the tracker thread
// while the caller holds the tracker's lock: it sorts the context's x/y
// targets by cluster in place and copies them into a snapshot, which fillModel()
// then writes into the model in the GUI thread. refresh() does both at once
// for a GUI-thread caller that holds the lock.

#include <QHash>
#include <QModelIndex>
#include <QWidget>

#include "ktl_tables.h"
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

    static void capture(tt_context_t *context, ktl_tableSnapshot *snapshot);
    void fillModel(const ktl_tableSnapshot &snapshot);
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
    ktl_utils *utils = nullptr;
};
