#include "objecttable.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "drawingpath.h"
#include "plaintextglyphs.h"

namespace objecttable {

namespace {
constexpr int kColumns = ObjectTableModel::kColumns;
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

namespace {
// The figures of the table (identity, quality, positions, speed).
bool isNumber(const QVariant &v)
{
    switch (v.userType()) {
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}
} // namespace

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
        return isNumber(value) ? cellText(value) : QStyledItemDelegate::displayText(value, locale);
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

} // namespace objecttable

ObjectTableModel::ObjectTableModel(int rows, QObject *parent)
    : QAbstractTableModel(parent)
    , rows_(rows)
    , taken_(rows)
    , shown_(rows * kColumns)
{
    lateTurn_.setSingleShot(true);
    connect(&lateTurn_, &QTimer::timeout, this, &ObjectTableModel::announce);
}

void ObjectTableModel::setHeaderLabels(const QStringList &labels)
{
    labels_ = labels;
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

int ObjectTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int ObjectTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

QVariant ObjectTableModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Cell &cell = shown_.at(index.row() * kColumns + index.column());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return cell.value;
    case Qt::BackgroundRole:
        return cell.background;
    case Qt::ForegroundRole:
        return cell.foreground;
    default:
        return {};
    }
}

QVariant ObjectTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < labels_.size())
        return labels_.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ObjectTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

void ObjectTableModel::put(int row, int column, const Cell &cell)
{
    Cell &held = taken_[row].cells[column];
    if (held == cell)
        return;
    held = cell;
    waiting_.append(row * kColumns + column);
}

void ObjectTableModel::fill(const VMR6400_ObjectList_t &list, const QList<QColor> &colors, int distanceUnit,
                            int velocityUnit)
{
    ++listsGiven_;
    const int count = qMin<int>(list.header.count, VMR6400_MAX_OBJECTS);
    if (!lastTurn_.isValid() || lastTurn_.elapsed() >= objecttable::kAnnounceTurnMs) {
        // The turn has come: this list is the newest, whatever was held.
        held_.valid = false;
        held_.colors.clear();
        lateTurn_.stop();
        take(list.objects, count, colors, distanceUnit, velocityUnit);
        showWaiting();
        return;
    }
    // Within the turn: only the rows the table has are kept, in a buffer
    // that lives as long as the model.
    const int rows = qMin(count, rows_);
    held_.objects.resize(rows);
    if (rows > 0)
        std::memcpy(held_.objects.data(), list.objects, size_t(rows) * sizeof(VMR6400_Object_t));
    held_.count = rows;
    held_.colors = colors;
    held_.distanceUnit = distanceUnit;
    held_.velocityUnit = velocityUnit;
    held_.valid = true;
    if (!lateTurn_.isActive())
        lateTurn_.start(objecttable::kAnnounceTurnMs);
}

void ObjectTableModel::take(const VMR6400_Object_t *objects, int count, const QList<QColor> &colors,
                            int distanceUnit, int velocityUnit)
{
    ++listsTaken_;
    // Live lists mostly move the same objects: ids, types, zones and colours
    // stay while positions and speeds change, so only changed cells wait.
    const int rows = qMin(count, rows_);
    const double lengthFactor = distanceUnit == 2 ? objecttable::kFeetPerMetre : 1.0;
    const double speedFactor = velocityUnit == 3 ? objecttable::kMphPerMs : objecttable::kKmhPerMs;
    for (int i = 0; i < rows; ++i) {
        const VMR6400_Object_t &o = objects[i];
        const bool ownColour = i < colors.size();
        const QColor background = ownColour ? colors.at(i) : QColor(Qt::transparent);
        Row &last = taken_[i];
        const bool sameLook = last.known && last.ownColour == ownColour && last.background == background
            && last.distanceUnit == distanceUnit && last.velocityUnit == velocityUnit;
        if (sameLook && std::memcmp(&last.object, &o, sizeof o) == 0)
            continue; // the same record in the same colour: the row holds it already
        // In the same colour and units, a cell whose fields hold the same
        // bits as before holds the same value: only the others are made and
        // compared (a moving object changes its position and speed alone).
        const VMR6400_Object_t &was = last.object;
        // By value: the records are packed, so their fields may sit unaligned.
        auto same = [](auto a, auto b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        const bool redo[kColumns] = {
            !sameLook || !same(o.id, was.id),
            !sameLook || !same(o.quality, was.quality),
            !sameLook || !same(o.x, was.x),
            !sameLook || !same(o.y, was.y),
            !sameLook || !same(o.objectType, was.objectType),
            !sameLook || !same(o.speed, was.speed),
            !sameLook || !same(o.zone1, was.zone1) || !same(o.zone2, was.zone2),
        };
        const QColor text = objecttable::needsWhiteText(background) && ownColour ? Qt::white : Qt::black;
        const QVariant backgroundValue = background, textValue = text;
        for (int c = 0; c < kColumns; ++c) {
            if (!redo[c])
                continue;
            QVariant value;
            switch (c) {
            case 0: value = uint(o.id); break;
            case 1: value = o.quality; break;
            case 2: value = distanceUnit == 2 ? double(o.x) * lengthFactor : double(o.x); break;
            case 3: value = distanceUnit == 2 ? double(o.y) * lengthFactor : double(o.y); break;
            case 4: value = objecttable::className(o.objectType); break;
            case 5: value = double(o.speed) * speedFactor; break;
            default: value = objecttable::zoneText(o.zone1, o.zone2); break;
            }
            put(i, c, Cell{value, backgroundValue, textValue});
        }
        last.known = true;
        std::memcpy(&last.object, &o, sizeof o);
        last.background = background;
        last.ownColour = ownColour;
        last.distanceUnit = distanceUnit;
        last.velocityUnit = velocityUnit;
    }

    // Blank what a longer earlier list left, up to the first blank row.
    const Cell blank{QString(), QColor(Qt::transparent), QVariant()};
    for (int row = rows; row < rows_; ++row) {
        Row &last = taken_[row];
        if (last.cells[0].value.toString().isEmpty())
            break;
        last.known = false;
        for (int c = 0; c < kColumns; ++c)
            put(row, c, blank);
    }
}

void ObjectTableModel::announce()
{
    lateTurn_.stop();
    if (held_.valid) {
        held_.valid = false;
        take(held_.objects.constData(), held_.count, held_.colors, held_.distanceUnit, held_.velocityUnit);
        held_.colors.clear();
    }
    showWaiting();
}

void ObjectTableModel::showWaiting()
{
    // A cell changed by several lists since the last turn is announced once.
    QVector<int> cells = std::move(waiting_);
    waiting_.clear();
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    bool shownAny = false;
    for (const int key : qAsConst(cells)) {
        const Cell &taken = taken_.at(key / kColumns).cells[key % kColumns];
        Cell &shown = shown_[key];
        if (shown == taken)
            continue; // changed and changed back
        shown = taken;
        shownAny = true;
        const QModelIndex at = index(key / kColumns, key % kColumns);
        emit dataChanged(at, at, {});
    }
    // A list that changed nothing shown repaints nothing: the next change
    // need not wait a turn for it.
    if (shownAny)
        lastTurn_.start();
}

void ObjectTableModel::clear()
{
    lateTurn_.stop();
    held_.valid = false;
    held_.colors.clear();
    waiting_.clear();
    const Cell blank{QString(), QColor(Qt::transparent), QVariant()};
    for (Row &row : taken_) {
        row.known = false;
        for (Cell &cell : row.cells)
            cell = blank;
    }
    shown_.fill(blank);
    if (rows_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, kColumns - 1), {});
}

namespace {
// Cells of a column in the order a header click asks: numbers as numbers,
// texts as texts; a cell without a value goes last either way.
bool lessThan(const QVariant &a, const QVariant &b)
{
    const bool numberA = objecttable::isNumber(a), numberB = objecttable::isNumber(b);
    if (numberA && numberB)
        return a.toDouble() < b.toDouble();
    if (numberA != numberB)
        return numberA; // numbers before texts (blanked cells)
    return a.toString().compare(b.toString()) < 0;
}
} // namespace

void ObjectTableModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= kColumns)
        return;
    announce(); // the rows move as shown, taken and shown alike
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QVector<int> byRow(rows_);
    std::iota(byRow.begin(), byRow.end(), 0);
    std::stable_sort(byRow.begin(), byRow.end(), [&](int a, int b) {
        const QVariant &va = shown_.at(a * kColumns + column).value, &vb = shown_.at(b * kColumns + column).value;
        if (!va.isValid() || !vb.isValid())
            return va.isValid() && !vb.isValid();
        return order == Qt::AscendingOrder ? lessThan(va, vb) : lessThan(vb, va);
    });
    QVector<Row> taken(rows_);
    QVector<Cell> shown(rows_ * kColumns);
    QVector<int> rowOf(rows_);
    for (int to = 0; to < rows_; ++to) {
        const int from = byRow.at(to);
        rowOf[from] = to;
        taken[to] = taken_.at(from);
        for (int c = 0; c < kColumns; ++c)
            shown[to * kColumns + c] = shown_.at(from * kColumns + c);
    }
    taken_ = std::move(taken);
    shown_ = std::move(shown);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after << index(rowOf.at(i.row()), i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
