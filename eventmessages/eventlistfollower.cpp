#include "eventlistfollower.h"

#include "drawingpath.h"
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
    // Rows keep their items only where the row count and every row's size
    // stay as they are (rows of one height, none widened): nothing needs
    // laying out then.
    bool rowsOnly = !drawing::stockDrawing() && dropOld > 0 && dropOld == added.size()
                    && delegate && !QAccessible::isActive() && !list->isSortingEnabled()
                    && !(selection && (selection->hasSelection()
                                       || selection->currentIndex().isValid()))
                    && !delegate->widensRows(added, list)
                    && delegate->standardRows(added, list->font());
    // The count changes by a row or two (each line trims both lists, so
    // with two sensors a full list swings between 10 and 11): the rows both
    // counts share take their new texts in place and only the rows past
    // them come or go, instead of every dropped and added line passing
    // through the model. The view lays out and repaints once for it.
    const int after = shown - dropOld + added.size();
    if (!rowsOnly && after != shown && dropOld > 0 && !drawing::stockDrawing() && delegate
        && !QAccessible::isActive() && !list->isSortingEnabled()
        && !(selection && (selection->hasSelection() || selection->currentIndex().isValid()))) {
        const int stay = shown - dropOld;
        const int common = qMin(shown, after);
        {
            // Told below: the rows past `common` change, which lays out
            // and repaints every row.
            const QSignalBlocker quiet(list->model());
            for (int i = 0; i < common; ++i)
                list->item(i)->setText(i < stay ? list->item(i + dropOld)->text()
                                                : added.at(i - stay));
        }
        if (after < shown) {
            for (int i = shown - 1; i >= after; --i)
                delete list->takeItem(i);
        } else {
            list->addItems(added.mid(common - stay));
        }
        if (list->isVisible())
            list->doItemsLayout();
        if (!added.isEmpty())
            linesAdded(list);
        return;
    }
    QRect first;
    if (rowsOnly) {
        first = list->visualItemRect(list->item(0));
        const QRect last = list->visualItemRect(list->item(shown - 1));
        rowsOnly = last.height() == first.height()
                   && last.bottom() - first.top() + 1 == shown * first.height();
    }
    if (!rowsOnly) {
        for (int i = 0; i < dropOld; ++i)
            delete list->takeItem(0);
        if (!added.isEmpty())
            list->addItems(added);
        // Laid out within this turn, as what it shows now, rather than by
        // the view's own timer in a later one.
        if (list->isVisible())
            list->doItemsLayout();
        if (!added.isEmpty())
            linesAdded(list);
        return;
    }

    QWidget *viewport = list->viewport();
    const int stay = shown - dropOld;
    const bool move = list->isVisible() && movesRowPixels(list);
    {
        // The view need not hear of each text (it would lay out every row
        // for it): it is told below which pixels changed.
        const QSignalBlocker quiet(list->model());
        for (int i = 0; i < stay; ++i)
            list->item(i)->setText(list->item(i + dropOld)->text());
        for (int i = 0; i < added.size(); ++i)
            list->item(stay + i)->setText(added.at(i));
    }
    if (move) {
        viewport->scroll(0, -dropOld * first.height());
        // The new rows (what scrolling exposed is repainted by Qt too).
        const QRect newRows = list->visualItemRect(list->item(stay))
                                  .united(list->visualItemRect(list->item(shown - 1)));
        viewport->update(QRect(0, newRows.top(), viewport->width(), newRows.height()));
    } else {
        viewport->update();
    }
    linesAdded(list);
}

bool EventListFollower::movesRowPixels(const QListWidget *list)
{
    const QWidget *viewport = list->viewport();
    return list->viewMode() == QListView::ListMode && list->flow() == QListView::TopToBottom
           && !list->isWrapping() && list->spacing() == 0 && !list->gridSize().isValid()
           && !list->alternatingRowColors() && viewport->children().isEmpty()
           && !viewport->underMouse() && viewport->autoFillBackground()
           && viewport->palette().brush(viewport->backgroundRole()).style() == Qt::SolidPattern;
}

bool EventListFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_ && event->type() == QEvent::Show && pending_) {
        pending_ = false;
        list_->scrollToBottom();
    }
    return QObject::eventFilter(watched, event);
}
