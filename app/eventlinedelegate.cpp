#include "eventlinedelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>
#include <limits>

EventLineDelegate::EventLineDelegate(QAbstractItemView *list)
    : QStyledItemDelegate(list)
{
    if (list && list->model())
        connect(list->model(), &QAbstractItemModel::modelReset, this,
                &EventLineDelegate::restartWidth);
}

qreal EventLineDelegate::advance(ushort u, const QFont &font) const
{
    if (advances_.isEmpty() || advanceFont_ != font) {
        advances_.fill(-1.0, 256);
        advanceFont_ = font;
    }
    qreal &a = advances_[u];
    if (a < 0)
        a = QFontMetricsF(font).horizontalAdvance(QChar(u));
    return a;
}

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

const QStaticText &EventLineDelegate::laidOut(const QString &text, const QFont &font,
                                              qreal reach) const
{
    Laid *l = laid_.object(text);
    if (l && l->font == font && l->whole)
        return l->text;
    const int length = lengthReaching(text, font, reach);
    if (!l || l->font != font || l->length < length) {
        l = new Laid;
        l->text.setText(length == text.size() ? text : text.left(length));
        l->text.setTextFormat(Qt::PlainText);
        l->text.setPerformanceHint(QStaticText::AggressiveCaching);
        l->text.prepare(QTransform(), font);
        l->font = font;
        l->length = length;
        l->whole = length == text.size();
        laid_.insert(text, l);
    }
    return l->text;
}

int EventLineDelegate::textWidth(const QString &text, const QFont &font) const
{
    qreal width = 0;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 256) {
            // Beyond Latin-1 (other scripts, marks, surrogate pairs) a
            // character's advance alone can be wrong: lay the line out.
            width = QFontMetricsF(font).horizontalAdvance(text);
            break;
        }
        width += advance(u, font);
    }
    return int(std::ceil(width)) + 1;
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

QSize EventLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QVariant display = index.data(Qt::DisplayRole);
    if (display.type() != QVariant::String || index.data(Qt::DecorationRole).isValid()
        || index.data(Qt::CheckStateRole).isValid())
        return QStyledItemDelegate::sizeHint(option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    if (rowHeight_ < 0 || rowFont_ != option.font) {
        rowHeight_ = QStyledItemDelegate::sizeHint(option, index).height();
        rowFont_ = option.font;
        widest_ = 0;
    }
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    widest_ = qMax(widest_, textWidth(display.toString(), option.font) + 2 * margin);
    return QSize(widest_, rowHeight_);
}

void EventLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    const QVariant display = index.data(Qt::DisplayRole);
    if ((option.state & QStyle::State_Selected) || index.data(Qt::DecorationRole).isValid()
        || index.data(Qt::CheckStateRole).isValid() || display.type() != QVariant::String) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = display.toString();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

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
    const QStaticText &laid = laidOut(text, opt.font, reach);
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setClipRect(r);
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(group, QPalette::Text));
    const qreal y = r.top() + (r.height() - laid.size().height()) / 2.0;
    painter->drawStaticText(QPointF(r.left() + margin, y), laid);
    painter->restore();
}
