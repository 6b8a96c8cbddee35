#pragma once
// Keeps an event-message list scrolled to its newest line, and brings a
// batch of lines into it at the least cost.
//
// Scrolling to the bottom lays out every row of the list (and measures each
// new line's text). The list of the sensor whose tab is not on show would pay
// that for every batch of lines; instead, lines added while it is hidden only
// mark it, and it is scrolled to the bottom once, when it is shown again.
//
// A full list that takes new lines drops as many old ones from its top. Taking
// out the first items and appending new ones makes the view lay out all its
// rows again, and laying them out also moves the list's two scroll bars,
// which repaints both, with the widgets beneath them, on every batch. Where
// nothing depends on which item holds which line (no row is selected or
// current, no accessibility client listens, the list is not sorted), the rows
// keep their items and take the texts they would show after the drop and the
// append: the list then shows exactly what taking and appending would show,
// and only its rows are repainted. The rows are laid out again only when
// their number changes or a new line is wider than the rows were laid out for.
//
// Thread contract: GUI thread only, like the list it follows (it is the
// list's child and goes with it).

#include <QObject>
#include <QStringList>

class QListWidget;

class EventListFollower : public QObject
{
    // Its own meta-object: the list finds its follower among its children
    // by type, and without one every child would pass for it.
    Q_OBJECT
public:
    // Follows `list`, installed as its child and event filter.
    static EventListFollower *follow(QListWidget *list);
    // Lines were appended to `list`: to the bottom now, or when next shown.
    static void linesAdded(QListWidget *list);
    // Takes the first `dropOld` lines out of `list`, appends `added` and,
    // when lines were added, keeps the list at its newest line.
    static void replaceLines(QListWidget *list, int dropOld, const QStringList &added);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EventListFollower(QListWidget *list);
    QListWidget *list_;
    bool pending_ = false;
};
