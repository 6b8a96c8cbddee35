#include "eventlistfollower.h"

#include "eventlinedelegate.h"

#include <QAccessible>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QSignalBlocker>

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

void EventListFollower::replaceLines(QListWidget *list, int dropOld, const QStringList &added)
{
    if (!list)
        return;
    const int shown = list->count();
    dropOld = qBound(0, dropOld, shown);
    if (dropOld == 0 && added.isEmpty())
        return;
    const auto *delegate = dynamic_cast<const EventLineDelegate *>(list->itemDelegate());
    const QItemSelectionModel *selection = list->selectionModel();
    const bool rowsOnly = dropOld > 0 && delegate && !QAccessible::isActive()
                          && !list->isSortingEnabled()
                          && !(selection && (selection->hasSelection()
                                             || selection->currentIndex().isValid()));
    if (!rowsOnly) {
        for (int i = 0; i < dropOld; ++i)
            delete list->takeItem(0);
        if (!added.isEmpty()) {
            list->addItems(added);
            linesAdded(list);
        }
        return;
    }

    // What the list shows once the first lines are dropped and the new ones
    // appended, row by row.
    QStringList texts;
    texts.reserve(shown - dropOld + added.size());
    for (int i = dropOld; i < shown; ++i)
        texts << list->item(i)->text();
    texts += added;
    const int kept = qMin(shown, texts.size());
    const bool wider = delegate->widensRows(added, list);
    {
        // The rows keep their places and sizes: the view need not hear of
        // each text (it would lay out every row for it); it repaints them.
        const QSignalBlocker quiet(list->model());
        for (int i = 0; i < kept; ++i)
            list->item(i)->setText(texts.at(i));
    }
    list->viewport()->update();
    if (texts.size() > shown) {
        list->addItems(texts.mid(shown));
    } else {
        for (int i = shown - 1; i >= texts.size(); --i)
            delete list->takeItem(i);
        if (wider)
            list->doItemsLayout();
    }
    if (!added.isEmpty())
        linesAdded(list);
}

bool EventListFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_ && event->type() == QEvent::Show && pending_) {
        pending_ = false;
        list_->scrollToBottom();
    }
    return QObject::eventFilter(watched, event);
}
