#include "ktl_infotargetlist.h"

#include <QGridLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>
#include <cfloat>

#include "ktl_celldelegate.h"
#include "ktl_utils.h"
#include "standarttablemodel.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace {
enum { Columns = 16 };

// A two-decimal cell, written straight into the draft.
void draftFixed2(standartTableModel *m, int row, int column, float v)
{
    QChar text[kFixed2Chars];
    m->draftText(row, column, text, ktl_fixed2(v, text));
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
    view = new QTableView(this);
    view->setObjectName(QStringLiteral("tvTargetList"));
    gridLayout->addWidget(view, 0, 0);
    setWindowTitle(QStringLiteral("Form"));
    setWindowTitle(QStringLiteral("XY Target List"));
    QMetaObject::connectSlotsByName(this);

    void *handle = nullptr;
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);
    utils = new ktl_utils(this);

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
    connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &ktl_infoTargetList::slotCellSelected);
}

ktl_infoTargetList::~ktl_infoTargetList()
{
    delete utils;
    view->setModel(nullptr);
    delete tableModel;
}

void ktl_infoTargetList::setTrackColors(QHash<uint32_t, QColor> colors)
{
    QMutexLocker guard(&colourLock);
    trackColors = std::move(colors);
}

void ktl_infoTargetList::refresh()
{
    standartTableModel *m = tableModel;
    m->beginCycle();
    if (!coreHandle) {
        m->commitCycle();
        return;
    }
    tt_context_t *ctx = coreHandle;
    const int count = std::min<int>(ctx->target_count, TT_MAX_TARGETS);
    // Highest cluster first; equal clusters keep their order so that the
    // site plan gets the same order from the same frame every time.
    if (count > 1)
        std::stable_sort(ctx->targets, ctx->targets + count,
                         [](const tt_target_list_xy_t &a, const tt_target_list_xy_t &b) {
                             return a.cluster_id > b.cluster_id;
                         });

    QMutexLocker guard(&colourLock);
    for (int i = 0; i < count; ++i) {
        const tt_target_list_xy_t &t = ctx->targets[i];
        m->draftText(i, 0, QString::number(t.state));
        draftFixed2(m, i, 1, t.x);
        draftFixed2(m, i, 2, t.y);
        draftFixed2(m, i, 3, t.vx);
        draftFixed2(m, i, 4, t.vy);
        draftFixed2(m, i, 5, t.range_corrected);
        draftFixed2(m, i, 6, t.azimuth_corrected);
        draftFixed2(m, i, 7, t.elevation);
        draftFixed2(m, i, 8, t.radial_velocity_corrected);
        draftFixed2(m, i, 9, t.signal);
        draftFixed2(m, i, 10, t.snr);
        draftFixed2(m, i, 11, t.height);
        m->draftText(i, 13, QString::number(t.cluster_id));

        m->draftText(i, 14, QString::number(qlonglong(t.predicted_track_id)));
        if (t.predicted_track_index >= 0 && trackColors.contains(uint32_t(t.predicted_track_index)))
            m->draftColor(i, 14, trackColors.value(uint32_t(t.predicted_track_index)));

        if (t.track_index == -1) {
            m->draftText(i, 12, QStringLiteral("-1"));
        } else {
            m->draftText(i, 12, QString::number(t.track_id));
            if (t.track_index >= 0 && trackColors.contains(uint32_t(t.track_index)))
                m->draftColor(i, 12, trackColors.value(uint32_t(t.track_index)));
        }

        QString who;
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

        QColor state;
        switch (t.state) {
        case 0: state = QColor("green"); state.setAlpha(120); break;
        case 1: state = QColor("yellow"); state.setAlpha(120); break;
        case 2: state = QColor("red"); state.setAlpha(120); break;
        default: state = QColor("white"); break;
        }
        if (t.within_limits == 0)
            state = QColor(180, 180, 180);
        m->draftColor(i, 0, state);

        if (t.in_ignore_zone == 1) {
            m->draftColor(i, 1, QColor(255, 255, 0, 150));
            m->draftColor(i, 2, QColor(255, 255, 0, 150));
        }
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
    if (tableModel->cellText(current.row(), current.column()).isEmpty())
        return;
    const double x = tableModel->cellText(current.row(), 1).toDouble();
    const double y = tableModel->cellText(current.row(), 2).toDouble();
    emit signalSetMarkedTrack(x, y);
}
