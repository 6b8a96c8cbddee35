/*
 * Holds a fixed-size grid of cell texts and background colours for table views, in two layers. The
 * committed layer is what views read, guarded by `lock`; the draft layer is filled between
 * beginCycle and commitCycle without disturbing them. commitCycle compares the layers, copies just
 * the cells that differ and then announces these one by one. The direct setters write the
 * committed layer at once but tell no view, so their callers need notifyAllChanged afterwards.
 */
#include "standarttablemodel.h"

#include "ktl_utils.h"

#include <QBrush>
#include <QCoreApplication>
#include <QFont>
#include <QThread>

#include <algorithm>
#include <cstring>

// Negative sizes count as zero. The mutex is not recursive, so code that holds it must not call
// another method that locks it.
standartTableModel::standartTableModel(int r, int c)
    : QAbstractTableModel(nullptr)
    , rows(r < 0 ? 0 : r)
    , columns(c < 0 ? 0 : c)
    , lock(new QMutex)
{
    qRegisterMetaType<QVector<int>>("QVector<int>");
    QAbstractTableModel::insertRows(0, rows);
    QAbstractTableModel::insertColumns(0, columns);
    texts = QVector<QVector<QString>>(rows, QVector<QString>(columns));
    colors = QVector<QVector<QColor>>(rows, QVector<QColor>(columns, QColor("white")));
    columnLabels = QVector<QString>(columns);
    rowLabels = QVector<QString>(rows);
    // The draft and pending arrays are flat, indexed by row * columns + column: with 4 columns,
    // row 2 and column 3 give 11.
    draftTexts = QVector<DraftText>(rows * columns);
    draftColors = QVector<QColor>(rows * columns, QColor("white"));
    cellPending = QVector<bool>(rows * columns, false);
}

standartTableModel::~standartTableModel()
{
    delete lock;
    texts.clear();
    colors.clear();
}

// A table: cells have no children.
int standartTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : rows;
}

int standartTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant standartTableModel::data(const QModelIndex &index, int role) const
{
    // Guards against a commit or direct setter replacing the cell while it is being copied out.
    QMutexLocker guard(lock);
    if (!inside(index.row(), index.column()))
        return QVariant();
    if (role == Qt::DisplayRole)
        return texts[index.row()][index.column()];
    if (role == Qt::BackgroundRole)
        return colors[index.row()][index.column()];
    return QVariant();
}

bool standartTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    QMutexLocker guard(lock);
    if (!inside(index.row(), index.column()))
        return true;
    // Raises the range the next commit looks at. After a write to row 9, committedRows is at least
    // 10, so a commit that drafts only 4 rows still visits row 9 and blanks it.
    committedRows = std::max(committedRows, index.row() + 1);
    if (role == Qt::EditRole) {
        texts[index.row()][index.column()] = value.toString();
    } else if (role == Qt::BackgroundRole) {
        // A QColor is taken as it is, other types are converted if they can be, and anything else
        // leaves an invalid colour.
        if (value.userType() == QMetaType::QColor)
            colors[index.row()][index.column()] = value.value<QColor>();
        else if (value.canConvert<QColor>())
            colors[index.row()][index.column()] = value.value<QColor>();
        else
            colors[index.row()][index.column()] = QColor();
    }
    return true;
}

QVariant standartTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    QMutexLocker guard(lock);
    switch (role) {
    case Qt::DisplayRole:
        if (orientation == Qt::Horizontal && section >= 0 && section < columns)
            return columnLabels[section];
        if (orientation == Qt::Vertical && section >= 0 && section < rows)
            return rowLabels[section];
        return QVariant();
    case Qt::FontRole:
        return QFont(QStringLiteral("Times"), 10, 1, false);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        return QBrush(Qt::blue);
    case Qt::ForegroundRole:
        return QBrush(Qt::black);
    default:
        return QVariant();
    }
}

// Blanks the committed layer only; labels and draft stay. committedRows may stay too high, which
// just makes the next commit compare some empty rows.
void standartTableModel::resetCells()
{
    QMutexLocker guard(lock);
    const QColor white("white");
    for (int r = 0; r < rows; ++r) {
        QVector<QString> &t = texts[r];
        QVector<QColor> &c = colors[r];
        for (int k = 0; k < columns; ++k) {
            t[k].clear();
            c[k] = white;
        }
    }
}

void standartTableModel::notifyAllChanged()
{
    // An empty table has no corner cells to name in the signal.
    if (rows == 0 || columns == 0)
        return;
    // Views must hear the signal in the model's own thread, so a call from another thread is
    // posted there and returns before the notice is sent.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this] { notifyAllChanged(); }, Qt::QueuedConnection);
        return;
    }
    // An empty role list tells the views that any role may have changed.
    emit dataChanged(index(0, 0), index(rows - 1, columns - 1), QVector<int>());
}

// Changes the stored label without emitting headerDataChanged.
bool standartTableModel::setHorizontalHeaderLabel(int section, const QString &text)
{
    QMutexLocker guard(lock);
    if (section < 0 || section >= columns)
        return false;
    columnLabels[section] = text;
    return true;
}

bool standartTableModel::setVerticalHeaderLabel(int section, const QString &text)
{
    QMutexLocker guard(lock);
    if (section < 0 || section >= rows)
        return false;
    rowLabels[section] = text;
    return true;
}

// "n.a." marks a position outside the table, which an empty text could not tell from an empty
// cell.
QString standartTableModel::cellText(int row, int column) const
{
    QMutexLocker guard(lock);
    if (!inside(row, column))
        return QStringLiteral("n.a.");
    return texts[row][column];
}

QColor standartTableModel::cellColor(int row, int column) const
{
    QMutexLocker guard(lock);
    if (!inside(row, column))
        return QColor("purple");
    return colors[row][column];
}

// Reads text and colour under one lock, so both belong to the same commit; cellText followed by
// cellColor could straddle two. Outside the table the outputs stay untouched.
bool standartTableModel::cell(int row, int column, QString *text, QColor *color) const
{
    QMutexLocker guard(lock);
    if (!inside(row, column))
        return false;
    *text = texts[row][column];
    *color = colors[row][column];
    return true;
}

void standartTableModel::setCellText(int row, int column, const QString &text)
{
    QMutexLocker guard(lock);
    if (inside(row, column)) {
        texts[row][column] = text;
        committedRows = std::max(committedRows, row + 1);
    }
}

void standartTableModel::setCellColor(int row, int column, const QColor &color)
{
    QMutexLocker guard(lock);
    if (inside(row, column)) {
        colors[row][column] = color;
        committedRows = std::max(committedRows, row + 1);
    }
}

// Formats into a stack buffer, so no temporary QString is built. Arguments are evaluated before
// the call, so the buffer is filled by the time draftText reads it.
void standartTableModel::draftFixed2(int row, int column, float v)
{
    QChar text[kFixed2Chars];
    draftText(row, column, text, ktl_fixed2(v, text));
}

void standartTableModel::draftInteger(int row, int column, qlonglong v)
{
    QChar text[kIntegerChars];
    draftText(row, column, text, ktl_integer(v, text));
}

void standartTableModel::beginCycle()
{
    // Only the rows the last draft wrote can differ from empty and white.
    const QColor white("white");
    // With 3 rows drafted and 5 columns, the first 15 entries are cleared.
    const int n = draftRows * columns;
    for (int i = 0; i < n; ++i) {
        draftTexts[i].length = 0;  // empty; a long text keeps its buffer
        draftColors[i] = white;
    }
    draftRows = 0;
}

// Ends the cycle begun by beginCycle. It must run in the model's thread, because it emits
// dataChanged directly.
void standartTableModel::commitCycle()
{
    {
        QMutexLocker guard(lock);
        // Rows beyond both the draft and the last commit are empty in both.
        const int last = std::max(draftRows, committedRows);
        // If the last commit had 5 rows and this draft has 2, rows 2 to 4 are compared with empty
        // draft cells and so blanked.
        for (int r = 0; r < last; ++r) {
            QVector<QString> &t = texts[r];
            QVector<QColor> &c = colors[r];
            for (int k = 0; k < columns; ++k) {
                const int i = r * columns + k;
                bool changed = false;
                const DraftText &d = draftTexts[i];
                const int n = d.size();
                // Comparing lengths first keeps memcmp within both texts.
                if (t[k].size() != n
                    || std::memcmp(t[k].constData(), d.data(), size_t(n) * sizeof(QChar)) != 0) {
                    // A copy of the characters, not of the string: the
                    // shown cell reuses its own buffer.
                    t[k].setUnicode(d.data(), n);
                    changed = true;
                }
                if (c[k] != draftColors[i]) {
                    c[k] = draftColors[i];
                    changed = true;
                }
                // The flag keeps a cell from being listed twice while its notice is still due.
                if (changed && !cellPending[i]) {
                    cellPending[i] = true;
                    changedCells.append(i);
                }
            }
        }
        committedRows = draftRows;
    }
    Q_ASSERT_X(QThread::currentThread() == thread(), "standartTableModel", "written outside its thread");
    // Called after the lock is released: views react to dataChanged by calling data(), which takes
    // the same mutex and would deadlock.
    announceChangedCells();
}

// Tells the views of every cell the commit changed, one cell at a time, so
// that they repaint just those cells. A notice for a whole range would
// repaint every visible cell.
void standartTableModel::announceChangedCells()
{
    QVector<int> cells;
    {
        // The list is taken and its flags are cleared in one step, so a receiver that commits
        // again during the signals below starts a fresh list.
        QMutexLocker guard(lock);
        cells.swap(changedCells);
        for (int i : qAsConst(cells))
            cellPending[i] = false;
    }
    for (int i : qAsConst(cells)) {
        // Undoes the flat index: with 5 columns, 13 is row 2, column 3.
        const QModelIndex at = index(i / columns, i % columns);
        emit dataChanged(at, at, QVector<int>());
    }
}
