#include "eventlistfollower.h"

#include <QEvent>
#include <QListWidget>

EventListFollower::EventListFollower(QListWidget *list)
    : QObject(list), list_(list)
{
    list->installEventFilter(this);
}

EventListFollower *EventListFollower::follow(QListWidget *list)
{
    if (!list)
        return nullptr;
    if (auto *f = list->findChild<EventListFollower *>(QString(), Qt::FindDirectChildrenOnly))
        return f;
    return new EventListFollower(list);
}

void EventListFollower::linesAdded(QListWidget *list)
{
    if (!list)
        return;
    auto *f = list->findChild<EventListFollower *>(QString(), Qt::FindDirectChildrenOnly);
    if (list->isVisible() || !f) {
        list->scrollToBottom();
        return;
    }
    f->pending_ = true;
}

bool EventListFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_ && event->type() == QEvent::Show && pending_) {
        pending_ = false;
        list_->scrollToBottom();
    }
    return QObject::eventFilter(watched, event);
}
