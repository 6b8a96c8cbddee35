#pragma once
// Keeps an event-message list scrolled to its newest line without laying out
// a list nobody sees.
//
// Scrolling to the bottom lays out every row of the list (and measures each
// new line's text). The list of the sensor whose tab is not on show would pay
// that for every batch of lines; instead, lines added while it is hidden only
// mark it, and it is scrolled to the bottom once, when it is shown again.
//
// Thread contract: GUI thread only, like the list it follows (it is the
// list's child and goes with it).

#include <QObject>

class QListWidget;

class EventListFollower : public QObject
{
public:
    // Follows `list`, installed as its child and event filter.
    static EventListFollower *follow(QListWidget *list);
    // Lines were appended to `list`: to the bottom now, or when next shown.
    static void linesAdded(QListWidget *list);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit EventListFollower(QListWidget *list);
    QListWidget *list_;
    bool pending_ = false;
};
