#pragma once
// ktl_debugging: the "Debugging" launcher window of the tracker workbench. It
// owns the four debug views, refreshes and links them after every tracker
// cycle and keeps the track colour table shared by all views.
// Thread contract: GUI thread, except refreshViews(), which the tracker
// thread calls after every cycle holding the tracker's lock (owned by
// ktl_interface): it feeds the two plots through their request signals and
// returns the tables' snapshot, which reaches showTables queued. The table
// models and colour table are written in the GUI thread only.

#include <QColor>
#include <QHash>
#include <QWidget>

#include "ktl_colorgenerator.h"
#include "ktl_tables.h"
#include "ktl_types.h"

class QCommandLinkButton;
class QGridLayout;
class QMutex;
class ktl_historyPlot;
class ktl_infoTargetList;
class ktl_infoTrackList;
class ktl_parameter;
class ktl_plot;
class ktl_utils;
class tt_tracker;
struct tt_context_t;

class Ui_ktl_debugging
{
public:
    QGridLayout *gridLayout = nullptr;
    QCommandLinkButton *commandLinkButton_XYPlot = nullptr;
    QCommandLinkButton *commandLinkButton_TargetListXY = nullptr;
    QCommandLinkButton *commandLinkButton_TrackList = nullptr;
    QCommandLinkButton *commandLinkButton_TrackHistory = nullptr;
    QCommandLinkButton *commandLinkButton_Parameter = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

class ktl_debugging : public QWidget
{
    Q_OBJECT
public:
    ktl_debugging(tt_tracker *tracker, QMutex *trackerLock, ktl_parameter *parameter);
    ~ktl_debugging() override;

    ktl_tables refreshViews();
    QHash<uint32_t, QColor> trackColors() const { return colorTable; }

    ktl_infoTargetList *targetList() const { return infoTargetList; }
    ktl_infoTrackList *trackList() const { return infoTrackList; }
    ktl_plot *xyPlot() const { return plotXY; }
    ktl_historyPlot *historyPlot() const { return plotHistory; }
    Ui_ktl_debugging *form() const { return ui; }

signals:
    void signalUpdateTrackColor(tt_object_id_t, QColor);
    void signalUpdateIgnoreZone();
    void signalUpdateEventZone();

public slots:
    void showTables(ktl_tables tables);
    void slotUpdateTrackColorFromGUI(QColor color, uint32_it trackId);
    void slotRemoveTrack(uint32_it trackNumber); // takes the tracker's lock
    void slotSetProductCode(QString product);
    void slotSetLabelingEnabledFlag(bool_it state);
    void slotSignalsConnect(bool enable);

private slots:
    void on_commandLinkButton_XYPlot_clicked();
    void on_commandLinkButton_TargetListXY_clicked();
    void on_commandLinkButton_TrackList_clicked();
    void on_commandLinkButton_TrackHistory_clicked();
    void on_commandLinkButton_Parameter_clicked();
    void slotUpdateTrackColor(tt_object_id_t trackId, QColor color);

private:
    void handColorsToLists();

    Ui_ktl_debugging *ui = nullptr;
    ktl_infoTargetList *infoTargetList = nullptr;
    ktl_infoTrackList *infoTrackList = nullptr;
    ktl_plot *plotXY = nullptr;
    ktl_historyPlot *plotHistory = nullptr;
    ktl_parameter *parameterEditor = nullptr;
    ktl_utils *utils = nullptr;
    tt_context_t *coreHandle = nullptr;
    QMutex *trackerLock = nullptr;
    ktl_colorGenerator colorGenerator;
    QHash<uint32_t, QColor> colorTable;
};
