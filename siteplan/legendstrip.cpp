/*
 * Draws the legend from a layout that is computed afresh whenever it is needed. laidOut() places
 * the entries for a given width, and the height, the size hint and the painting all read its
 * result, so what is measured is what is drawn. A change of width, help or cover goes through
 * fitHeight(), which fixes the widget's height to the rows needed. span() and laidOut() call each
 * other; passing QWIDGETSIZE_MAX skips span() and so ends the recursion.
 */
#include "legendstrip.h"

#include "swtypes.h"

#include <QFontMetrics>
#include <QPainter>
#include <QResizeEvent>

namespace {

// The legend's look: a grey box with a black edge, per class a square of
// its colour (edge width 3, fill at alpha 100) and the class in white.
const QColor kBox(160, 160, 160);
constexpr int kMargin = 5; // inside the box's edge
constexpr int kRow = 20; // one row of entries
constexpr int kSquare = 10;
constexpr int kTextAfter = 15; // from a square's left to its text
constexpr int kGap = 15; // between two entries of a row
constexpr int kHelpGap = 30; // before the first help line

// The colour must be a name QColor knows: an invalid colour marks an entry as a help line, which
// gets no square and the lighter font.
const struct
{
    const char *colour;
    const char *text;
} kClasses[] = {{"lime", "PEDESTRIAN/BIKE"}, {"red", "CAR"}, {"cyan", "SMALL TRUCK"}, {"blue", "BIG TRUCK"}};

const char *const kHelp[] = {
    "MOUSE LEFT: Move Zone or Point from Zone",
    "MOUSE LEFT DOUBLECLICK: Add Points to Zone",
    "MOUSE RIGHT: Scale Zone (4 Points only)",
    "MOUSE RIGHT CLICK: Remove Points from Zone",
    "MOUSE MIDDLE CLICK: Copy Zone",
};

QFont legendFont()
{
    QFont f = swPlanFont();
    f.setWeight(75);
    f.setPixelSize(10);
    return f;
}

QFont helpFont()
{
    QFont f = swPlanFont();
    f.setWeight(50);
    f.setPixelSize(10);
    return f;
}

} // namespace

LegendStrip::LegendStrip(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("legendStrip"));
    // paintEvent() fills the whole rectangle, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    fitHeight();
}

// Setting the height from resizeEvent() causes another resize, but the layout does not depend on
// the strip's own height, so the second pass finds nothing to change and stops. The minimum is
// compared too, because a height that happens to match may not be fixed yet.
void LegendStrip::fitHeight()
{
    const int h = heightForWidth(width());
    if (h != height() || minimumHeight() != h)
        setFixedHeight(h);
}

void LegendStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitHeight();
}

void LegendStrip::setMouseHelp(bool shown)
{
    if (shown == help)
        return;
    help = shown;
    fitHeight();
    // Needed even when the height stays the same, since the entries themselves have changed.
    update();
}

void LegendStrip::setCovered(const QRect &cover)
{
    if (cover == covered)
        return;
    covered = cover;
    fitHeight();
    update();
}

QPair<int, int> LegendStrip::span(int width) const
{
    const QPair<int, int> whole(kMargin, width - 1 - kMargin);
    const QWidget *plan = parentWidget();
    if (covered.isEmpty() || !plan)
        return whole;
    // Only the columns count: the strip's own height follows from them.
    const QRect planRect(plan->mapToGlobal(QPoint(0, 0)), plan->size());
    if (covered.top() > planRect.bottom() || covered.bottom() < planRect.top())
        return whole;
    const int left = mapFromGlobal(covered.topLeft()).x();
    const int right = left + covered.width() - 1;
    if (right < 0 || left >= width)
        return whole;
    // Both ranges are inclusive. In a strip 600 wide with columns 200 to 299 covered, the choice
    // is 5 to 194 or 305 to 594, and the second wins. A cover reaching past an end makes that
    // side's range negative, so it loses to any real room on the other.
    const QPair<int, int> before(kMargin, left - 1 - kMargin);
    const QPair<int, int> after(right + 1 + kMargin, width - 1 - kMargin);
    const QPair<int, int> wider = (before.second - before.first >= after.second - after.first) ? before : after;
    int widest = 0;
    // Measured in a single row, where help lines are not cut, so a whole help line must fit beside
    // the cover; otherwise the full width is used.
    for (const Entry &e : laidOut(QWIDGETSIZE_MAX))
        widest = qMax(widest, e.textRect.right() + 1 - (e.square.isEmpty() ? e.textRect.left() : e.square.left()));
    return wider.second + 1 - wider.first >= widest ? wider : whole;
}

QVector<LegendStrip::Entry> LegendStrip::laidOut(int width) const
{
    const QFontMetrics legend(legendFont());
    const QFontMetrics helpMetrics(helpFont());
    QVector<Entry> out;
    // Laid out in one row first, to measure (no span).
    const QPair<int, int> room = width == QWIDGETSIZE_MAX ? qMakePair(kMargin, width) : span(width);
    const int right = room.second + 1;
    int x = room.first;
    int row = 0;
    // Each entry whole: one that does not fit after the row's last starts a
    // row of its own.
    auto place = [&](Entry e, int entryWidth, int gap, const QFontMetrics &m) {
        // Only a row that already holds something can overflow, so an entry too wide for any row
        // is still placed. With right = 200, x = 150 and a gap of 15, an entry 40 wide would end
        // at 205 and moves down, without the gap.
        if (x > room.first && x + gap + entryWidth > right) {
            ++row;
            x = room.first;
        } else if (x > room.first) {
            x += gap;
        }
        const int top = kMargin + row * kRow;
        const int baseline = top + 15;
        int textLeft = x;
        if (e.colour.isValid()) {
            e.square = QRect(x, top + 5, kSquare, kSquare);
            textLeft = x + kTextAfter;
        }
        // The top is set back from the baseline by the ascent; paintEvent() adds the ascent of the
        // same font to find the baseline again.
        e.textRect = QRect(textLeft, baseline - m.ascent(), m.horizontalAdvance(e.text), m.height());
        e.row = row;
        out << e;
        x += entryWidth;
    };
    for (const auto &c : kClasses) {
        const QString text = QLatin1String(c.text);
        place(Entry{text, QColor(QLatin1String(c.colour)), QRect(), QRect()},
              kTextAfter + legend.horizontalAdvance(text), kGap, legend);
    }
    if (help) {
        bool first = true;
        const int roomWidth = right - room.first;
        for (const char *line : kHelp) {
            // A line wider than the strip goes on in the rows below, cut
            // between words.
            QStringList pieces;
            // Words are joined greedily while the piece fits. The first word is taken whatever its
            // width, so a single long word is never split.
            for (const QString &word : QString::fromLatin1(line).split(QLatin1Char(' '))) {
                const QString longer = pieces.isEmpty() ? word : pieces.last() + QLatin1Char(' ') + word;
                if (!pieces.isEmpty() && helpMetrics.horizontalAdvance(longer) <= roomWidth)
                    pieces.last() = longer;
                else
                    pieces << word;
            }
            for (int i = 0; i < pieces.size(); ++i) {
                // Later pieces always start a new row, while the first may share one with the
                // entries before it.
                if (i > 0) {
                    ++row;
                    x = room.first;
                }
                place(Entry{pieces.at(i), QColor(), QRect(), QRect()}, helpMetrics.horizontalAdvance(pieces.at(i)),
                      first ? kHelpGap : kGap, helpMetrics);
                first = false;
            }
        }
    }
    return out;
}

int LegendStrip::heightForWidth(int width) const
{
    int rows = 1;
    for (const Entry &e : laidOut(width))
        rows = qMax(rows, e.row + 1);
    // One row gives 30 pixels, three give 70.
    return 2 * kMargin + rows * kRow;
}

QSize LegendStrip::sizeHint() const
{
    // Everything in one row, as high as the strip is at its width.
    const QVector<Entry> one = laidOut(QWIDGETSIZE_MAX);
    // In a single row the last entry also reaches furthest right, so its edge gives the width.
    return QSize(one.isEmpty() ? 0 : one.last().textRect.right() + 1 + kMargin, height());
}

QSize LegendStrip::minimumSizeHint() const { return QSize(0, height()); }

void LegendStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QBrush(kBox, Qt::SolidPattern));
    // A one-pixel outline extends one past the rectangle's size, hence the smaller rectangle to
    // keep the right and bottom edges visible.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFont legend = legendFont();
    const QFont helpText = helpFont();
    for (const Entry &e : laidOut(width())) {
        if (e.colour.isValid()) {
            QColor fill = e.colour;
            fill.setAlpha(100);
            p.setPen(QPen(e.colour, 3));
            p.setBrush(QBrush(fill, Qt::SolidPattern));
            p.drawRect(e.square);
        }
        p.setFont(e.colour.isValid() ? legend : helpText);
        p.setPen(QPen(Qt::white, 3));
        p.drawText(QPoint(e.textRect.left(), e.textRect.top() + QFontMetrics(p.font()).ascent()), e.text);
    }
}
