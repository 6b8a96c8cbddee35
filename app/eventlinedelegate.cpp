/*
 * Paints a row by the cheapest route that fits: anything but plain text goes to the standard
 * delegate, other rows get the style's panel and then ready glyphs, with a cached laid-out text as
 * the fallback. Both routes cut a long line through lengthReaching, so they stop at the same
 * character. Sizing is a separate path: sizeHint raises widest_, a model reset or a font change
 * clears it, and widensRows compares new lines with it.
 */
#include "eventlinedelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <limits>

EventLineDelegate::EventLineDelegate(QAbstractItemView *list, Sizes sizes)
    : QStyledItemDelegate(list)
    , sizes_(sizes)
    , glyphs_(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;.:_-+ "))
{
    // Without a list or a model nothing is connected, and the width then restarts only on a font
    // change or a direct restartWidth call.
    if (list && list->model())
        connect(list->model(), &QAbstractItemModel::modelReset, this,
                &EventLineDelegate::restartWidth);
}

// Sums advances until a ';' ends at or past `reach`. With advances of 10, "AB;CD;EF" and a reach
// of 25 give 3 (the first ';' ends at 30), a reach of 35 gives 6, and a reach of 65 gives all 8.
int EventLineDelegate::lengthReaching(const QString &text, const QFont &font, qreal reach) const
{
    qreal x = 0;
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        if (u >= 256)
            return text.size();  // beyond Latin-1 the advances do not add up
        x += advance(u, font);
        if (u == ';' && x >= reach)
            return i + 1;
    }
    return text.size();
}

// The cache is keyed by text alone, so a change of font replaces the entry. The cache owns the
// result: use the reference before the next call, which may evict it.
const QStaticText &EventLineDelegate::laidOut(const QString &text, const QFont &font,
                                              qreal reach) const
{
    Laid *l = laid_.object(text);
    if (l && l->font == font && l->whole)
        return l->text;
    const int length = lengthReaching(text, font, reach);
    // A longer kept start serves a shorter reach: 40 characters kept are reused when 25 are
    // needed, but replaced when 60 are.
    if (!l || l->font != font || l->length < length) {
        l = new Laid;
        l->text.setText(length == text.size() ? text : text.left(length));
        // Keeps text that looks like markup from being read as rich text.
        l->text.setTextFormat(Qt::PlainText);
        l->text.setPerformanceHint(QStaticText::AggressiveCaching);
        l->text.prepare(QTransform(), font);
        l->font = font;
        l->length = length;
        l->whole = length == text.size();
        // The cache takes ownership here and deletes the entry this text had before.
        laid_.insert(text, l);
    }
    return l->text;
}

int EventLineDelegate::textWidth(const QString &text, const QFont &font) const
{
    return glyphs_.textWidth(text, font);
}

bool EventLineDelegate::widensRows(const QStringList &lines, const QWidget *view) const
{
    // With no view there is no style or font to measure by, so the answer errs towards laying the
    // rows out again.
    if (!view)
        return true;
    QStyle *style = view->style();
    // Must stay the same margin as in sizeHint, or the comparison drifts. With a margin of 3 and
    // widest_ at 300, a text 294 wide still fits and one 295 wide does not.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (const QString &line : lines) {
        if (textWidth(line, view->font()) + 2 * margin > widest_)
            return true;
    }
    return false;
}

QSize EventLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant display = index.data(Qt::DisplayRole);
    if (sizes_ == Sizes::Standard || display.type() != QVariant::String
        || index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // A negative height means not measured yet. The standard delegate is asked once per font, and
    // widths summed in the old font are dropped with it.
    if (rowHeight_ < 0 || rowFont_ != option.font) {
        rowHeight_ = QStyledItemDelegate::sizeHint(option, index).height();
        rowFont_ = option.font;
        widest_ = 0;
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // Rows measured at 120, 300 and 200 in turn return 120, 300 and 300.
    widest_ = qMax(widest_, textWidth(display.toString(), option.font) + 2 * margin);
    return QSize(widest_, rowHeight_);
}

void EventLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QVariant display = index.data(Qt::DisplayRole);
    bool textOnly = false;
    switch (display.userType()) {
    case QMetaType::QString:
        textOnly = true;
        break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Float: case QMetaType::Double:
        textOnly = sizes_ == Sizes::Standard;  // figures in the counting tables
        break;
    default:
        break;
    }
    constexpr Qt::Alignment plainAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // This path skips the standard delegate's reading of the item's roles, so an item that sets
    // one of these must not pass here.
    if (!textOnly || (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))
        || option.displayAlignment != plainAlignment
        || index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid()
        || index.data(Qt::FontRole).isValid() || index.data(Qt::ForegroundRole).isValid()
        || index.data(Qt::BackgroundRole).isValid() || index.data(Qt::TextAlignmentRole).isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The text the standard delegate shows: figures in the view's locale.
    const QString text = display.userType() == QMetaType::QString
                             ? display.toString()
                             : displayText(display, option.locale);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (sizes_ == Sizes::Standard) {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        // Message lists skip this test: their long lines are clipped and scrolled, not elided.
        if (textWidth(text, option.font) > option.rect.width() - 2 * margin) {
            QStyledItemDelegate::paint(painter, option, index);  // elided
            return;
        }
    }

    QStyleOptionViewItem opt = option;
    opt.text = text;
    opt.features |= QStyleOptionViewItem::HasDisplay;
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    // With neither decoration nor check box the style gives the text the
    // whole row; asking it would lay the text out once more on every paint.
    const QRect r = option.rect;
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // How far the text must reach to fill the visible part of the row: to
    // the list's right edge, with a margin of a few characters for the
    // kerning the summed advances leave out.
    qreal reach = std::numeric_limits<qreal>::max();
    // Scrolling right makes r.left() negative and so lengthens the reach: a viewport 400 wide, a
    // left of -100 and a margin of 3 give 497 plus four 'W's. Outside a scroll area the reach
    // stays at the maximum and the line is drawn whole.
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget))
        reach = area->viewport()->width() - (r.left() + margin)
                + 4 * advance('W', opt.font);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->save();
    // The cut falls at a separator past the edge, so the text can overrun the row's rectangle.
    painter->setClipRect(r);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, QPalette::Text));
    const qreal lineHeight = glyphs_.lineHeight(opt.font);
    // A row on its view's plain base (the style draws nothing under an
    // unselected row without a brush of its own) lets the glyphs be copied.
    QColor base;
    // `base` is passed on only when `plain` is true, that is, after plainBase has accepted the
    // widget.
    const bool plain = opt.backgroundBrush.style() == Qt::NoBrush
                       && !(opt.features & QStyleOptionViewItem::Alternate)
                       && PlainTextGlyphs::plainBase(widget, &base);
    const QPointF topLeft(r.left() + margin, r.top() + (r.height() - lineHeight) / 2.0);
    const int length = lengthReaching(text, opt.font, reach);
    // A negative line height rules the glyph route out before `topLeft`, computed from it, is
    // used; a false from draw leads to the laid-out text as well.
    if (lineHeight < 0
        || !(plain ? glyphs_.draw(painter, topLeft, text.constData(), length, opt.font, base)
                   : glyphs_.draw(painter, topLeft, text.constData(), length, opt.font))) {
        const QStaticText &laid = laidOut(text, opt.font, reach);
        // Centred by the laid-out text's own height, which can differ from lineHeight.
        const qreal y = r.top() + (r.height() - laid.size().height()) / 2.0;
        painter->drawStaticText(QPointF(r.left() + margin, y), laid);
    }
    painter->restore();
}
