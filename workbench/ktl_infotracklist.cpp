/*
 * Lists the tracker's running tracks, one row each, and turns a cell selection into signals with
 * the track's position and number. A static capture picks and orders the tracks and copies them,
 * with the tracker's parameters, into a snapshot; the fill derives distance, texts and colours
 * from that snapshot and commits them as one cycle. Because the parameters travel along, each row
 * is judged by the thresholds in force when its track was copied. Track colours and the labelling
 * flag are set separately and take effect with the next fill.
 */
#include "ktl_infotracklist.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QStyle>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ktl_celldelegate.h"
#include "ktl_tableview.h"
#include "ktl_utils.h"
#include "standarttablemodel.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace {
enum { Columns = 21 };

QColor withAlphaF(const QColor &c, qreal a)
{
    QColor r(c);
    r.setAlphaF(a);
    return r;
}
}

ktl_infoTrackList::ktl_infoTrackList(tt_tracker *tracker)
    : QWidget(nullptr)
{
    classNames = QStringList{QStringLiteral("Unclassified"), QStringLiteral("Pedestrian"),
                             QStringLiteral("Bicycle"), QStringLiteral("Motorbike"),
                             QStringLiteral("Car"), QStringLiteral("Van"),
                             QStringLiteral("Small Truck"), QStringLiteral("Big Truck"),
                             QStringLiteral("Other")};
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ktl_infoTrackList"));
    resize(400, 300);
    setWindowIcon(QIcon(QStringLiteral(":/tracklist_table_icon.png")));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    view = new ktl_tableView(this);
    view->setObjectName(QStringLiteral("tv_trackList"));
    gridLayout->addWidget(view, 0, 0);
    setWindowTitle(QStringLiteral("Form"));
    QMetaObject::connectSlotsByName(this);

    void *handle = nullptr;
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);
    setWindowTitle(QStringLiteral("Track List"));
    utils = new ktl_utils(this);

    tableModel = new standartTableModel(TT_MAX_TRACKS, Columns);
    static const char *labels[Columns] = {
        "ID", "Labeling", "Assignments", "Age", "Prediction", "Static Count", "Pos X [m]",
        "Pos Y [m]", "Vel X [m/s]", "Vel Y [m/s]", "Vel in dir [m/s]", "Acc [m/s]",
        "Vel Rad [m/s]", "Vel Rad Track [m/s]", "Distance [m]", "Quality [%]", "Decision",
        "Dir X", "Dir Y", "Elevation [deg]", "Height [m]"};
    for (int c = 0; c < Columns; ++c)
        tableModel->setHorizontalHeaderLabel(c, QString::fromLatin1(labels[c]));
    for (int r = 0; r < int(TT_MAX_TRACKS); ++r)
        tableModel->setVerticalHeaderLabel(r, QString::number(r));
    view->setModel(tableModel);
    // Most cells are figures, redrawn in every cycle: drawn from glyphs.
    view->setItemDelegate(new ktl_cellDelegate(view, tableModel));
    // Every column is as wide as its caption or a figure of the table,
    // whichever is wider (the class names of the labelling column included),
    // so that nothing is cut off when the rows fill.
    QHeaderView *header = view->horizontalHeader();
    const QFontMetrics metrics(view->font());
    int widest = metrics.horizontalAdvance(QStringLiteral("-0000.00"));
    for (const QString &name : qAsConst(classNames))
        widest = qMax(widest, metrics.horizontalAdvance(name));
    // A text margin on both sides plus 4 spare pixels: with a style margin of 2 this is 2 * (2 +
    // 1) + 4 = 10.
    const int padding = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1) + 4;
    // Needs setModel() to have run: the header has sections to resize only once the model has
    // given it columns.
    for (int c = 0; c < Columns; ++c)
        header->resizeSection(c, qMax(header->sectionSizeHint(c), widest + padding));
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ktl_infoTrackList::slotCellSelected);
}

ktl_infoTrackList::~ktl_infoTrackList()
{
    delete utils;
    view->setModel(nullptr);
    delete tableModel;
}

void ktl_infoTrackList::setTrackColors(QHash<uint32_t, QColor> colors)
{
    trackColors = std::move(colors);
}

void ktl_infoTrackList::slotSetLabelingEnabledFlag(bool_it state)
{
    labelingEnabled = state;
}

void ktl_infoTrackList::capture(const tt_context_t &ctx, ktl_tableSnapshot *snapshot)
{
    snapshot->haveContext = true;
    snapshot->parameters = ctx.parameters;
    snapshot->tracks.clear();

    // Released tracks first, each group oldest first; equal ages keep slot
    // order (a stable sort, so the rows do not jump between cycles).
    std::vector<std::pair<int, uint16_t>> released, others;
    // Each entry pairs a slot with its age, so sorting moves small pairs rather than whole tracks.
    // A track whose released is neither 0 nor 1 gets into neither list and is not shown.
    for (int s = 0; s < int(TT_MAX_TRACKS); ++s) {
        const tt_track_t &t = ctx.tracks[s];
        if (t.released == 1)
            released.emplace_back(s, t.age);
        else if (t.released == 0)
            others.emplace_back(s, t.age);
    }
    auto byAge = [](const std::pair<int, uint16_t> &a, const std::pair<int, uint16_t> &b) {
        return a.second > b.second;
    };
    std::stable_sort(released.begin(), released.end(), byAge);
    std::stable_sort(others.begin(), others.end(), byAge);
    // With slot 0 unreleased at age 5, and slots 1 and 2 released at ages 3 and 9, the order
    // becomes 2, 1, 0.
    released.insert(released.end(), others.begin(), others.end());
    for (const auto &entry : released) {
        const tt_track_t &t = ctx.tracks[entry.first];
        // Free and started tracks drop out only here, so the rows run without gaps and a row
        // number is not a slot number.
        if (t.state != TT_TRACK_FREE && t.state != TT_TRACK_STARTED)
            snapshot->tracks.append(t);
    }
}

void ktl_infoTrackList::refresh()
{
    ktl_tableSnapshot snapshot;
    if (coreHandle)
        capture(*coreHandle, &snapshot);
    fillModel(snapshot);
}

void ktl_infoTrackList::fillModel(const ktl_tableSnapshot &snapshot)
{
    standartTableModel *m = tableModel;
    m->beginCycle();
    if (!snapshot.haveContext) {
        m->commitCycle();
        return;
    }
    const tt_parameters_t &p = snapshot.parameters;

    // The colours, worked out once rather than looked up by name for every
    // row.
    static const QColor labelColour("darkGreen");
    static const QColor halfRed = withAlphaF(QColor("red"), 128 / 255.0);
    static const QColor qualityColours[5] = {
        withAlphaF(QColor("red"), 0.7), withAlphaF(QColor(255, 69, 0), 0.8),
        withAlphaF(QColor("yellow"), 0.8), withAlphaF(QColor(173, 255, 47), 0.8),
        withAlphaF(QColor("green"), 0.6)};
    static const QColor staticColours[5] = {
        withAlphaF(QColor(255, 193, 193), 1.0), withAlphaF(QColor(255, 193, 193), 0.75),
        withAlphaF(QColor(255, 193, 193), 0.5), withAlphaF(QColor(255, 193, 193), 0.25),
        withAlphaF(QColor(255, 193, 193), 0.0)};
    const bool labeling = labelingEnabled;
    int row = 0;
    for (const tt_track_t &t : snapshot.tracks) {
        const tt_track_state_t &c = t.current;
        const bool isReleased = t.released == 1;
        // Straight line from the track's start to its predicted position, not to the current one
        // in columns 6 and 7: start (0, 0) and prediction (3, 4) give 5. The wind filter colouring
        // below uses the same figure.
        const float dx = t.start.x - t.predicted.x;
        const float dy = t.start.y - t.predicted.y;
        const float distance = std::sqrt(dx * dx + dy * dy);

        m->draftInteger(row, 0, t.track_number);
        if (labeling && isReleased)
            m->draftText(row, 1, QStringLiteral("Label"));
        m->draftInteger(row, 2, t.hits);
        m->draftInteger(row, 3, t.age);
        if (p.nm_termination_active == 1) {
            // "n / m"
            QChar text[2 * kIntegerChars + 3];
            // ktl_integer() returns the number of characters it wrote, which is where the next
            // part goes. For 3 and 5, n is 1 after the first number, 4 after the separator and 5
            // at the end, giving "3 / 5"; the length is passed on with the text.
            int n = ktl_integer(t.release_n, text);
            text[n++] = QLatin1Char(' ');
            text[n++] = QLatin1Char('/');
            text[n++] = QLatin1Char(' ');
            n += ktl_integer(t.release_m, text + n);
            m->draftText(row, 4, text, n);
        } else {
            m->draftInteger(row, 4, t.misses);
        }
        m->draftInteger(row, 5, t.static_countdown);
        m->draftFixed2(row, 6, c.x);
        m->draftFixed2(row, 7, c.y);
        m->draftFixed2(row, 8, c.vx);
        m->draftFixed2(row, 9, c.vy);
        m->draftFixed2(row, 10, c.speed);
        m->draftFixed2(row, 11, c.accel);
        m->draftFixed2(row, 12, c.vrad);
        m->draftFixed2(row, 13, c.vrad_track);
        m->draftFixed2(row, 14, distance);
        m->draftFixed2(row, 15, t.quality);
        m->draftFixed2(row, 16, t.cost);
        m->draftFixed2(row, 17, c.dir_x);
        m->draftFixed2(row, 18, c.dir_y);
        m->draftFixed2(row, 19, c.elevation);
        m->draftFixed2(row, 20, c.height);

        if (isReleased) {
            // Keyed by the track's slot, because its row changes with the sort order. A slot
            // without an entry leaves the cell uncoloured.
            const auto colour = trackColors.constFind(uint32_t(t.slot));
            if (colour != trackColors.constEnd())
                m->draftColor(row, 0, colour.value());
        }
        if (labeling && isReleased)
            m->draftColor(row, 1, labelColour);
        if (std::fabs(c.vrad - c.vrad_track) > p.plausibilisation_radial_velocity_diff)
            m->draftColor(row, 13, halfRed);
        // Marks a track not yet released whose distance from its start is below the filter's, and
        // only while the filter is on.
        if (p.wind_filter_active == 1 && !isReleased && distance < p.wind_filter_distance)
            m->draftColor(row, 14, halfRed);

        const float q = t.quality;
        int quality = 4;  // also a quality that is no number
        // The upper bounds are exclusive: 59.9 gives 1, 60 gives 2, and 80 or more keeps the 4 set
        // above.
        if (q < 50.0f)
            quality = 0;
        else if (q < 60.0f)
            quality = 1;
        else if (q < 70.0f)
            quality = 2;
        else if (q < 80.0f)
            quality = 3;
        m->draftColor(row, 15, qualityColours[quality]);

        // Converted before dividing, so this is no integer division, and a maximum of 0 yields
        // infinity or NaN, which end with share 0. A countdown of 30 out of 100 gives 0.3, share 1
        // and alpha 0.75. A countdown equal to a non-zero maximum divides to exactly 1.0, so the
        // equality test below is reliable.
        const double r = double(t.static_countdown) / double(p.stop_and_go_max_static_frames);
        int share = 0;  // fully opaque, also beyond the maximum or no number
        if (r < 0.25)
            share = 0;
        else if (r < 0.5)
            share = 1;
        else if (r < 0.75)
            share = 2;
        else if (r < 1.0)
            share = 3;
        else if (r == 1.0)
            share = 4;
        m->draftColor(row, 5, staticColours[share]);

        if (t.stopped == 1)
            for (int col : {10, 8, 9})
                m->draftColor(row, col, QColor(140, 140, 140));
        // capture() adds at most one entry per slot, so the row stays below TT_MAX_TRACKS, the
        // model's row count.
        ++row;
    }
    m->commitCycle();
}

void ktl_infoTrackList::slotCellSelected(QModelIndex current, QModelIndex)
{
    if (current.row() < 0 || current.column() < 0 || !current.model())
        return;
    const int row = current.row();
    // The selected cell itself must have text. In column 1 that holds only for released tracks
    // filled while labelling was on, so an empty labelling cell sends no signal at all, not even
    // the position.
    if (tableModel->cellText(row, current.column()).isEmpty())
        return;
    emit signalSetMarkedTrack(tableModel->cellText(row, 6).toDouble(),
                              tableModel->cellText(row, 7).toDouble());
    emit signalTrackSelected(tableModel->cellText(row, 0).toUInt());
    // A labelling cell sends this signal in addition to the two above, and after them.
    if (current.column() == 1)
        emit signaTracklLabelClicked(tableModel->cellText(row, 0).toUInt());
}
