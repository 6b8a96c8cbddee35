#pragma once
// Keeps an event-message list scrolled to its newest line and brings a batch
// of lines into it at the least cost: a hidden list is scrolled once, when
// shown. A full list that takes as many lines as it drops, with no selection,
// current item, accessibility client or sorting, gives its rows the new texts
// and, where movesRowPixels allows, scrolls the kept lines' pixels up. One
// whose count changes as well (each line trims both lists) re-texts the rows
// both counts share and takes or adds only the rows past them. Else, and
// under stock drawing, it swaps items as any list would.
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
    // True when rows are one standard height each, one above the other in
    // one colour on a plain background, with no widget on the viewport and
    // no mouse over it: moving a row's pixels then shows what drawing it
    // again would.
    static bool movesRowPixels(const QListWidget *list);
    QListWidget *list_;
    bool pending_ = false;
};
