#pragma once
// The rows of the "Objectlist" dock: one row per object of a sensor's object
// list (identity, quality, position, type, speed, zones), painted in the
// colour the site plan drew the object in, with black or white text for
// contrast. Rows left over from a longer earlier list are blanked.
//
// Thread contract: GUI thread (it writes a model shown in a view, and
// announces late writes from a timer of that thread).

#include "vmr6400types.h"

#include <QColor>
#include <QList>
#include <QString>

class QAbstractItemView;
class QStandardItemModel;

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

// The pace of the table's repaints. A list comes every 50 ms and changes
// the figures of every moving object, faster than anyone reads them, while
// repainting the changed cells costs about as much as drawing the objects
// on the plan. So a fill writes the model at once, but announces its cells
// only when kAnnounceTurnMs have passed since the last announcement: then
// it announces all that waits, and the table repaints with the plan's
// repaint of the same list (every other list at 20 lists a second). When
// no list follows, what waits is announced kLateAnnounceMs after the last
// announcement.
constexpr int kAnnounceTurnMs = 80;
constexpr int kLateAnnounceMs = 150;

// Writes `list` into `model` (shown in `view`): quality in percent as the
// sensor and the local tracker report it, the type by className, positions in feet when
// `distanceUnit` is 2, speeds in mph when `velocityUnit` is 3 (else km/h).
// Objects beyond the model's rows or the list's 714 records are left out; an
// object without a colour of its own gets a transparent background. Only
// cells whose value or colour changes are written, and each is announced by
// a dataChanged of its own (a view repaints a one-cell change alone), once
// per turn (above) however often it was written. A row keeps what it was
// last written from: an object shown again unchanged costs no model read,
// until anyone else changes the model.
void fill(QStandardItemModel *model, QAbstractItemView *view, const VMR6400_ObjectList_t &list,
          const QList<QColor> &colors, int distanceUnit, int velocityUnit);

} // namespace objecttable
