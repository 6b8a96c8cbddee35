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

#include <QImage>
#include <QObject>
#include <QVector>
#include <QRect>
#include <QStringList>

class QListWidget;
class QPaintEvent;
class QScrollBar;
class QStyle;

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
    // What the list's vertical scroll bar looks like: everything its drawing
    // depends on while it is neither hovered, pressed nor focused.
    struct BarLook {
        QSize size;
        int minimum = 0, maximum = 0, position = 0, value = 0, pageStep = 0, singleStep = 0;
        int flags = 0;
        qint64 palette = 0;
        const QStyle *style = nullptr;
        qreal ratio = 1;
        bool operator==(const BarLook &o) const
        {
            return size == o.size && minimum == o.minimum && maximum == o.maximum
                   && position == o.position && value == o.value && pageStep == o.pageStep
                   && singleStep == o.singleStep && flags == o.flags && palette == o.palette
                   && style == o.style && ratio == o.ratio;
        }
    };
    struct BarCopy {
        BarLook look;
        QImage image;
    };
    static BarLook barLook(const QScrollBar *bar);
    // The bar's range changes with the list's row count on nearly every
    // batch of lines, and drawing it again is costly: a look it had before
    // is copied to the screen from an image of it, where drawing it covers
    // every pixel of its own (true when drawn on screen from a copy).
    bool paintBarFromCopy(QScrollBar *bar, QPaintEvent *event);
    void copyBar(const BarLook &look);
    QVector<BarCopy> barCopies_;
    bool drawingBar_ = false;

    explicit EventListFollower(QListWidget *list);
    // While it lives, the holders of the list's two scroll bars take no
    // repaints; a holder that moved, or was shown or hidden, repaints the
    // whole list when it goes.
    class QuietScrollBarHolders
    {
    public:
        explicit QuietScrollBarHolders(QListWidget *list);
        ~QuietScrollBarHolders();
        QuietScrollBarHolders(const QuietScrollBarHolders &) = delete;
        QuietScrollBarHolders &operator=(const QuietScrollBarHolders &) = delete;

    private:
        QListWidget *list_ = nullptr;
        QWidget *holders_[2] = {nullptr, nullptr};
        QRect was_[2];
        bool hidden_[2] = {false, false};
    };
    // The list's vertical range changed: its scroll bars are laid out when
    // that shows or hides the vertical one (or when that cannot be told).
    void verticalRangeChanged();
    // True when moving a row's pixels shows what drawing it again would.
    static bool movesRowPixels(const QListWidget *list);
    // Makes the viewport ignore repaints (true) or take them again (false),
    // without repainting it.
    static void quietViewport(QListWidget *list, bool quiet);
    // After the rows were laid out again: the pixels of the `stay` lines that
    // stayed are moved to where they stand now (the newest of them stood at
    // `lastStayedAt` in a viewport of `viewportWas`), and only what lies
    // below them is repainted.
    static void moveRows(QListWidget *list, const QRect &lastStayedAt, int stay,
                         const QSize &viewportWas);
    QListWidget *list_;
    bool pending_ = false;
};
