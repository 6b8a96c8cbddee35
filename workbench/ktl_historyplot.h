#pragma once
// ktl_historyPlot: the "Track History" window: the course of a track's
// values, features, class likelihoods and associated-target values over its
// age, for the track selected in the track list.
//
// Thread contract: as ktl_plot. updateHistoryPlot() runs in the tracker
// thread under the tracker's lock and reaches the plotting widget only
// through the request signals (queued from there); the points of one cycle
// go out as a single applyUpdates request. The GUI-thread slots that
// read the tracker context (selection, check boxes, remove-all) take the
// tracker's lock; they and the constructor call the widget directly.

#include <QColor>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <functional>

#include "ktl_types.h"
#include "plottingwidget.h"

class QGridLayout;
class QGroupBox;
class QMutex;
class QPushButton;
class ktl_utils;
class tt_tracker;
struct tt_context_t;
struct tt_track_t;

class Ui_ktl_historyPlot
{
public:
    QGridLayout *gridLayout = nullptr;
    QGridLayout *histPlot = nullptr;
    QGridLayout *gridLayout_2 = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QGroupBox *groupBox_4 = nullptr;
    QGroupBox *groupBox = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QGridLayout *gridLayout_5 = nullptr;
    QGridLayout *gridLayout_6 = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QGridLayout *gridLayout_4 = nullptr;
    QGridLayout *gridLayout_checkBoxFeatures = nullptr;
    QGridLayout *gridLayout_checkBoxClass = nullptr;
    QGridLayout *gridLayout_checkBoxTrack = nullptr;
    QGridLayout *gridLayout_checkBoxTarget = nullptr;
    QPushButton *pushButton_Rescale = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

class ktl_historyPlot : public QWidget
{
    Q_OBJECT
public:
    ktl_historyPlot(tt_tracker *tracker, QMutex *trackerLock);
    ~ktl_historyPlot() override;

    void initAxes();
    void addCheckBoxes();
    void addHistoryGraphs();
    void addClassGraphs(const QString &s, int classIndex);
    // Colours the slot's graphs; with `replot` false the redraw is left to a
    // later call (colouring all slots at once redraws once, not per slot).
    void setTrackColor(QColor color, tt_object_id_t id, bool replot = true);
    void createTrackGraphs(QColor color, tt_object_id_t id) { setTrackColor(color, id); }
    void updateHistoryPlot();
    void refresh() { updateHistoryPlot(); }
    void setClassGraphsVisible(const QString &s, int classIndex, bool visible);
    void clearClassGraphs(const QString &s, int classIndex);
    void deleteClassGraphs(const QString &s, int classIndex);
    void clearTrackGraphs(tt_object_id_t id);
    void deleteTrackGraphs(tt_object_id_t id);

    plottingWidget *plotWidget() const { return plot; }
    uint32_t selectedTrack() const { return selected; }
    static QStringList featureNames();
    static QStringList trackValueNames();
    static QStringList targetValueNames();

signals:
    void addGraph(int, int, QString, QColor, lineStyle_t, double, scatterStyle_t, double);
    void addData(int, int, QString, double, double, bool);
    void addDataPoints(int, int, QStringList, QVector<double>, QVector<double>);
    // Everything a cycle changes, as one request (plottingWidget::applyUpdates).
    void applyUpdates(int, int, plotUpdateList);
    void addScatter(int, int, QString, QColor, QColor, scatterStyle_t, double, bool, bool);
    void clearGraph(int, int, QString);
    void deleteGraph(int, int, QString);
    void setGraphVisible(int, int, QString, bool);
    void signalReplot(int, int);
    void setScatterFull(int, int, QString, QColor);
    void changeScatterSize(int, int, QString, int);
    void changeLineSize(int, int, QString, double);
    void changeGraphColor(int, int, QString, QColor);
    void signalUpdateTrackColor(tt_object_id_t, QColor);

public slots:
    void slotSignalsConnect(bool enable);
    void slotSetTrackGraph(uint trackObjectId);
    void slotSetGraphVisible(bool visible);
    void slotSetGraphVisibleClassLikelihood(bool checked);
    void slotRemoveAllTracksFromHistoryPlot();

private slots:
    void on_pushButton_Rescale_clicked();

private:
    enum Group { Tracks, Features, Targets };
    void forEveryCurve(const QString &s, const std::function<void(const QString &)> &action);
    QString slotTextOf(uint32_t trackId) const;
    void applyCheckBoxes(const QString &s);

    // The curve names of every slot, made once, and the handles of those
    // curves in the plotting widget (-1: none): the per-cycle update sends
    // thousands of points and addresses them by handle, so it neither copies
    // nor looks up a name per point. The handles are written in the GUI
    // thread under the tracker's lock (or before the view is linked) and
    // read by updateHistoryPlot under that lock.
    // A cycle's points of one track go as one step with the track's age as
    // their x: `pointGraphs` lists the handles of the curves that get a
    // point, in the order updateHistoryPlot gives their values, without and
    // with the target curves ([0], [1]); remade whenever a handle changes.
    struct SlotNames {
        QStringList track, feature, target, likelihood;
        QVector<int> trackGraph, featureGraph, targetGraph, likelihoodGraph;
        QVector<int> pointGraphs[2];
    };
    QVector<SlotNames> names;
    QVector<int> handlesOf(const QStringList &graphNames) const;
    static void listPointGraphs(SlotNames &n);

    Ui_ktl_historyPlot *ui = nullptr;
    plottingWidget *plot = nullptr;
    tt_context_t *coreHandle = nullptr;
    QMutex *trackerLock = nullptr;
    uint32_t selected = 0;
    QStringList features;
    QStringList trackValues;
    QStringList targetValues;
    QStringList classNames;
    ktl_utils *utils = nullptr;
};
