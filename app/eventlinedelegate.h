#pragma once
// Draws the rows of the event-message lists.
//
// A line stays on show while it moves up its list, so it is drawn again in
// every turn in which lines arrive (up to 11 times), and laying out its text
// is most of what drawing it costs. The laid-out text of the lines on show is
// kept, so each line is laid out once; a row that is selected, or whose item
// carries more than a text, is drawn by the standard delegate.
//
// Thread contract: GUI thread only, like the list it draws.

#include <QCache>
#include <QFont>
#include <QStaticText>
#include <QStyledItemDelegate>

class EventLineDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // The laid-out text's width (the list scrolls sideways to a long line's
    // end) and the standard row height.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Laid {
        QStaticText text;
        QFont font;
    };
    // More than both lists show together; the least recently drawn goes.
    mutable QCache<QString, Laid> laid_{64};
    mutable QFont rowFont_;
    mutable int rowHeight_ = -1;

    // The laid-out text of `text` in `font`, laid out now when not kept.
    const QStaticText &laidOut(const QString &text, const QFont &font) const;
};
