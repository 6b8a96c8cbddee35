#include "eventlistfollower.h"

#include "eventlinedelegate.h"

#include <QAccessible>
#include <QBackingStore>
#include <QPainter>
#include <QPaintEvent>
#include <QEvent>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QSignalBlocker>

EventListFollower::EventListFollower(QListWidget *list)
    : QObject(list), list_(list)
{
    list->installEventFilter(this);
    list->verticalScrollBar()->installEventFilter(this);
    // A scroll area lays out its scroll bars whenever the range of either
    // changes, and laying them out raises both, each above the other in
    // turn: both are repainted, with everything beneath them, although
    // neither moved. The list's vertical range changes on nearly every batch
    // of lines; it is laid out only when that shows or hides its bar.
    QScrollBar *bar = list->verticalScrollBar();
    if (QObject::disconnect(bar, SIGNAL(rangeChanged(int,int)), list,
                            SLOT(_q_showOrHideScrollBars())))
        connect(bar, &QScrollBar::rangeChanged, this, &EventListFollower::verticalRangeChanged);
}

void EventListFollower::verticalRangeChanged()
{
    QScrollBar *bar = list_->verticalScrollBar();
    const QWidget *holder = bar->parentWidget();
    const bool asBefore = list_->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
                          && list_->sizeAdjustPolicy() == QAbstractScrollArea::AdjustIgnored
                          && !bar->style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, bar)
                          && holder && holder != list_ && !bar->sizeHint().isEmpty()
                          && (bar->minimum() < bar->maximum()) == !holder->isHidden();
    if (!asBefore)
        QMetaObject::invokeMethod(list_, "_q_showOrHideScrollBars", Qt::QueuedConnection);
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
    // The lines that stay move up by the dropped rows: on screen they are
    // moved, not drawn again, where that shows the same pixels.
    const int stay = shown - dropOld;
    QWidget *viewport = list->viewport();
    const bool move = stay > 0 && !wider && list->isVisible() && movesRowPixels(list);
    const QRect stayedAt = move ? list->visualItemRect(list->item(shown - 1)) : QRect();
    const QSize viewportWas = viewport->size();
    const QuietScrollBarHolders holders(list);
    if (move)
        quietViewport(list, true);
    {
        // The rows keep their places and sizes: the view need not hear of
        // each text (it would lay out every row for it); it repaints them.
        const QSignalBlocker quiet(list->model());
        for (int i = 0; i < kept; ++i)
            list->item(i)->setText(texts.at(i));
    }
    if (!move)
        viewport->update();
    if (texts.size() > shown) {
        list->addItems(texts.mid(shown));
    } else {
        for (int i = shown - 1; i >= texts.size(); --i)
            delete list->takeItem(i);
    }
    // Laid out now, while the scroll bars' holders (and, where the rows are
    // moved, the viewport) ignore the repaints that laying out asks for
    // although they show the same, and taken to the newest line.
    if (wider || (list->isVisible() && texts.size() != shown))
        list->doItemsLayout();
    if (!added.isEmpty())
        linesAdded(list);
    if (move) {
        quietViewport(list, false);
        moveRows(list, stayedAt, stay, viewportWas);
    }
    // The scroll bar as the lines leave it, copied now if it never looked so.
    if (list->isVisible()) {
        if (auto *f = list->findChild<EventListFollower *>(QString(), Qt::FindDirectChildrenOnly))
            f->copyBar(barLook(list->verticalScrollBar()));
    }
}

EventListFollower::QuietScrollBarHolders::QuietScrollBarHolders(QListWidget *list)
{
    // Laying out a scroll area raises each scroll bar's holder above the
    // other, which repaints both with all that lies beneath them. Where the
    // holders neither move nor show or hide, nothing of that changes a
    // pixel; a scroll bar whose range or value changes repaints itself.
    if (!list->isVisible())
        return;
    list_ = list;
    QScrollBar *bars[2] = {list->horizontalScrollBar(), list->verticalScrollBar()};
    for (int i = 0; i < 2; ++i) {
        QWidget *holder = bars[i] ? bars[i]->parentWidget() : nullptr;
        if (!holder || holder == list || holder->testAttribute(Qt::WA_UpdatesDisabled))
            continue;
        holders_[i] = holder;
        was_[i] = holder->geometry();
        hidden_[i] = holder->isHidden();
        holder->setAttribute(Qt::WA_UpdatesDisabled, true);
    }
}

EventListFollower::QuietScrollBarHolders::~QuietScrollBarHolders()
{
    bool moved = false;
    for (int i = 0; i < 2; ++i) {
        if (!holders_[i])
            continue;
        holders_[i]->setAttribute(Qt::WA_UpdatesDisabled, false);
        moved = moved || holders_[i]->geometry() != was_[i] || holders_[i]->isHidden() != hidden_[i];
    }
    if (moved && list_) {
        // A scroll bar came or went: the whole list is drawn again.
        list_->update();
        list_->viewport()->update();
        for (QWidget *holder : holders_) {
            if (holder)
                holder->update();
        }
    }
}

bool EventListFollower::movesRowPixels(const QListWidget *list)
{
    // A row's pixels depend on nothing but its line and its width when rows
    // are one above the other in one colour, on a plain background, with no
    // widget on the viewport (an editor would have to move too) and no mouse
    // over it (a hovered row may be drawn otherwise).
    const QWidget *viewport = list->viewport();
    return list->viewMode() == QListView::ListMode && list->flow() == QListView::TopToBottom
           && !list->isWrapping() && list->spacing() == 0 && !list->gridSize().isValid()
           && !list->alternatingRowColors() && viewport->children().isEmpty()
           && !viewport->underMouse() && viewport->autoFillBackground()
           && viewport->palette().brush(viewport->backgroundRole()).style() == Qt::SolidPattern;
}

void EventListFollower::quietViewport(QListWidget *list, bool quiet)
{
    // Set as an attribute, not by setUpdatesEnabled(): enabling that way
    // would repaint the whole viewport, which is what is to be saved.
    list->viewport()->setAttribute(Qt::WA_UpdatesDisabled, quiet);
}

void EventListFollower::moveRows(QListWidget *list, const QRect &lastStayedAt, int stay,
                                 const QSize &viewportWas)
{
    QWidget *viewport = list->viewport();
    // Where the newest of the lines that stayed stands now.
    const QRect now = list->visualItemRect(list->item(stay - 1));
    if (viewport->size() != viewportWas || now.left() != lastStayedAt.left()
        || now.size() != lastStayedAt.size()) {
        viewport->update();  // the rows or the viewport changed their width
        return;
    }
    const int dy = now.top() - lastStayedAt.top();
    if (dy != 0)
        viewport->scroll(0, dy);  // what was scrolled into view is painted
    // The rows of the new lines. Below the lines that stayed, the viewport
    // showed its background before, as it does below the new lines now.
    const int count = list->count();
    if (count > stay) {
        const QRect last = list->visualItemRect(list->item(count - 1));
        const int top = qMax(0, now.bottom() + 1);
        const int bottom = qMin(viewport->height() - 1, last.bottom());
        if (top <= bottom)
            viewport->update(QRect(0, top, viewport->width(), bottom - top + 1));
    }
}

bool EventListFollower::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == list_ && event->type() == QEvent::Show && pending_) {
        pending_ = false;
        list_->scrollToBottom();
    }
    if (event->type() == QEvent::Paint && watched == list_->verticalScrollBar()
        && paintBarFromCopy(list_->verticalScrollBar(), static_cast<QPaintEvent *>(event)))
        return true;
    return QObject::eventFilter(watched, event);
}

EventListFollower::BarLook EventListFollower::barLook(const QScrollBar *bar)
{
    BarLook l;
    l.size = bar->size();
    l.minimum = bar->minimum();
    l.maximum = bar->maximum();
    l.position = bar->sliderPosition();
    l.value = bar->value();
    l.pageStep = bar->pageStep();
    l.singleStep = bar->singleStep();
    l.flags = int(bar->orientation()) | (bar->invertedAppearance() ? 4 : 0)
              | (bar->isEnabled() ? 8 : 0) | (bar->isActiveWindow() ? 16 : 0)
              | (bar->layoutDirection() == Qt::RightToLeft ? 32 : 0);
    l.palette = bar->palette().cacheKey();
    l.style = bar->style();
    l.ratio = bar->devicePixelRatioF();
    return l;
}

bool EventListFollower::paintBarFromCopy(QScrollBar *bar, QPaintEvent *event)
{
    // Only what goes to the screen (the window's backing store) is copied;
    // drawing the bar anywhere else (a grab, a print: painting redirected
    // to another device) draws it as ever. Hovered, pressed or focused, it
    // is drawn as ever too.
    if (drawingBar_ || !bar->window()->backingStore() || QPainter::redirected(bar)
        || bar->underMouse() || bar->isSliderDown() || bar->hasFocus())
        return false;
    const BarLook look = barLook(bar);
    for (int i = 0; i < barCopies_.size(); ++i) {
        if (!(barCopies_.at(i).look == look))
            continue;
        barCopies_.move(i, 0);  // the most recently used first
        if (barCopies_.first().image.isNull())
            return false;  // a look whose drawing depends on what lies beneath
        QPainter p(bar);
        p.setClipRegion(event->region());
        p.drawImage(0, 0, barCopies_.first().image);
        return true;
    }
    // Drawn as ever now; copied for the next time it looks the same.
    QMetaObject::invokeMethod(this, [this, look] { copyBar(look); }, Qt::QueuedConnection);
    return false;
}

void EventListFollower::copyBar(const BarLook &look)
{
    QScrollBar *bar = list_->verticalScrollBar();
    if (!(barLook(bar) == look) || bar->size().isEmpty() || !bar->isVisible())
        return;
    for (const BarCopy &c : qAsConst(barCopies_)) {
        if (c.look == look)
            return;  // copied already
    }
    // The bar drawn over black and over white: only a bar that covers every
    // pixel of its own, whatever lies beneath it, can be copied (drawing it
    // then leaves the same pixels as copying it).
    QImage over[2];
    drawingBar_ = true;
    for (int i = 0; i < 2; ++i) {
        over[i] = QImage(bar->size() * look.ratio, QImage::Format_ARGB32_Premultiplied);
        over[i].setDevicePixelRatio(look.ratio);
        over[i].fill(i == 0 ? Qt::black : Qt::white);
        bar->render(&over[i], QPoint(), QRegion(), QWidget::RenderFlags());
    }
    drawingBar_ = false;
    // Enough for the looks a list's bar takes while lines come and go (the
    // range changing by one as the rows do); the least recently used goes.
    // A look that cannot be copied is kept too (without an image), so that
    // it is not tried again each time.
    constexpr int kBarCopies = 4;
    barCopies_.prepend({look, over[0] == over[1] ? over[0] : QImage()});
    while (barCopies_.size() > kBarCopies)
        barCopies_.removeLast();
}
