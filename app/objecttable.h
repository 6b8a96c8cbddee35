#pragma once
// The rows of the "Objectlist" dock: one row per object of a sensor's object
// list (identity, quality, position, type, speed, zones), painted in the
// colour the site plan drew the object in, with black or white text for
// contrast. Rows left over from a longer earlier list are blanked.
//
// Thread contract: GUI thread (it writes a model shown in a view, and
// announces late writes from a timer of that thread).

#include "vmr6400types.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class QAbstractItemView;

namespace objecttable {

// Zones shown 1-based: indices 2 and 4 give "3,5"; a negative index is none.
QString zoneText(int16_t zone1, int16_t zone2);
// The class an object's type code stands for, in the words of the site
// plan's legend ("PEDESTRIAN/BIKE", "CAR", "SMALL TRUCK", "BIG TRUCK"); a code
// the legend does not name is shown as its number.
QString className(int32_t classCode);
// White text on a dark background (luminance below 50), else black.
bool needsWhiteText(const QColor &background);

// Decimals of the float columns (quality, positions, speed).
constexpr int kDecimals = 2;
// A cell's shown text: a float with kDecimals decimals ("90.00" beside
// "53.65", never "90" beside "53.6452"), a whole number without group
// separators, a text as it is.
QString cellText(const QVariant &value);
// Gives `view` a delegate that shows its cells by cellText; the model keeps
// the full values (sorting, copying).
void useCellFormat(QAbstractItemView *view);

// The pace of the table's repaints. A list comes every 50 ms, faster than
// anyone reads its figures, and making and repainting the changed cells
// costs about as much as drawing the objects on the plan. So the model takes
// a list only kAnnounceTurnMs after its last announcement, and then shows
// what changed at once (with the plan's repaint of the same list: every
// other list at 20 a second). A list within the turn is held, the newest in
// place of any before it, and taken by the next list after the turn or
// kAnnounceTurnMs after it came: nothing shown lags the newest by more.
constexpr int kAnnounceTurnMs = 80;

} // namespace objecttable

// The model of one sensor's object table: a fixed number of rows of
// kColumns cells (identity, quality, x, y, class, speed, zones), each with
// its text colour and background. It shows only what it has announced:
// data() answers what the last turn showed, and every cell that turn
// changed was announced by a dataChanged of its own (a view repaints a
// one-cell change alone, but its whole visible area for a range).
//
// Thread contract: GUI thread only (it is shown in views and announces
// from a timer of that thread).
class ObjectTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    static constexpr int kColumns = 7;

    explicit ObjectTableModel(int rows, QObject *parent = nullptr);

    void setHeaderLabels(const QStringList &labels);

    // Gives `list` to the rows: quality in percent as the sensor and the
    // local tracker report it, the type by className, positions in feet
    // when `distanceUnit` is 2, speeds in mph when `velocityUnit` is 3 (else
    // km/h). Objects beyond the rows or the list's 714 records are left out;
    // an object without a colour of its own gets a transparent background
    // and black text. Rows a longer earlier list filled are blanked. The
    // list is taken at the table's turn (above), or held till then; only
    // cells whose value or colour changes are announced, an object taken
    // again unchanged costs no cell comparison.
    void fill(const VMR6400_ObjectList_t &list, const QList<QColor> &colors, int distanceUnit,
              int velocityUnit);
    // Blanks every row and shows it at once (one announcement of the whole);
    // a held list is dropped.
    void clear();
    // Takes a held list and shows and announces what waits now, instead of
    // at its turn.
    void announce();
    // Lists given to fill() and lists taken into the rows since the model
    // was made (a held list that a newer one replaced is never taken).
    quint64 listsGiven() const { return listsGiven_; }
    quint64 listsTaken() const { return listsTaken_; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Orders the shown rows once (a click on a header); the next list puts
    // its objects back in its own order. Cells without a value go last.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Cell {
        QVariant value, background, foreground;
        bool operator==(const Cell &o) const
        {
            return value == o.value && background == o.background && foreground == o.foreground;
        }
        bool operator!=(const Cell &o) const { return !(*this == o); }
    };
    // What the lists last said about a row, and the record it came from.
    struct Row {
        bool known = false; // `object`, the colour and units hold
        VMR6400_Object_t object;
        QColor background;
        bool ownColour = false; // the background came from the colour list
        int distanceUnit = 0;
        int velocityUnit = 0;
        Cell cells[kColumns];
    };

    void put(int row, int column, const Cell &cell);
    // Makes the cells of `count` objects (at most the rows) waiting where
    // they changed.
    void take(const VMR6400_Object_t *objects, int count, const QList<QColor> &colors, int distanceUnit,
              int velocityUnit);
    // Shows and announces the waiting cells, each once; a turn only when
    // any of them changed what is shown.
    void showWaiting();

    int rows_;
    QStringList labels_;
    QVector<Row> taken_;   // what the lists say, shown at the turn
    QVector<Cell> shown_;  // what data() answers, by row * kColumns + column
    QVector<int> waiting_; // cells taken but not yet shown, by row * kColumns + column
    QElapsedTimer lastTurn_;
    QTimer lateTurn_; // takes the held list one turn after it came
    // The newest list given within the turn: its first rows, their count,
    // colours and units.
    struct Held {
        bool valid = false;
        QVector<VMR6400_Object_t> objects;
        int count = 0;
        QList<QColor> colors;
        int distanceUnit = 0;
        int velocityUnit = 0;
    } held_;
    quint64 listsGiven_ = 0;
    quint64 listsTaken_ = 0;
};
