#include "eventlinedelegate.h"

#include "drawingpath.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

#include <limits>

EventLineDelegate::EventLineDelegate(QAbstractItemView *list, Sizes sizes)
    : QStyledItemDelegate(list)
    , sizes_(sizes)
    , glyphs_(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;.:_-+ "))
{
    if (list && list->model())
        connect(list->model(), &QAbstractItemModel::modelReset, this,
                &EventLineDelegate::restartWidth);
}

int EventLineDelegate::lengthReaching(const QString &text, const QFont &font, qreal reach) const
{
    qreal x = 0;
    int length = text.size();
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        // Beyond Latin-1 the advances do not add up; a character the font
        // lacks comes from another font, whose ascent and descent the whole
        // line takes, wherever in the line it stands.
        if (u >= 256 || !glyphs_.inFont(u, font))
            return text.size();
        x += advance(u, font);
        if (u == ';' && x >= reach && length == text.size())
            length = i + 1;
    }
    return length;
}

const EventLineDelegate::Laid &EventLineDelegate::laidOut(const QString &text, const QFont &font,
                                                          qreal reach, int lineWidth) const
{
    Laid *l = laid_.object(text);
    if (l && l->font == font && l->lineWidth == lineWidth && l->whole)
        return *l;
    const int length = lengthReaching(text, font, reach);
    if (!l || l->font != font || l->lineWidth != lineWidth || l->length < length) {
        l = new Laid;
        // As the style lays out an item's text: one line, no wrapping, left
        // to right, as wide as the row less its margins.
        l->layout.setText(length == text.size() ? text : text.left(length));
        l->layout.setFont(font);
        QTextOption option;
        option.setWrapMode(QTextOption::ManualWrap);
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        l->layout.setTextOption(option);
        l->layout.setCacheEnabled(true);
        l->layout.beginLayout();
        QTextLine line = l->layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(lineWidth);
            line.setPosition(QPointF(0, 0));
            l->height = line.height();
        }
        l->layout.endLayout();
        l->font = font;
        l->lineWidth = lineWidth;
        l->length = length;
        l->whole = length == text.size();
        laid_.insert(text, l);
    }
    return *l;
}

int EventLineDelegate::textWidth(const QString &text, const QFont &font) const
{
    return glyphs_.textWidth(text, font);
}

bool EventLineDelegate::widensRows(const QStringList &lines, const QWidget *view) const
{
    if (!view)
        return true;
    QStyle *style = view->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    for (const QString &line : lines) {
        if (textWidth(line, view->font()) + 2 * margin > widest_)
            return true;
    }
    return false;
}

bool EventLineDelegate::standardRows(const QStringList &lines, const QFont &font) const
{
    for (const QString &line : lines) {
        for (const QChar c : line) {
            if (c.unicode() >= 256 || !glyphs_.inFont(c.unicode(), font))
                return false;
        }
    }
    return true;
}

QSize EventLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant display = index.data(Qt::DisplayRole);
    if (drawing::stockDrawing() || sizes_ == Sizes::Standard || display.type() != QVariant::String
        || index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (rowFont_ != option.font) {
        rowFont_ = option.font;
        rowHeight_ = -1;
        widest_ = 0;
    }
    const QString text = display.toString();
    // A line drawn in the list's font alone is one standard row high; one
    // that takes glyphs from other fonts (other scripts) may be higher, as
    // high as the standard delegate makes its row.
    bool ownFont = true;
    for (const QChar c : text) {
        if (c.unicode() >= 256 || !glyphs_.inFont(c.unicode(), option.font)) {
            ownFont = false;
            break;
        }
    }
    int height;
    if (!ownFont) {
        height = QStyledItemDelegate::sizeHint(option, index).height();
    } else {
        if (rowHeight_ < 0)
            rowHeight_ = QStyledItemDelegate::sizeHint(option, index).height();
        height = rowHeight_;
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    widest_ = qMax(widest_, textWidth(text, option.font) + 2 * margin);
    return QSize(widest_, height);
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
    if (!textOnly || drawing::stockDrawing()
        || (option.state & (QStyle::State_Selected | QStyle::State_HasFocus))
        || option.displayAlignment != plainAlignment || option.direction != Qt::LeftToRight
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
    if (text.contains(QLatin1Char('\n'))) {
        QStyledItemDelegate::paint(painter, option, index);  // more than one line
        return;
    }
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (sizes_ == Sizes::Standard) {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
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
    if (const auto *area = qobject_cast<const QAbstractScrollArea *>(widget))
        reach = area->viewport()->width() - (r.left() + margin)
                + 4 * advance('W', opt.font);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setClipRect(r);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, QPalette::Text));
    const qreal lineHeight = glyphs_.lineHeight(opt.font);
    const QPointF topLeft(r.left() + margin, PlainTextGlyphs::lineTop(r, lineHeight));
    const int length = lengthReaching(text, opt.font, reach);
    if (lineHeight < 0 || !glyphs_.draw(painter, topLeft, text.constData(), length, opt.font)) {
        // Laid out and placed as the style places an item's text, so that
        // a line whose glyphs come from several fonts (a taller one for
        // some script) stands where the standard delegate puts it.
        const Laid &laid = laidOut(text, opt.font, reach, r.width() - 2 * margin);
        laid.layout.draw(painter, QPointF(r.left() + margin, PlainTextGlyphs::lineTop(r, laid.height)));
    }
    painter->restore();
}
