#pragma once
// One sensor's traffic counts as a table model of its own: row r shows
// field r of every zone's `countingEntry` ("PEDEST_BIKE" .. "MSG_COUNT"),
// column i shows zone i + 1. The model holds the counts and is their one
// writer. Counted lines change the counts at once, but the views see them
// only at the next announce(): each changed cell is announced by a
// dataChanged of its own, so a batch of lines costs one repaint of the few
// cells it changed; a full refresh (showAll) is one dataChanged over the
// whole table. A model shows nothing it has not announced.
//
// Thread contract: GUI thread only (it is shown in a view).

#include <QAbstractTableModel>
#include <QList>
#include <QSet>
#include <QVector>

#include "eventmessagecounting.h"

class CountingTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kRows = 6; // the six fields of a countingEntry

    explicit CountingTableModel(QObject *parent = nullptr);

    // The counts as counted so far (entry i is zone i + 1), shown or not.
    const QList<countingEntry> &counts() const { return counts_; }

    // Counts one line's result (applyEventMessageCount); the changed zone is
    // shown at the next announce().
    bool count(const EventMessageCount &count, QString *refused = nullptr);
    // Zeroes every zone; shown at the next showAll().
    void resetCounts();
    // Zeroes the queue length of zone `zoneIndex` (0-based); an index beyond
    // the zones does nothing. Shown at the next showAll().
    bool resetQueueLength(int zoneIndex);

    // Shows the zones counted since the last announcement, one dataChanged
    // per changed cell. Returns the cells whose figure may have got longer
    // (more digits, or a new queue length), which a view may have to widen.
    QVector<QModelIndex> announce();
    // Shows every cell as counted: one dataChanged over the whole table.
    void showAll();
    bool hasUnannounced() const { return !unannounced_.isEmpty(); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QList<countingEntry> counts_; // as counted
    QList<countingEntry> shown_; // as announced: what data() answers
    QSet<int> unannounced_; // zones counted since the last announcement
};
