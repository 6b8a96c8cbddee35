#include "objecttable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstring>

#include "drawingpath.h"
#include "plaintextglyphs.h"

namespace objecttable {

namespace {
constexpr int kColumns = 7;
constexpr double kFeetPerMetre = 3.28084;
constexpr double kMphPerMs = 2.236934;
constexpr double kKmhPerMs = 3.6;
} // namespace

QString zoneText(int16_t zone1, int16_t zone2)
{
    QString text;
    if (zone1 >= 0)
        text = QString::number(int(zone1) + 1);
    if (zone2 >= 0) {
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += QString::number(int(zone2) + 1);
    }
    return text;
}

QString className(int32_t classCode)
{
    switch (classCode) {
    case 10:
    case 12:
        return QStringLiteral("PEDESTRIAN/BIKE");
    case 30:
        return QStringLiteral("CAR");
    case 60:
        return QStringLiteral("SMALL TRUCK");
    case 70:
        return QStringLiteral("BIG TRUCK");
    default:
        return QString::number(classCode);
    }
}

bool needsWhiteText(const QColor &c)
{
    const float luminance = 0.2126f * float(c.red()) + 0.7152f * float(c.green())
                            + 0.0722f * float(c.blue());
    return luminance < 50.0f;
}

namespace {
// Shows the cells by cellText. The table is rewritten up to 20 times a
// second: a cell of plain text (figures, class names, zones) over its own
// colour is drawn as one glyph run where the style would lay its text out;
// every other cell (selected, current, edited, elided, other characters or
// kerned pairs, another style, scaled painting) and every cell under stock
// drawing is drawn by the standard delegate.
class CellFormat : public QStyledItemDelegate
{
public:
    explicit CellFormat(QObject *parent)
        : QStyledItemDelegate(parent)
        , glyphs_(QStringLiteral("0123456789-.,/ ABCDEFGHIJKLMNOPQRSTUVWXYZ"))
    {
    }

    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        switch (value.userType()) {
        case QMetaType::Float:
        case QMetaType::Double:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            return cellText(value);
        default:
            return QStyledItemDelegate::displayText(value, locale);
        }
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!drawPlain(painter, option, index))
            QStyledItemDelegate::paint(painter, option, index);
    }

private:
    bool drawPlain(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        constexpr QStyle::State own = QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_Editing;
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        if (drawing::stockDrawing() || (option.state & own) || option.direction != Qt::LeftToRight
            || (option.features & QStyleOptionViewItem::Alternate) || !knownStyle(style)
            || !PlainTextGlyphs::drawsOneToOne(painter))
            return false;
        // What else the standard delegate would take from the model: none
        // of it may be set.
        for (int role : {int(Qt::FontRole), int(Qt::TextAlignmentRole), int(Qt::CheckStateRole),
                         int(Qt::DecorationRole)})
            if (index.data(role).isValid())
                return false;
        const QVariant value = index.data(Qt::DisplayRole);
        const QVariant background = index.data(Qt::BackgroundRole);
        const QVariant foreground = index.data(Qt::ForegroundRole);
        if ((background.isValid() && background.userType() != QMetaType::QColor)
            || (foreground.isValid() && foreground.userType() != QMetaType::QColor))
            return false;
        const QString text = value.isValid() && !value.isNull() ? displayText(value, option.locale) : QString();
        const QRect r = option.rect;
        const QFont &font = option.font;
        qreal lineHeight = 0;
        if (!text.isEmpty()) {
            lineHeight = glyphs_.lineHeight(font);
            if (lineHeight < 0 || !glyphs_.isPlain(text.constData(), text.size(), font)
                || glyphs_.textWidth(text, font) > r.width() - 2 * margin_)
                return false; // other characters, kerned pairs or an elided text
        }
        if (background.isValid())
            painter->fillRect(r, background.value<QColor>());
        if (text.isEmpty())
            return true;
        const QPointF topLeft(r.left() + margin_, PlainTextGlyphs::lineTop(r, lineHeight));
        // The style clips the item to its rect; text well inside needs no clip.
        const bool clip = !QRectF(r).contains(glyphs_.inkBox(topLeft, text.constData(), text.size(), font));
        QColor colour;
        if (foreground.isValid()) {
            colour = foreground.value<QColor>();
        } else {
            const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                               : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                                       : QPalette::Inactive;
            colour = option.palette.color(group, QPalette::Text);
        }
        if (clip) {
            painter->save();
            painter->setClipRect(r);
        }
        const QPen pen = painter->pen();
        painter->setPen(colour);
        glyphs_.draw(painter, topLeft, text.constData(), text.size(), font);
        painter->setPen(pen);
        if (clip)
            painter->restore();
        return true;
    }

    // True when `style` draws item views as Fusion does: the background
    // filled with the item's brush, the text laid out in the rect less the
    // focus frame margin on either side, vertically centred. A proxy or a
    // style sheet may change any of that.
    bool knownStyle(const QStyle *style) const
    {
        if (style != checkedStyle_.data() || !checkedStyle_) {
            checkedStyle_ = style;
            styleKnown_ = style && std::strcmp(style->metaObject()->className(), "QFusionStyle") == 0;
            margin_ = style ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, nullptr) + 1 : 0;
        }
        return styleKnown_;
    }

    mutable PlainTextGlyphs glyphs_;
    mutable QPointer<const QStyle> checkedStyle_;
    mutable bool styleKnown_ = false;
    mutable int margin_ = 0;
};
} // namespace

namespace {
// What fill() last wrote into a model, row by row: an object shown again as
// it was costs no model reads, and a changed one is compared with these
// values instead of the model's. Lives as a child of its model and is
// dropped whenever anyone else changes the model (a sort, a reset, a write
// of their own); the next fill then reads the model again.
class ShownRows : public QObject
{
public:
    struct Row {
        bool known = false;
        VMR6400_Object_t object; // the record the row was written from
        QColor background;
        bool ownColour = false; // the background came from the colour list
        int distanceUnit = 0;
        int velocityUnit = 0;
        QVariant values[kColumns];
        QVariant backgroundValue, textValue;
    };

    explicit ShownRows(QStandardItemModel *model)
        : QObject(model)
        , model_(model)
    {
        setObjectName(QStringLiteral("objecttable::ShownRows"));
        lateTurn_.setSingleShot(true);
        connect(&lateTurn_, &QTimer::timeout, this, &ShownRows::announce);
        const auto forget = [this] {
            if (!selfAnnouncing)
                rows.clear();
        };
        connect(model, &QAbstractItemModel::dataChanged, this, forget);
        connect(model, &QAbstractItemModel::layoutChanged, this, forget);
        connect(model, &QAbstractItemModel::modelReset, this, forget);
        connect(model, &QAbstractItemModel::rowsInserted, this, forget);
        connect(model, &QAbstractItemModel::rowsRemoved, this, forget);
        connect(model, &QAbstractItemModel::rowsMoved, this, forget);
        connect(model, &QAbstractItemModel::columnsInserted, this, forget);
        connect(model, &QAbstractItemModel::columnsRemoved, this, forget);
        connect(model, &QAbstractItemModel::columnsMoved, this, forget);
    }

    static ShownRows *of(QStandardItemModel *model)
    {
        auto *shown = model->findChild<ShownRows *>(QStringLiteral("objecttable::ShownRows"),
                                                    Qt::FindDirectChildrenOnly);
        return shown ? shown : new ShownRows(model);
    }

    // Notes written cells for the next announcement.
    void queue(const QVector<QModelIndex> &cells)
    {
        for (const QModelIndex &index : cells)
            waiting_.append(index.row() * kColumns + index.column());
    }

    // Announces what waits when the table's turn has come (kAnnounceTurnMs);
    // else the next list announces it, or the late turn when none follows.
    void announceWhenDue()
    {
        if (waiting_.isEmpty())
            return;
        if (!lastTurn_.isValid() || lastTurn_.elapsed() >= kAnnounceTurnMs) {
            announce();
            return;
        }
        if (!lateTurn_.isActive())
            lateTurn_.start(int(std::max<qint64>(1, kLateAnnounceMs - lastTurn_.elapsed())));
    }

    void announce()
    {
        lateTurn_.stop();
        lastTurn_.start();
        // A cell written by several lists since the last turn is announced once.
        QVector<int> cells = std::move(waiting_);
        waiting_.clear();
        std::sort(cells.begin(), cells.end());
        cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
        selfAnnouncing = true;
        for (const int key : qAsConst(cells)) {
            const QModelIndex index = model_->index(key / kColumns, key % kColumns);
            if (index.isValid()) // rows dropped since by someone else are gone
                emit model_->dataChanged(index, index, {});
        }
        selfAnnouncing = false;
    }

    QVector<Row> rows;
    bool selfAnnouncing = false; // fill() announces its own writes

private:
    QStandardItemModel *model_;
    QVector<int> waiting_; // cells to announce, by row * kColumns + column
    QElapsedTimer lastTurn_;
    QTimer lateTurn_;
};
} // namespace

QString cellText(const QVariant &value)
{
    const int type = value.userType();
    if (type == QMetaType::Float || type == QMetaType::Double)
        return QString::number(value.toDouble(), 'f', kDecimals);
    // Whole numbers plain, without group separators ("4000000").
    return value.toString();
}

void useCellFormat(QAbstractItemView *view)
{
    view->setItemDelegate(new CellFormat(view));
}

void fill(QStandardItemModel *model, QAbstractItemView *view, const VMR6400_ObjectList_t &list,
          const QList<QColor> &colors, int distanceUnit, int velocityUnit)
{
    const bool viewBlocked = view ? view->blockSignals(true) : false;
    const bool modelBlocked = model->blockSignals(true);

    // Live lists mostly move the same objects: ids, types, zones and colours
    // stay while positions and speeds change. Only cells whose value changes
    // are written and announced, each on its own: a view repaints just that
    // cell for a one-cell change, but its whole visible area for any range.
    ShownRows *shown = ShownRows::of(model);
    if (shown->rows.size() != model->rowCount())
        shown->rows = QVector<ShownRows::Row>(model->rowCount());
    QVector<QModelIndex> changed;
    // Writes `value` unless the cell holds it: `held` is what this function
    // wrote there last, or null when the model has to be asked.
    const auto put = [&](int row, int column, const QVariant &value, int role, const QVariant *held) {
        if (held && *held == value)
            return; // no index needed to know that
        const QModelIndex index = model->index(row, column);
        if (!held && model->data(index, role) == value)
            return;
        model->setData(index, value, role);
        if (changed.isEmpty() || changed.constLast() != index)
            changed.append(index);
    };

    const int count = qMin<int>(list.header.count, VMR6400_MAX_OBJECTS);
    const int rows = qMin(count, model->rowCount());
    const double lengthFactor = distanceUnit == 2 ? kFeetPerMetre : 1.0;
    const double speedFactor = velocityUnit == 3 ? kMphPerMs : kKmhPerMs;
    for (int i = 0; i < rows; ++i) {
        const VMR6400_Object_t &o = list.objects[i];
        const bool ownColour = i < colors.size();
        const QColor background = ownColour ? colors.at(i) : QColor(Qt::transparent);
        ShownRows::Row &last = shown->rows[i];
        if (last.known && last.ownColour == ownColour && last.background == background
            && last.distanceUnit == distanceUnit
            && last.velocityUnit == velocityUnit && std::memcmp(&last.object, &o, sizeof o) == 0)
            continue; // the same record in the same colour: the row shows it already
        const QColor text = needsWhiteText(background) && ownColour ? Qt::white : Qt::black;
        const QVariant values[kColumns] = {
            uint(o.id),
            o.quality,
            distanceUnit == 2 ? double(o.x) * lengthFactor : double(o.x),
            distanceUnit == 2 ? double(o.y) * lengthFactor : double(o.y),
            className(o.objectType),
            double(o.speed) * speedFactor,
            zoneText(o.zone1, o.zone2),
        };
        const QVariant backgroundValue = background, textValue = text;
        // A moving object changes a position or two; its colours mostly stay,
        // and are then compared once for the row, not once per cell.
        const bool coloursShown = last.known && last.backgroundValue == backgroundValue && last.textValue == textValue;
        for (int c = 0; c < kColumns; ++c) {
            put(i, c, values[c], Qt::EditRole, last.known ? &last.values[c] : nullptr);
            if (coloursShown)
                continue;
            put(i, c, backgroundValue, Qt::BackgroundRole, last.known ? &last.backgroundValue : nullptr);
            put(i, c, textValue, Qt::ForegroundRole, last.known ? &last.textValue : nullptr);
        }
        last.known = true;
        std::memcpy(&last.object, &o, sizeof o);
        last.background = background;
        last.ownColour = ownColour;
        last.distanceUnit = distanceUnit;
        last.velocityUnit = velocityUnit;
        for (int c = 0; c < kColumns; ++c)
            last.values[c] = values[c];
        last.backgroundValue = backgroundValue;
        last.textValue = textValue;
    }

    // Blank what a longer earlier list left, up to the first blank row.
    const QVariant blank = QString(), transparent = QColor(Qt::transparent);
    for (int row = rows; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 0), Qt::DisplayRole).toString().isEmpty())
            break;
        shown->rows[row].known = false;
        for (int c = 0; c < kColumns; ++c) {
            put(row, c, blank, Qt::EditRole, nullptr);
            put(row, c, transparent, Qt::BackgroundRole, nullptr);
        }
    }

    if (view)
        view->blockSignals(viewBlocked);
    model->blockSignals(modelBlocked);
    shown->queue(changed);
    shown->announceWhenDue();
}

} // namespace objecttable
