#include "ktl_celldelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTableView>

#include <cstring>

#include "drawingpath.h"
#include "standarttablemodel.h"

QString ktl_cellDelegate::alphabet()
{
    // Digits, signs and the separators of the figures ("3 / 5"); the state
    // names and other words go to the standard delegate.
    return QStringLiteral("0123456789-+.,:/ ");
}

ktl_cellDelegate::ktl_cellDelegate(QTableView *view, const standartTableModel *model)
    : QStyledItemDelegate(view)
    , model_(model)
    , glyphs_(alphabet())
{
}

bool ktl_cellDelegate::knownStyle(const QStyle *style) const
{
    if (style != checkedStyle_.data() || !checkedStyle_) {
        checkedStyle_ = style;
        // Fusion leaves the item to the common style: the background filled
        // with the item's brush, the text laid out in the rect less the focus
        // frame margin on either side, vertically centred. A proxy or a style
        // sheet may change any of that.
        styleKnown_ = style && std::strcmp(style->metaObject()->className(), "QFusionStyle") == 0;
        margin_ = style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, nullptr) + 1 : 0;
    }
    return styleKnown_;
}

void ktl_cellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                             const QModelIndex &index) const
{
    constexpr QStyle::State own =
        QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
    constexpr Qt::Alignment plainAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const QWidget *widget = option.widget;
    const QStyle *style = widget ? widget->style() : QApplication::style();
    QString text;
    QColor color;
    if (drawing::stockDrawing() || index.model() != model_ || (option.state & own)
        || option.displayAlignment != plainAlignment || option.direction != Qt::LeftToRight || !knownStyle(style)
        || !model_->cell(index.row(), index.column(), &text, &color) || !color.isValid()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QRect r = option.rect;
    if (text.isEmpty()) {
        painter->fillRect(r, color);
        return;
    }
    const QFont &font = option.font;
    const qreal lineHeight = glyphs_.lineHeight(font);
    if (lineHeight < 0 || !PlainTextGlyphs::drawsOneToOne(painter)
        || !glyphs_.isPlain(text.constData(), text.size(), font)
        || glyphs_.textWidth(text, font) > r.width() - 2 * margin_) {
        // Other characters, kerned pairs or an elided text.
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    painter->fillRect(r, color);
    const QPointF topLeft(r.left() + margin_, PlainTextGlyphs::lineTop(r, lineHeight));
    // The style clips the item to its rect; a figure well inside it needs
    // no clipping.
    const bool clip = !QRectF(r).contains(glyphs_.inkBox(topLeft, text.constData(), text.size(), font));
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    if (clip) {
        painter->save();
        painter->setClipRect(r);
    }
    const QPen pen = painter->pen();
    painter->setPen(option.palette.color(group, QPalette::Text));
    glyphs_.draw(painter, topLeft, text.constData(), text.size(), font);
    painter->setPen(pen);
    if (clip)
        painter->restore();
}
