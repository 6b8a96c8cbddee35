/*
 * Keeps the list of zones twice: counts_ as counted and shown_ as the views see it. count()
 * changes the first and marks the zone in unannounced_; announce() walks the marked zones, copies
 * each differing cell into shown_ and signals it, while showAll() copies the whole list. The
 * resets change counts_ without marking a zone, so they rely on showAll(). data() and
 * columnCount() read shown_ alone.
 */
#include "countingtablemodel.h"

#include <QString>

#include <cstring>

namespace {

// The characters a count takes on show.
int countLength(int32_t v)
{
    // Starts at one digit, or at two characters with a minus sign: -120 gives 2, then 3 and 4 as m
    // goes 120, 12, 1.
    int n = v < 0 ? 2 : 1;
    // Widened to 64 bits first, as the lowest int32_t has no positive counterpart in 32 bits.
    for (int64_t m = qAbs(int64_t(v)); m >= 10; m /= 10)
        ++n;
    return n;
}

// The whole counts of an entry by row (the queue length, row 4, apart).
int32_t wholeCount(const countingEntry &e, int row)
{
    switch (row) {
    case 0: return e.pedestBike;
    case 1: return e.car;
    case 2: return e.smallTruck;
    case 3: return e.bigTruck;
    default: return e.msgCount;
    }
}

constexpr int kQueueRow = 4;

} // namespace

CountingTableModel::CountingTableModel(QObject *parent)
    : QAbstractTableModel(parent)
    , counts_(newCountingList())
    , shown_(counts_)
{
}

bool CountingTableModel::count(const EventMessageCount &count, QString *refused)
{
    if (!applyEventMessageCount(counts_, count, refused))
        return false;
    // Zones are numbered from 1 in a count, from 0 in the lists; a refused count marks nothing.
    unannounced_.insert(count.zone - 1);
    return true;
}

void CountingTableModel::resetCounts()
{
    counts_ = newCountingList();
    unannounced_.clear(); // the full refresh shows it
}

bool CountingTableModel::resetQueueLength(int zoneIndex)
{
    if (zoneIndex < 0 || zoneIndex >= counts_.size())
        return false;
    counts_[zoneIndex].queueLength = 0.0f;
    return true;
}

QVector<QModelIndex> CountingTableModel::announce()
{
    QVector<QModelIndex> longer;
    if (unannounced_.isEmpty())
        return longer;
    // Taken and cleared before the first signal, so that a zone counted by a receiver is kept for
    // the next announcement.
    QList<int> zones = unannounced_.values();
    unannounced_.clear();
    std::sort(zones.begin(), zones.end());
    for (int zone : zones) {
        if (zone < 0 || zone >= counts_.size() || zone >= shown_.size())
            continue;
        const countingEntry now = counts_.at(zone);
        // The non-const access detaches shown_, which shares its data with counts_ after
        // showAll(), so the writes below don't reach counts_.
        countingEntry &was = shown_[zone];
        for (int row = 0; row < kRows; ++row) {
            bool grew = false;
            if (row == kQueueRow) {
                // Compared as bits: a NaN queue length read from a line is
                // shown as sent.
                if (std::memcmp(&now.queueLength, &was.queueLength, sizeof now.queueLength) == 0)
                    continue;
                // Any change may lengthen the text, even a fall: 10 to 9.75.
                grew = true;
            } else {
                const int32_t n = wholeCount(now, row);
                const int32_t w = wholeCount(was, row);
                if (n == w)
                    continue;
                // 99 to 100 goes from two characters to three; 100 to 99 is announced too, but not
                // returned as longer.
                grew = countLength(n) > countLength(w);
            }
            // The cell is shown as counted from here on, then announced.
            switch (row) {
            case 0: was.pedestBike = now.pedestBike; break;
            case 1: was.car = now.car; break;
            case 2: was.smallTruck = now.smallTruck; break;
            case 3: was.bigTruck = now.bigTruck; break;
            case kQueueRow: was.queueLength = now.queueLength; break;
            default: was.msgCount = now.msgCount; break;
            }
            const QModelIndex cell = index(row, zone);
            emit dataChanged(cell, cell, {Qt::DisplayRole, Qt::EditRole});
            if (grew)
                longer.append(cell);
        }
    }
    return longer;
}

void CountingTableModel::showAll()
{
    unannounced_.clear();
    shown_ = counts_;
    // The empty role list tells the views that every role may have changed.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
}

int CountingTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : kRows; }

int CountingTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : shown_.size(); }

QVariant CountingTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= kRows || index.column() >= shown_.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const countingEntry &e = shown_.at(index.column());
    // Kept apart from wholeCount, which would answer row 4 with msgCount.
    if (index.row() == kQueueRow)
        return e.queueLength; // a float, as the sender wrote it
    return wholeCount(e, index.row());
}

QVariant CountingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical) {
        // In the row order of wholeCount and announce(): QUEUE_LENGTH stands at kQueueRow, 4.
        static const char *const names[kRows]
            = {"PEDEST_BIKE", "CAR", "SMALL_TRUCK", "BIG_TRUCK", "QUEUE_LENGTH", "MSG_COUNT"};
        return section >= 0 && section < kRows ? QVariant(QString::fromLatin1(names[section])) : QVariant();
    }
    // The zones, numbered from 1.
    return section >= 0 && section < shown_.size() ? QVariant(section + 1) : QVariant();
}

Qt::ItemFlags CountingTableModel::flags(const QModelIndex &index) const
{
    // Counts are read and selected (to copy), never edited.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
