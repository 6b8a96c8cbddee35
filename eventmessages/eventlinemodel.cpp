/*
 * Holds text lines in a string list and serves them to views as flat, read-only rows; every change
 * to the list sits between the matching begin and end calls, so views stay in step.
 */
#include "eventlinemodel.h"

EventLineModel::EventLineModel(QObject *parent) : QAbstractListModel(parent) {}

void EventLineModel::replaceLines(int dropOld, const QStringList &added)
{
    // A negative count drops nothing, and one beyond the size drops all.
    dropOld = qBound(0, dropOld, lines_.size());
    if (dropOld > 0) {
        beginRemoveRows(QModelIndex(), 0, dropOld - 1);
        lines_.erase(lines_.begin(), lines_.begin() + dropOld);
        endRemoveRows();
    }
    if (!added.isEmpty()) {
        // Counted after the removal, both ends inclusive: 10 lines, 2 dropped, 3 added gives rows
        // 8 to 10.
        beginInsertRows(QModelIndex(), lines_.size(), lines_.size() + added.size() - 1);
        lines_.append(added);
        endInsertRows();
    }
}

void EventLineModel::clear()
{
    beginResetModel();
    lines_.clear();
    endResetModel();
}

int EventLineModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, as a flat list must report.
    return parent.isValid() ? 0 : lines_.size();
}

QVariant EventLineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.parent().isValid() || index.row() >= lines_.size())
        return QVariant();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return lines_.at(index.row());
    return QVariant();
}

Qt::ItemFlags EventLineModel::flags(const QModelIndex &index) const
{
    // Lines are read and selected (to copy), never edited.
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}
