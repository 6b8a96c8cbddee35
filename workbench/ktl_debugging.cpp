/*
 * Builds the debugging panel, a column of five buttons that open the target list, track list, two
 * plots and parameter editor, and ties those windows together. The constructor gives each track
 * slot a colour, which the plots and both lists share through colorTable. Each refresh has two
 * halves: refreshViews reads the tracker into a snapshot and redraws the plots, then showTables
 * fills the list models from that snapshot alone. Signals between the windows are joined in
 * slotSignalsConnect, not at construction.
 */
#include "ktl_debugging.h"

#include <QCommandLinkButton>
#include <QGridLayout>
#include <QIcon>
#include <QMutex>

#include "ktl_historyplot.h"
#include "ktl_infotargetlist.h"
#include "ktl_infotracklist.h"
#include "ktl_parameter.h"
#include "ktl_plot.h"
#include "plotrequests.h"
#include "ktl_utils.h"
#include "tt_context.h"
#include "tt_tracker.h"

void Ui_ktl_debugging::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ktl_debugging"));
    form->resize(460, 630);
    form->setMinimumSize(300, 300);
    form->setWindowIcon(QIcon(QStringLiteral(":/debug_icon.png")));
    gridLayout = new QGridLayout(form);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    // Each button is a child of the form, so Qt deletes it with the form. The object name must
    // match the on_<name>_clicked slot, because connectSlotsByName pairs them by that text.
    auto button = [form, this](const char *name, const char *icon, int row) {
        auto *b = new QCommandLinkButton(form);
        b->setObjectName(QLatin1String(name));
        b->setIcon(QIcon(QLatin1String(icon)));
        b->setIconSize(QSize(40, 40));
        gridLayout->addWidget(b, row, 0);
        return b;
    };
    commandLinkButton_XYPlot = button("commandLinkButton_XYPlot", ":/xy_plot_icon.png", 0);
    commandLinkButton_TargetListXY = button("commandLinkButton_TargetListXY", ":/targetlist_table_icon.png", 1);
    commandLinkButton_TrackList = button("commandLinkButton_TrackList", ":/tracklist_table_icon.png", 2);
    commandLinkButton_TrackHistory = button("commandLinkButton_TrackHistory", ":/hist_plot_icon.png", 3);
    commandLinkButton_Parameter = button("commandLinkButton_Parameter", ":/parameter_icon.png", 4);
    // Needs all five buttons to exist, since it writes to each of them.
    retranslateUi(form);
    // Comes after the buttons are created and named: only children present at this moment are
    // searched, and a button added later would stay unconnected.
    QMetaObject::connectSlotsByName(form);
}

void Ui_ktl_debugging::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QStringLiteral("Form"));
    commandLinkButton_XYPlot->setText(QStringLiteral("XY Plot"));
    commandLinkButton_XYPlot->setDescription(
        QStringLiteral("Two dimensional plot which displays all targets and active tracks."));
    commandLinkButton_TargetListXY->setText(QStringLiteral("XY Target List"));
    commandLinkButton_TargetListXY->setDescription(QStringLiteral(
        "List of all received targets after conversion from polar to cartesian target list."));
    commandLinkButton_TrackList->setText(QStringLiteral("Track List"));
    commandLinkButton_TrackList->setDescription(QStringLiteral(
        "List of all active tracks. Besides, unreleased tracks in potential or tentative state or "
        "invisible tracks are shown in table."));
    commandLinkButton_TrackHistory->setText(QStringLiteral("Track History"));
    commandLinkButton_TrackHistory->setDescription(QStringLiteral(
        "Plotting track information over track history. To choose track for displaying history "
        "information you have to select a track from track list."));
    commandLinkButton_Parameter->setText(QStringLiteral("Tracker Parameter"));
    commandLinkButton_Parameter->setDescription(
        QStringLiteral("Configuration widget for all necessary tracker parameters."));
}

ktl_debugging::ktl_debugging(tt_tracker *tracker, QMutex *lock, ktl_parameter *parameter)
    : QWidget(nullptr)
    , ui(new Ui_ktl_debugging)
{
    ui->setupUi(this);
    // Replaces the "Form" title that setupUi has just set, so it has to follow that call.
    setWindowTitle(QStringLiteral("Debugging"));
    ktl_registerMetaTypes();
    utils = new ktl_utils(this);
    parameterEditor = parameter;
    trackerLock = lock;
    // The lists and plots are created without this panel as parent, so they are not its Qt
    // children and the destructor deletes them by hand. The parameter editor is only borrowed and
    // is not deleted there.
    infoTargetList = new ktl_infoTargetList(tracker);
    infoTrackList = new ktl_infoTrackList(tracker);
    plotXY = new ktl_plot(tracker, lock);
    plotHistory = new ktl_historyPlot(tracker, lock);
    void *handle = nullptr;
    // The handle is taken only when there is a tracker and the call returns 0; the code that reads
    // coreHandle tests it for null.
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);

    // Colours are bound to slots, not to track numbers. Slots 0 to 11 get the named colours, red
    // first, and slot 12 the first computed hue.
    for (int i = 0; i < int(TT_MAX_TRACKS); ++i) {
        const QColor colour = colorGenerator.getNewColor();
        colorTable.insert(uint32_t(i), colour);
        // The fields are track number, slot and object id. No track exists yet, so only the slot
        // is filled in.
        tt_object_id_t id{0, i, 0};
        plotXY->addTrackGraphs(colour, id);
        // One redraw of the history plot, after the last slot.
        plotHistory->setTrackColor(colour, id, i == int(TT_MAX_TRACKS) - 1);
    }
    handColorsToLists();
}

ktl_debugging::~ktl_debugging()
{
    // The track graphs go with the two plots' widgets below; deleting them
    // one by one first would only cost time (thousands of curves).
    colorTable.clear();
    // Has to run before the lists are deleted below, as it calls into both of them.
    handColorsToLists();
    delete ui;
    delete utils;
    delete infoTargetList;
    delete infoTrackList;
    delete plotXY;
    delete plotHistory;
}

// Passes the whole table to both lists; call it after every change to colorTable so that they
// agree with it.
void ktl_debugging::handColorsToLists()
{
    infoTargetList->setTrackColors(colorTable);
    infoTrackList->setTrackColors(colorTable);
}

ktl_tables ktl_debugging::refreshViews()
{
    auto tables = std::make_shared<ktl_tableSnapshot>();
    // The track capture takes the context by reference, so it is skipped without one; the target
    // capture takes the pointer itself.
    if (coreHandle)
        ktl_infoTrackList::capture(*coreHandle, tables.get());
    plotXY->updatePlot();
    plotHistory->updateHistoryPlot();
    // Last: the capture sorts the context's targets, which the plot reads
    // in the tracker's order.
    ktl_infoTargetList::capture(coreHandle, tables.get());
    return tables;
}

void ktl_debugging::showTables(ktl_tables tables)
{
    if (!tables)
        return;
    infoTrackList->fillModel(*tables);
    infoTargetList->fillModel(*tables);
}

void ktl_debugging::slotSignalsConnect(bool enable)
{
    // Unique: the main window enables the links on every press of its
    // debugging button, and a doubled link would draw everything twice.
    using plotrequests::join;
    join(infoTrackList, &ktl_infoTrackList::signalSetMarkedTrack, plotXY, &ktl_plot::slotSetMarkedTrack,
         enable);
    join(infoTargetList, &ktl_infoTargetList::signalSetMarkedTrack, plotXY,
         &ktl_plot::slotSetMarkedTarget, enable);
    join(this, &ktl_debugging::signalUpdateIgnoreZone, plotXY, &ktl_plot::slotUpdateIgnoreZone, enable);
    join(this, &ktl_debugging::signalUpdateEventZone, plotXY, &ktl_plot::slotUpdateEventZone, enable);
    join(infoTrackList, &ktl_infoTrackList::signalTrackSelected, plotHistory,
         &ktl_historyPlot::slotSetTrackGraph, enable);
    // The panel also works without a parameter editor; its two links are then left out.
    if (parameterEditor) {
        join(parameterEditor, &ktl_parameter::signalRemoveAllTracksFromPlot, plotXY,
             &ktl_plot::slotRemoveAllTracksFromPlot, enable);
        join(parameterEditor, &ktl_parameter::signalRemoveAllTracksFromHistoryPlot, plotHistory,
             &ktl_historyPlot::slotRemoveAllTracksFromHistoryPlot, enable);
    }
    // This link runs from the plot back to the panel, which passes the colour on through its own
    // signalUpdateTrackColor.
    join(plotHistory, &ktl_historyPlot::signalUpdateTrackColor, this,
         &ktl_debugging::slotUpdateTrackColor, enable);
    plotHistory->slotSignalsConnect(enable);
    plotXY->slotSignalsConnect(enable);
}

void ktl_debugging::slotSetProductCode(QString product)
{
    plotXY->slotSetProductCode(product);
}

void ktl_debugging::slotSetLabelingEnabledFlag(bool_it state)
{
    plotXY->slotSetLabelingEnabledFlag(state);
    infoTrackList->slotSetLabelingEnabledFlag(state);
}

void ktl_debugging::slotRemoveTrack(uint32_it trackNumber)
{
    if (!coreHandle)
        return;
    // Taken before the first slot is read and held until return, so the track cannot change hands
    // between the match and the clearing of its graphs.
    QMutexLocker guard(trackerLock);
    for (int i = 0; i < int(TT_MAX_TRACKS); ++i) {
        const tt_track_t &t = coreHandle->tracks[i];
        // A free slot is passed over even if its old number still matches.
        if (t.state == TT_TRACK_FREE || uint32_t(t.track_number) != trackNumber)
            continue;
        tt_object_id_t id{t.track_number, t.slot, t.object_id};
        // The key is the slot, not the number: removing track 57 held in slot 3 erases key 3.
        colorTable.remove(uint32_t(t.slot));
        handColorsToLists();
        // Empty, not delete: the slot is reused by later tracks, which must
        // still find their graphs there.
        plotXY->clearTrackGraphs(id);
        plotHistory->clearTrackGraphs(id);
        // Stops at the first match; an unknown number falls out of the loop and changes nothing.
        return;
    }
}

void ktl_debugging::slotUpdateTrackColorFromGUI(QColor, uint32_it)
{
    // Colours chosen on the site plan are not taken over: the workbench keeps
    // one colour per track slot.
}

void ktl_debugging::slotUpdateTrackColor(tt_object_id_t trackId, QColor color)
{
    emit signalUpdateTrackColor(trackId, color);
}

void ktl_debugging::on_commandLinkButton_XYPlot_clicked()
{
    plotXY->show();
}

void ktl_debugging::on_commandLinkButton_TargetListXY_clicked()
{
    infoTargetList->show();
}

void ktl_debugging::on_commandLinkButton_TrackList_clicked()
{
    infoTrackList->show();
}

void ktl_debugging::on_commandLinkButton_TrackHistory_clicked()
{
    plotHistory->show();
}

void ktl_debugging::on_commandLinkButton_Parameter_clicked()
{
    if (!parameterEditor)
        return;
    // Refreshed before it is shown, on each press of the button.
    parameterEditor->refreshParameters();
    parameterEditor->show();
}
