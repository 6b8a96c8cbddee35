/*
 * Shows the tracker's x/y targets as a table, one row per target, and reports the position of a
 * selected row. A capture sorts the context's targets and copies them into a snapshot; a fill then
 * drafts text and colours from that snapshot alone and commits them as one cycle. Track colours
 * are a separate copy, looked up by track index, and show up with the next fill. A selection is
 * answered from the table's own text, since the snapshot is not kept.
 */
#include "ktl_infotargetlist.h"

#include <QGridLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cfloat>

#include "ktl_celldelegate.h"
#include "ktl_tableview.h"
#include "ktl_utils.h"
#include "standarttablemodel.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace {
enum { Columns = 16 };

// The colour of `index` in `colours`, if it has one.
bool colourOf(const QHash<uint32_t, QColor> &colours, int index, QColor *colour)
{
    // Tested before the cast, which would turn -1 into the key 4294967295.
    if (index < 0)
        return false;
    const auto at = colours.constFind(uint32_t(index));
    if (at == colours.constEnd())
        return false;
    *colour = at.value();
    return true;
}

// The colour comes in by value, so the caller's own stays as it was; alpha runs from 0 (clear) to
// 255 (opaque).
QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}
}

ktl_infoTargetList::ktl_infoTargetList(tt_tracker *tracker)
    : QWidget(nullptr)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ktl_infoTargetList"));
    resize(629, 524);
    setWindowIcon(QIcon(QStringLiteral(":/targetlist_table_icon.png")));
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(0, 0, 0, 0);
    view = new ktl_tableView(this);
    view->setObjectName(QStringLiteral("tvTargetList"));
    gridLayout->addWidget(view, 0, 0);
    setWindowTitle(QStringLiteral("Form"));
    setWindowTitle(QStringLiteral("XY Target List"));
    QMetaObject::connectSlotsByName(this);

    void *handle = nullptr;
    // coreHandle stays null without a tracker or when the call returns non-zero; capture() then
    // marks the snapshot as having no context.
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);
    utils = new ktl_utils(this);

    // One row per possible target, so that the count clamped in capture() fits. The model gets no
    // parent here and is deleted by the destructor.
    tableModel = new standartTableModel(TT_MAX_TARGETS, Columns);
    static const char *labels[Columns] = {
        "State", "Pos X [m]", "Pos Y [m]", "Vel X [m/s]", "Vel Y [m/s]", "Range corr [m]",
        "Angle corr [deg]", "Angle El [deg]", "Vel rad corr [m/s]", "Signal", "SNR", "Height [m]",
        "Track ID", "Cluster ID", "Predicted Track ID", "Who Set Target State"};
    for (int c = 0; c < Columns; ++c)
        tableModel->setHorizontalHeaderLabel(c, QString::fromLatin1(labels[c]));
    for (int r = 0; r < int(TT_MAX_TARGETS); ++r)
        tableModel->setVerticalHeaderLabel(r, QString::number(r));
    view->setModel(tableModel);
    // Most cells are figures, redrawn in every cycle: drawn from glyphs.
    view->setItemDelegate(new ktl_cellDelegate(view, tableModel));
    // Must follow setModel(), which gives the view the selection model connected here.
    // currentChanged also fires for keyboard moves, but not for a second click on the current
    // cell.
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ktl_infoTargetList::slotCellSelected);
}

ktl_infoTargetList::~ktl_infoTargetList()
{
    delete utils;
    // The view is a child widget and outlives this body, so it lets go of the model before the
    // model is deleted.
    view->setModel(nullptr);
    delete tableModel;
}

void ktl_infoTargetList::setTrackColors(QHash<uint32_t, QColor> colors)
{
    trackColors = std::move(colors);
}

void ktl_infoTargetList::capture(tt_context_t *ctx, ktl_tableSnapshot *snapshot)
{
    snapshot->haveContext = ctx != nullptr;
    snapshot->targets.clear();
    if (!ctx)
        return;
    const int count = std::min<int>(ctx->target_count, TT_MAX_TARGETS);
    // Highest cluster first; equal clusters keep their order so that the
    // site plan gets the same order from the same frame every time.
    if (count > 1)
        std::stable_sort(ctx->targets, ctx->targets + count,
                         [](const tt_target_list_xy_t &a, const tt_target_list_xy_t &b) {
                             // Clusters 2, 5, 2 become 5, 2, 2, with the two 2s in their former
                             // order.
                             return a.cluster_id > b.cluster_id;
                         });
    snapshot->targets.reserve(count);
    for (int i = 0; i < count; ++i)
        snapshot->targets.append(ctx->targets[i]);
}

void ktl_infoTargetList::refresh()
{
    ktl_tableSnapshot snapshot;
    capture(coreHandle, &snapshot);
    fillModel(snapshot);
}

void ktl_infoTargetList::fillModel(const ktl_tableSnapshot &snapshot)
{
    standartTableModel *m = tableModel;
    m->beginCycle();
    if (!snapshot.haveContext) {
        m->commitCycle();
        return;
    }
    const int count = snapshot.targets.size();

    // The named colours, worked out once rather than looked up by name
    // for every row.
    static const QColor stateColours[3] = {withAlpha(QColor("green"), 120),
                                           withAlpha(QColor("yellow"), 120),
                                           withAlpha(QColor("red"), 120)};
    static const QColor white("white");
    // Shared by all rows and left unchanged when colourOf() finds nothing, so it may be used only
    // after a true result.
    QColor trackColour;
    for (int i = 0; i < count; ++i) {
        const tt_target_list_xy_t &t = snapshot.targets[i];
        m->draftInteger(i, 0, t.state);
        m->draftFixed2(i, 1, t.x);
        m->draftFixed2(i, 2, t.y);
        m->draftFixed2(i, 3, t.vx);
        m->draftFixed2(i, 4, t.vy);
        m->draftFixed2(i, 5, t.range_corrected);
        m->draftFixed2(i, 6, t.azimuth_corrected);
        m->draftFixed2(i, 7, t.elevation);
        m->draftFixed2(i, 8, t.radial_velocity_corrected);
        m->draftFixed2(i, 9, t.signal);
        m->draftFixed2(i, 10, t.snr);
        m->draftFixed2(i, 11, t.height);
        m->draftInteger(i, 13, t.cluster_id);

        m->draftInteger(i, 14, qlonglong(t.predicted_track_id));
        if (colourOf(trackColors, t.predicted_track_index, &trackColour))
            m->draftColor(i, 14, trackColour);

        // An index of -1 means no track: the cell then reads -1 whatever track_id holds, and gets
        // no colour.
        if (t.track_index == -1) {
            m->draftText(i, 12, QStringLiteral("-1"));
        } else {
            m->draftInteger(i, 12, t.track_id);
            if (colourOf(trackColors, t.track_index, &trackColour))
                m->draftColor(i, 12, trackColour);
        }

        QString who;
        // Stays invalid unless a case sets it; the cell then has its text but gets no colour of
        // its own.
        QColor whoColor;
        switch (t.state_set_by) {
        case 0: who = QStringLiteral("convert xy"); break;
        case 1: who = QStringLiteral("init new track"); whoColor = QColor(180, 180, 180, 180); break;
        case 2: who = QStringLiteral("sort out"); whoColor = QColor(120, 120, 120, 180); break;
        case 3: who = QStringLiteral("ignore zone"); break;
        case 4: who = QStringLiteral("target used by other track"); whoColor = QColor(160, 160, 0, 180); break;
        case 6: who = QStringLiteral("multipath multiple velocity"); whoColor = QColor(220, 150, 0, 180); break;
        case 7: who = QStringLiteral("multipath similar velocity"); whoColor = QColor(230, 50, 0, 180); break;
        default: who = QStringLiteral("?"); break;
        }
        m->draftText(i, 15, who);
        if (whoColor.isValid())
            m->draftColor(i, 15, whoColor);

        // States 0, 1 and 2 give green, yellow and red, from 3 up white. A target outside the
        // limits turns grey whatever its state.
        QColor state = t.state < 3 ? stateColours[t.state] : white;
        if (t.within_limits == 0)
            state = QColor(180, 180, 180);
        m->draftColor(i, 0, state);

        if (t.in_ignore_zone == 1) {
            m->draftColor(i, 1, QColor(255, 255, 0, 150));
            m->draftColor(i, 2, QColor(255, 255, 0, 150));
        }
        // The first match wins: an exact zero greys all three velocity columns even when an
        // alternative velocity exists. The tests read radial_velocity while column 8 shows the
        // corrected value, so a grey cell need not read 0.
        if (t.radial_velocity == 0.0f) {
            for (int c : {8, 3, 4})
                m->draftColor(i, c, QColor(200, 200, 200));
        } else if (t.alternative_velocity != FLT_MAX) {
            m->draftColor(i, 8, QColor(230, 210, 210, 180));
        } else if (t.radial_velocity > 16.23998f || t.radial_velocity < -16.23998f) {
            m->draftColor(i, 8, QColor(210, 210, 230, 180));
        }
    }
    m->commitCycle();
}

void ktl_infoTargetList::slotCellSelected(QModelIndex current, QModelIndex)
{
    if (current.row() < 0 || current.column() < 0 || !current.model())
        return;
    // fillModel() writes text to all 16 columns of a target's row, so an empty cell means a row
    // without a target.
    if (tableModel->cellText(current.row(), current.column()).isEmpty())
        return;
    const double x = tableModel->cellText(current.row(), 1).toDouble();
    const double y = tableModel->cellText(current.row(), 2).toDouble();
    emit signalSetMarkedTrack(x, y);
}
