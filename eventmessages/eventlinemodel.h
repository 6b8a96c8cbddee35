#pragma once
// The lines one event-message list shows (the last lines of one sensor), as a
// model of its own: a batch of lines comes in as one removal of the oldest
// rows and one insertion of the newest, each announced once, so that a view
// lays out and repaints once per batch and a selection moves with its line
// (and goes with it) as in any list.
//
// Thread contract: GUI thread only (it is shown in a view).

#include <QAbstractListModel>
#include <QStringList>

class EventLineModel : public QAbstractListModel
{
    Q_OBJECT
public:
    explicit EventLineModel(QObject *parent = nullptr);

    // Takes the first `dropOld` lines out (at most all there are) and
    // appends `added`: at most one rowsRemoved and one rowsInserted.
    void replaceLines(int dropOld, const QStringList &added);
    // Empties the list ("Clear List"): one reset.
    void clear();
    const QStringList &lines() const { return lines_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    QStringList lines_;
};
