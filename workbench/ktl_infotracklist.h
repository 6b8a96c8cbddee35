#pragma once
// ktl_infoTrackList: the "Track List" window: the tracker's running tracks
// after the last cycle, released tracks first, oldest first.
//
// Thread contract: as ktl_infoTargetList. capture() runs in the tracker
// thread under the tracker's lock and only reads the context; fillModel(),
// refresh(), the colours and the labelling flag belong to the GUI thread.

#include <QHash>
#include <QModelIndex>
#include <QStringList>
#include <QWidget>


#include "ktl_tables.h"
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

    static void capture(const tt_context_t &context, ktl_tableSnapshot *snapshot);
    void fillModel(const ktl_tableSnapshot &snapshot);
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
    ktl_utils *utils = nullptr;
    bool labelingEnabled = false;
    QStringList classNames;
};
