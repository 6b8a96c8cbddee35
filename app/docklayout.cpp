#include "docklayout.h"

#include <QCoreApplication>
#include <QDockWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMainWindow>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVector>

#include <limits>
#include <utility>

namespace {

// How high a table is with its header, `rows` rows as high as its rows
// are now (or will be, while it has none) and its horizontal scroll bar.
int tableHeight(QTableView *table, int rows)
{
    const int header = qMax(table->horizontalHeader()->sizeHint().height(), table->fontMetrics().height() + 8);
    const int row = table->model() && table->model()->rowCount() > 0 ? table->rowHeight(0)
                                                                     : table->verticalHeader()->defaultSectionSize();
    return header + rows * row + table->horizontalScrollBar()->sizeHint().height() + 2 * table->frameWidth();
}

// How high a list draws a line of plain text, measured on a line of its
// own font (the list may be empty yet).
int textLineHeight(QListView *list)
{
    QStandardItemModel model;
    model.appendRow(new QStandardItem(QStringLiteral("Xg")));
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    option.decorationSize = list->iconSize();
    QStyledItemDelegate delegate;
    return qMax(list->fontMetrics().height(), delegate.sizeHint(option, model.index(0, 0)).height());
}

// The docks of one side column, each with the height its contents need at
// least (they scroll below it) and what it would like on top.
struct ColumnNeeds {
    QList<QDockWidget *> docks;
    QList<int> least, wish;
    int height = 0;     // what the docks have now
    int leastTotal = 0; // what they need together
    int wishTotal = 0;  // and would like on top
};

ColumnNeeds columnNeeds(QMainWindow *window, Qt::DockWidgetArea area)
{
    ColumnNeeds c;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        if (dock->isHidden() || dock->isFloating() || window->dockWidgetArea(dock) != area)
            continue;
        const int hint = dock->sizeHint().height();
        int need = hint;
        auto *scroll = qobject_cast<QScrollArea *>(dock->widget());
        if (scroll && scroll->widget())
            need -= qMax(0, scroll->widget()->sizeHint().height() - scroll->widget()->minimumSizeHint().height());
        c.docks << dock;
        c.least << need;
        c.wish << qMax(0, hint - need);
        c.height += dock->height();
        c.leastTotal += need;
        c.wishTotal += c.wish.last();
    }
    return c;
}

// How far what stands on `dock` (the plan, and the side columns whose bottom
// corner belongs to the dock's area: the dock spans under them) is short of
// what it needs at least: the plan DockLayout::kPlanSize, a column what its
// docks' contents need. Negative: what they have to spare.
int shortAbove(QMainWindow *window, QDockWidget *dock)
{
    QWidget *plan = window->centralWidget();
    int worst = plan ? DockLayout::kPlanSize.height() - plan->height() : std::numeric_limits<int>::min();
    const Qt::DockWidgetArea area = window->dockWidgetArea(dock);
    if (area != Qt::BottomDockWidgetArea)
        return worst;
    const std::pair<Qt::Corner, Qt::DockWidgetArea> sides[] = {
        {Qt::BottomLeftCorner, Qt::LeftDockWidgetArea}, {Qt::BottomRightCorner, Qt::RightDockWidgetArea}};
    for (const auto &side : sides) {
        if (window->corner(side.first) != area)
            continue;
        const ColumnNeeds c = columnNeeds(window, side.second);
        if (!c.docks.isEmpty())
            worst = qMax(worst, c.leastTotal - c.height);
    }
    return worst;
}

// The docks of a side column share its height: each gets what its contents
// need at least, and the rest goes by what they would like on top, so that a
// dock whose contents grew is not squeezed while a neighbour keeps room.
void balanceDockColumns(QMainWindow *window)
{
    // Shown or hidden controls reach the docks' size hints only once their
    // layouts ran.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        const ColumnNeeds c = columnNeeds(window, area);
        if (c.docks.isEmpty())
            continue;
        const int spare = c.height - c.leastTotal;
        const int wished = c.wishTotal;
        QList<int> heights;
        for (int i = 0; i < c.docks.size(); ++i) {
            const int extra = spare <= 0 || wished == 0 ? 0
                              : spare >= wished ? c.wish[i]
                                                : int(qint64(spare) * c.wish[i] / wished);
            heights << c.least[i] + extra;
        }
        window->resizeDocks(c.docks, heights, Qt::Vertical);
    }
}

// A dock's scroll area as wide as its contents need now: controls shown
// later (the engineering mode's) widen the dock instead of being cut off
// behind a horizontal scroll bar. The height scrolls.
class DockScroller : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;
    // The width the contents need now, with room for the vertical bar.
    int naturalWidth() const
    {
        QWidget *w = widget();
        const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
        return w ? w->minimumSizeHint().width() + bar + 2 * frameWidth() : QScrollArea::minimumSizeHint().width();
    }
    // Narrower than its contents only where the plan needs the room; the
    // contents then scroll sideways. A negative width lifts the limit.
    void setNarrowest(int width)
    {
        if (width == narrowest)
            return;
        narrowest = width;
        updateGeometry();
    }
    QSize minimumSizeHint() const override
    {
        QSize s = QScrollArea::minimumSizeHint();
        if (widget())
            s.setWidth(narrowest < 0 ? naturalWidth() : qMin(naturalWidth(), narrowest));
        return s;
    }
    // A dock column shares its height out by what each dock's contents ask
    // for, not by the scroll area's stock guess.
    QSize sizeHint() const override
    {
        QSize s = QScrollArea::sizeHint();
        if (QWidget *w = widget())
            s.setHeight(w->sizeHint().height() + 2 * frameWidth());
        return s;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            updateGeometry();
        return QScrollArea::eventFilter(o, e);
    }

private:
    int narrowest = -1;
};

// Moves a row's leading control to the (empty) row above it while the
// scroll area that holds the row is narrower than the row, so that the rest
// of the row (its buttons) stays in view instead of behind a sideways
// scroll; back once the area is as wide as the row was.
class RowWrapper : public QObject
{
public:
    RowWrapper(QScrollArea *area, const DockLayout::RowWrap &wrap)
        : QObject(area)
        , area(area)
        , viewport(area->viewport())
        , wrap(wrap)
    {
        viewport->installEventFilter(this);
    }

protected:
    // The viewport is kept from the start: while the scroll area is torn
    // down its children still send events through this filter, when the
    // area, half destroyed, must not be asked for anything.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && o == viewport && area->widget())
            refit();
        return QObject::eventFilter(o, e);
    }

private:
    void refit()
    {
        const int have = viewport->width();
        if (!wrapped) {
            const int need = area->widget()->minimumSizeHint().width();
            if (have >= need)
                return;
            wideNeed = need;
            wrapped = true;
            wrap.grid->removeWidget(wrap.lead);
            wrap.grid->addWidget(wrap.lead, wrap.row - 1, 0, 1, wrap.grid->columnCount());
        } else if (have >= wideNeed) {
            wrapped = false;
            wrap.grid->removeWidget(wrap.lead);
            wrap.grid->addWidget(wrap.lead, wrap.row, 0);
        }
    }

    QScrollArea *area;
    QWidget *viewport;
    DockLayout::RowWrap wrap;
    bool wrapped = false;
    int wideNeed = 0; // what the row needed before it wrapped
};

// A table whose columns share out the width its view has beyond what they
// need; narrower than that, the columns keep their widths and the table
// scrolls sideways. What a column needs is its header and the widest text it
// can hold (`samples`), not what it holds now, so that the columns stand
// still while the rows change.
// The spreader belongs to the viewport it watches and looks at the table only
// on a resize: while ~QTableView runs, the viewport still sends events (the
// table is by then only its base part, and no member of it may be called).
class ColumnSpreader : public QObject
{
public:
    ColumnSpreader(QTableView *table, const QStringList &samples)
        : QObject(table->viewport())
        , table(table)
        , viewport(table->viewport())
        , samples(samples)
    {
        viewport->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize && o == viewport)
            spread();
        return QObject::eventFilter(o, e);
    }

private:
    void spread()
    {
        QHeaderView *header = table->horizontalHeader();
        const int n = header->count();
        if (n == 0)
            return;
        const int padding = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1) + 8;
        QVector<int> natural(n);
        int total = 0;
        for (int c = 0; c < n; ++c) {
            const int sample = c < samples.size() ? table->fontMetrics().horizontalAdvance(samples.at(c)) + padding : 0;
            natural[c] = qMax(sample, header->sectionSizeHint(c));
            total += natural[c];
        }
        const int extra = qMax(0, viewport->width() - total);
        for (int c = 0; c < n; ++c)
            header->resizeSection(c, natural[c] + extra / n + (c < extra % n ? 1 : 0));
    }

    QTableView *table;
    QWidget *viewport;
    QStringList samples;
};

// Gives the object dock room for `rows` rows of `table` when the window is
// shown and whenever it grows (the main window's own layout hands a new
// height to the central area first); a dock the user made shorter stays so
// until the window grows again.
class StartHeight : public QObject
{
public:
    StartHeight(QMainWindow *window, QDockWidget *dock, QTableView *table, int rows)
        : QObject(window)
        , window(window)
        , dock(dock)
        , table(table)
        , rows(rows)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == window) {
            const bool grew = e->type() == QEvent::Resize && window->height() > lastHeight;
            if (e->type() == QEvent::Resize)
                lastHeight = window->height();
            if ((grew || e->type() == QEvent::Show) && !pending) {
                pending = true;
                QTimer::singleShot(0, this, [this] { settle(3); });
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    // A dock's new height is laid out in a later turn of the event loop.
    void settle(int turns)
    {
        if (fit() && turns > 1)
            QTimer::singleShot(0, this, [this, turns] { settle(turns - 1); });
        else
            pending = false;
    }

    bool fit()
    {
        if (!window->isVisible() || dock->isHidden() || dock->isFloating())
            return false;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const int row = qMax(1, table->rowHeight(0));
        int lacking = rows * row - table->viewport()->height();
        // The rows beyond the dock's least come out of the plan's height and
        // the side columns' above it only as far as the plan keeps what the
        // user needs to watch it and the columns' docks what their contents
        // need (their lists a few lines each).
        if (window->centralWidget())
            lacking = qMin(lacking, -shortAbove(window, dock));
        if (lacking <= 0)
            return false;
        window->resizeDocks({dock}, {dock->height() + lacking}, Qt::Vertical);
        return true;
    }

    QMainWindow *window;
    QDockWidget *dock;
    QTableView *table;
    int rows;
    int lastHeight = 0;
    bool pending = false;
};

// Shares the side columns out again once a resize of the window is laid out.
class DockBalancer : public QObject
{
public:
    // Belongs to `owner`, which `balance` calls.
    DockBalancer(QMainWindow *window, QObject *owner, std::function<void()> balance)
        : QObject(owner)
        , window(window)
        , balance(std::move(balance))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == window && e->type() == QEvent::Resize && !pending) {
            pending = true;
            QTimer::singleShot(0, this, [this] {
                pending = false;
                balance();
            });
        }
        return QObject::eventFilter(o, e);
    }

private:
    QMainWindow *window;
    std::function<void()> balance;
    bool pending = false;
};

} // namespace

DockLayout::DockLayout(const Widgets &widgets)
    : QObject(widgets.window)
    , w(widgets)
{
}

void DockLayout::changeControls(const std::function<void()> &change)
{
    change();
    balance();
}

void DockLayout::balance()
{
    balanceDockColumns(w.window);
    // A column squeezed below its contents comes back to its width, and a
    // column the object dock gave height shares it out, only once the
    // layout ran: one more pass then.
    if (fitColumnWidths())
        QTimer::singleShot(0, this, [this] {
            fitColumnWidths();
            balanceDockColumns(w.window);
        });
}

bool DockLayout::fitColumnWidths()
{
    QMainWindow *window = w.window;
    QWidget *plan = window->centralWidget();
    if (!window->isVisible() || !plan)
        return false;
    struct Column {
        Qt::DockWidgetArea area;
        QList<QDockWidget *> docks;
        int width = 0;
        int least = 0; // what its docks' contents need
        int target = 0;
    };
    QVector<Column> columns;
    int planWidth = plan->width();
    for (Qt::DockWidgetArea area : {Qt::LeftDockWidgetArea, Qt::RightDockWidgetArea}) {
        Column c;
        c.area = area;
        for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
            if (dock->isHidden() || dock->isFloating() || window->dockWidgetArea(dock) != area)
                continue;
            c.docks << dock;
            c.width = qMax(c.width, dock->width());
            int least = formWidth.value(dock, dock->minimumWidth());
            if (auto *scroll = dynamic_cast<DockScroller *>(dock->widget()))
                least = qMax(least, scroll->naturalWidth() + dock->width() - scroll->width());
            c.least = qMax(c.least, least);
        }
        if (c.docks.isEmpty())
            continue;
        // A width that changed without this layout's hand and is more than
        // the contents need is the user's choice (a dragged separator);
        // one forced by wider contents is not, so that the column goes back
        // once they narrow again.
        if (!wanted.contains(area) || (c.width != given.value(area) && c.width > c.least))
            wanted.insert(area, c.width);
        c.target = qMax(wanted.value(area), c.least);
        planWidth += c.width - c.target;
        columns << c;
    }
    // Where the plan would be narrower than the user needs to watch it, the
    // columns give way, down to kNarrowestColumn, and their contents scroll.
    int lacking = kPlanSize.width() - planWidth;
    int canGive = 0;
    for (const Column &c : qAsConst(columns))
        canGive += qMax(0, c.target - kNarrowestColumn);
    if (lacking > 0 && canGive > 0) {
        lacking = qMin(lacking, canGive);
        for (Column &c : columns)
            c.target -= int(qint64(lacking) * qMax(0, c.target - kNarrowestColumn) / canGive);
    }
    for (const Column &c : qAsConst(columns)) {
        for (QDockWidget *dock : c.docks) {
            if (!formWidth.contains(dock))
                formWidth.insert(dock, dock->minimumWidth());
            const int form = formWidth.value(dock);
            dock->setMinimumWidth(qMin(form, c.target));
            if (auto *scroll = dynamic_cast<DockScroller *>(dock->widget()))
                scroll->setNarrowest(c.target < c.least ? c.target - (dock->width() - scroll->width()) : -1);
        }
        given.insert(c.area, c.target);
    }
    // The new least widths reach the window's layout before the resize.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    bool resized = false;
    for (const Column &c : qAsConst(columns))
        if (c.target != c.width) {
            window->resizeDocks({c.docks.first()}, {c.target}, Qt::Horizontal);
            resized = true;
        }
    // The object dock gives up rows (down to its least) before the plan's
    // height goes below what the user needs, or a side column above it below
    // what its docks need.
    QDockWidget *objects = w.objectDock;
    if (objects && !objects->isHidden() && !objects->isFloating()
        && objects->height() > objects->minimumHeight()) {
        const int short_ = shortAbove(window, objects);
        if (short_ > 0) {
            window->resizeDocks({objects}, {qMax(objects->minimumHeight(), objects->height() - short_)},
                                Qt::Vertical);
            resized = true;
        }
    }
    return resized;
}

void DockLayout::fit()
{
    // The right column reaches down to the status bar: its controls need the
    // height more than the object table, which gets the width to its left.
    QMainWindow *window = w.window;
    window->setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    // The left column shares its height with the object table: the buttons
    // of its two docks sit beside their sensor tabs instead of a row of
    // their own.
    const auto besideTabs = [](QTabWidget *tabs, QWidget *first, QWidget *second) {
        auto *corner = new QWidget(tabs);
        auto *row = new QHBoxLayout(corner);
        row->setContentsMargins(0, 0, 0, 2);
        row->addWidget(first);
        row->addWidget(second);
        tabs->setCornerWidget(corner, Qt::TopRightCorner);
    };
    for (const TabButtons &buttons : qAsConst(w.tabButtons))
        besideTabs(buttons.tabs, buttons.first, buttons.second);
    for (QTableView *table : qAsConst(w.objectTables))
        new ColumnSpreader(table, w.objectSamples);
    new DockBalancer(window, this, [this] { balance(); });
    // Stacked at their full heights the docks of one column are taller than
    // a laptop screen: each dock's contents scroll instead, and a dock may
    // be made as short as its title and a few lines.
    const int shortestDock = 110;
    for (QDockWidget *dock : window->findChildren<QDockWidget *>()) {
        QWidget *contents = dock->widget();
        // A dock's title already sets it apart above: a few pixels of margin
        // above and below its contents leave the height to its lists.
        if (QLayout *layout = contents ? contents->layout() : nullptr) {
            const QMargins m = layout->contentsMargins();
            layout->setContentsMargins(m.left(), qMin(m.top(), 3), m.right(), qMin(m.bottom(), 3));
        }
        if (!contents || qobject_cast<QScrollArea *>(contents) || dock == w.objectDock)
            continue;
        auto *scroll = new DockScroller(dock);
        scroll->setObjectName(dock->objectName() + QStringLiteral("_scroll"));
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(contents);
        dock->setWidget(scroll);
        for (const RowWrap &wrap : qAsConst(w.rowWraps))
            if (wrap.lead && contents->isAncestorOf(wrap.lead))
                new RowWrapper(scroll, wrap);
        // Tables show their header and a few rows however short the dock.
        for (QTableView *table : contents->findChildren<QTableView *>())
            table->setMinimumHeight(tableHeight(table, 3));
        // So do lists: three lines of text, as a line of the list is high.
        for (QListView *list : contents->findChildren<QListView *>())
            list->setMinimumHeight(3 * textLineHeight(list) + 2 * list->frameWidth());
        int designed = dock->minimumHeight();
        if (window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea)
            designed = qMax(designed, contents->minimumSizeHint().height() + dock->style()->pixelMetric(QStyle::PM_TitleBarHeight));
        dock->setMinimumHeight(qMin(designed, shortestDock));
        // The bottom dock starts at its designed height and leaves the rest
        // of a short screen to the site plan and the dock columns.
        if (window->dockWidgetArea(dock) == Qt::BottomDockWidgetArea)
            window->resizeDocks({dock}, {designed}, Qt::Vertical);
    }
    fitObjectDock();
    balance();
}

void DockLayout::fitObjectDock()
{
    // The object tables scroll by themselves, both ways: no scroll area
    // around them (it would add a second vertical bar and push the tables'
    // horizontal bar out of sight below the dock). The dock starts tall
    // enough for eight rows and may be made as short as three.
    if (!w.objectDock || w.objectTables.isEmpty())
        return;
    QTableView *first = w.objectTables.first();
    for (QTableView *table : qAsConst(w.objectTables)) {
        // The horizontal bar stays, so that the rows in view do not change
        // when a dock column beside widens the table's neighbours.
        table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        table->setMinimumHeight(tableHeight(first, 3));
    }
    QDockWidget *dock = w.objectDock;
    QWidget *contents = dock->widget();
    if (contents->layout())
        contents->layout()->invalidate();
    const int least = contents->minimumSizeHint().height() + dock->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    const int designed = least + tableHeight(first, kObjectRowsShown) - tableHeight(first, 3);
    dock->setMinimumHeight(least);
    w.window->resizeDocks({dock}, {designed}, Qt::Vertical);
    new StartHeight(w.window, dock, first, kObjectRowsShown);
}
