#include "eventlinedelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QTextLayout>
#include <QPainter>
#include <QStyle>

#include <cmath>
#include <limits>

EventLineDelegate::EventLineDelegate(QAbstractItemView *list, Sizes sizes)
    : QStyledItemDelegate(list), sizes_(sizes)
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

const EventLineDelegate::PlainGlyphs &EventLineDelegate::plainGlyphs(const QFont &font) const
{
    if (plain_.raw.isValid() && plain_.font == font)
        return plain_;
    plain_ = PlainGlyphs();
    plain_.font = font;
    plain_.raw = QRawFont::fromFont(font);
    plain_.adjusted.fill(false, 128 * 128);
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789;.:_-+ ");
    if (!plain_.raw.isValid())
        return plain_;
    // Every ordered pair of the alphabet once, laid out as one line.
    QString probe;
    probe.reserve(alphabet.size() * alphabet.size() * 2);
    for (const QChar a : alphabet)
        for (const QChar b : alphabet)
            probe.append(a).append(b);
    QTextLayout layout(probe, font);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(std::numeric_limits<int>::max() / 4);
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    const QVector<quint32> own = plain_.raw.glyphIndexesForString(probe);
    if (runs.size() != 1 || runs.first().glyphIndexes() != own
        || runs.first().rawFont() != plain_.raw)
        return plain_;  // substituted or merged glyphs: lay every line out
    const QVector<QPointF> at = runs.first().positions();
    const QVector<QPointF> advances = plain_.raw.advancesForGlyphIndexes(own);
    for (int i = 0; i < own.size(); ++i) {
        const ushort u = probe.at(i).unicode();
        plain_.glyph[u] = own.at(i);
        plain_.plain[u] = true;
        if (at.at(i).y() != at.first().y())
            return plain_;  // glyphs moved off the baseline
        if (i > 0 && at.at(i).x() - at.at(i - 1).x() != advances.at(i - 1).x())
            plain_.adjusted[probe.at(i - 1).unicode() * 128 + u] = true;
    }
    // The advances that place the glyphs are the ones the rows are measured by.
    for (int i = 0; i < own.size(); ++i) {
        if (advances.at(i).x() != advance(probe.at(i).unicode(), font))
            return plain_;
    }
    plain_.usable = true;
    return plain_;
}

bool EventLineDelegate::drawPlain(QPainter *painter, const QPointF &topLeft, const QString &text,
                                  int length, const QFont &font) const
{
    const PlainGlyphs &g = plainGlyphs(font);
    if (!g.usable)
        return false;
    QVector<quint32> glyphs(length);
    QVector<QPointF> positions(length);
    qreal x = 0;
    ushort previous = 0;
    for (int i = 0; i < length; ++i) {
        const ushort u = text.at(i).unicode();
        if (u >= 128 || !g.plain[u] || (i > 0 && g.adjusted[previous * 128 + u]))
            return false;
        glyphs[i] = g.glyph[u];
        positions[i] = QPointF(x, 0);
        x += advance(u, font);
        previous = u;
    }
    QGlyphRun run;
    run.setRawFont(g.raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter->drawGlyphRun(topLeft + QPointF(0, g.raw.ascent()), run);
    return true;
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
    if (sizes_ == Sizes::Standard || display.type() != QVariant::String
        || index.data(Qt::DecorationRole).isValid() || index.data(Qt::CheckStateRole).isValid())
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
    const PlainGlyphs &g = plainGlyphs(opt.font);
    const qreal lineHeight = g.raw.isValid() ? g.raw.ascent() + g.raw.descent() : -1;
    if (lineHeight < 0
        || !drawPlain(painter, QPointF(r.left() + margin, r.top() + (r.height() - lineHeight) / 2.0),
                      text, lengthReaching(text, opt.font, reach), opt.font)) {
        const QStaticText &laid = laidOut(text, opt.font, reach);
        const qreal y = r.top() + (r.height() - laid.size().height()) / 2.0;
        painter->drawStaticText(QPointF(r.left() + margin, y), laid);
    }
    painter->restore();
}
