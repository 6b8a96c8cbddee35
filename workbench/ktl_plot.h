#pragma once
// ktl_plot: the "XY Plot" window: a top view, in metres, of the local
// tracker's targets, clusters, tracks, zones and sensor beam on one
// plottingWidget subplot (1, 1).
// Thread contract: the window and its widgets live in the GUI thread, where
// construction and the beam call the widget directly. updatePlot() runs in
// the tracker thread holding the tracker's lock; it reaches the widget only
// through this class's request signals (auto connection: queued from there)
// and reads the check boxes through atomics the GUI thread mirrors them to.
// GUI-thread slots that read the tracker context take the lock themselves.

#include <QColor>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <array>
#include <atomic>

#include "ktl_types.h"
#include "plottingwidget.h"

class QCheckBox;
class QGridLayout;
class QMutex;
class QSpinBox;
class QVBoxLayout;
class ktl_utils;
class tt_tracker;
struct tt_context_t;
struct tt_track_t;

class Ui_ktl_plot
{
public:
    QGridLayout *gridLayout_2 = nullptr;
    QGridLayout *gridLayout = nullptr;
    QVBoxLayout *plotLayout = nullptr;
    QGridLayout *gridLayout_3 = nullptr;
    QCheckBox *cb_tracks = nullptr;
    QSpinBox *sb_track = nullptr;
    QCheckBox *cb_target = nullptr;
    QSpinBox *sb_targets = nullptr;
    QCheckBox *cb_tracksLine = nullptr;
    QSpinBox *sb_trackLine = nullptr;
    QCheckBox *cb_clusteredTargets = nullptr;
    QCheckBox *cb_tracksPrediction = nullptr;
    QSpinBox *sb_trackPrediction = nullptr;
    QCheckBox *cb_unavailableTargets = nullptr;
    QCheckBox *cb_trackDirection = nullptr;
    QCheckBox *cb_gates = nullptr;
    QSpinBox *sb_trackGate = nullptr;
    QCheckBox *cb_trackDimension = nullptr;

    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);
};

class ktl_plot : public QWidget
{
    Q_OBJECT
public:
    ktl_plot(tt_tracker *tracker, QMutex *trackerLock);
    ~ktl_plot() override;

    void initPlot();
    void drawBeam(QString product);
    void updatePlot();
    void refresh() { updatePlot(); }
    // GUI thread, without the tracker's lock: make or delete a track slot's
    // graphs at once, then store their handles under the lock (updatePlot
    // feeds graphs by handle; one without a handle by name).
    void addTrackGraphs(QColor color, tt_object_id_t id);
    void createTrackGraphs(QColor color, tt_object_id_t id) { addTrackGraphs(color, id); }
    void clearTrackGraphs(tt_object_id_t id);
    void deleteTrackGraphs(tt_object_id_t id);
    static QColor nextClusterColor();
    static QColor nextTrackColor() { return nextClusterColor(); }

    plottingWidget *plotWidget() const { return plot; }
    Ui_ktl_plot *form() const { return ui; }
    QStringList trackBaseNames() const { return trackNames; }

signals:
    void addGraph(int, int, QString, QColor, lineStyle_t, double, scatterStyle_t, double);
    void addData(int, int, QString, double, double, bool);
    void addScatter(int, int, QString, QColor, QColor, scatterStyle_t, double, bool, bool);
    void deleteGraph(int, int, QString);
    void clearGraph(int, int, QString);
    void signalReplot(int, int);
    void setScatterFull(int, int, QString, QColor);
    void changeScatterSize(int, int, QString, int);
    void changeLineSize(int, int, QString, double);
    void setGraphVisible(int, int, QString, bool);
    void changeGraphColor(int, int, QString, QColor);
    void addShapeItem(int, int, QString, QPen, QBrush, bool);
    void setShapeItem(int, int, QString, QVector<double>, QVector<double>, bool);
    void deleteShapeItem(int, int, QString);
    void setShapeItemVisible(int, int, QString, bool);
    // Replaces a graph's points in one request (the per-cycle update sends a
    // whole graph at once instead of one request per point).
    void addDataVector(int, int, QString, QVector<double>, QVector<double>, bool);
    // Everything a cycle changes, as one request (plottingWidget::applyUpdates).
    void applyUpdates(int, int, plotUpdateList);

public slots:
    void slotSetProductCode(QString product);
    void slotRemoveAllTracksFromPlot();
    void slotSetLabelingEnabledFlag(bool_it state);
    void slotSignalsConnect(bool enable);
    void slotSetMarkedTrack(double x, double y);
    void slotSetMarkedTarget(double x, double y);
    void slotUpdateIgnoreZone();
    void slotUpdateEventZone();

private slots:
    void on_cb_target_clicked(bool checked);
    void on_sb_targets_valueChanged(int arg1);
    void on_cb_unavailableTargets_clicked(bool checked);
    void on_cb_tracks_clicked(bool checked);
    void on_cb_tracksLine_clicked(bool checked);
    void on_cb_trackDirection_clicked(bool checked);
    void on_cb_tracksPrediction_clicked(bool checked);
    void on_cb_gates_clicked(bool checked);
    void on_cb_trackDimension_clicked(bool checked);
    void on_sb_track_valueChanged(int arg1);
    void on_sb_trackLine_valueChanged(int arg1);
    void on_sb_trackPrediction_valueChanged(int arg1);
    void on_sb_trackGate_valueChanged(int arg1);
    void on_cb_clusteredTargets_clicked(bool checked);

private:
    // A graph the update feeds: its name, and its handle in the plotting
    // widget (-1 while it has none; then the update names it).
    struct Graph {
        QString name;
        int handle = -1;
    };
    // The graphs of one track slot, named once; the dimension is a shape,
    // which goes by name.
    struct SlotNames {
        Graph track, line, prediction, gate, start, direction;
        QString dimension;
    };
    // The points of each slot's direction, gate and outline, refilled every
    // update (tracker lock held): once the plotting widget has applied a
    // batch nothing else holds them, so a cycle allocates none of them.
    struct SlotPoints {
        QVector<double> directionX, directionY, gateX, gateY, outlineX, outlineY;
    };
    struct ZoneShape {
        QString name;
        bool ignore = false;
        QVector<double> x, y;
        bool operator==(const ZoneShape &o) const
        {
            return name == o.name && ignore == o.ignore && x == o.x && y == o.y;
        }
    };
    QVector<ZoneShape> activeZones() const;
    void drawZones(bool replot);
    const SlotNames &slotNames(int slot);
    void takeHandles(Graph *graphs, int count) const;
    void takeSlotHandles(int slot);
    void addSlotClear(plotUpdateList &batch, int slot);
    static plotUpdate_t &addStep(plotUpdateList &batch, plotUpdate_t::Kind kind, const Graph &graph);
    static void addDimension(plotUpdateList &batch, const tt_track_t &track, const QString &name, bool visible,
                             SlotPoints &points);
    void clearSlotGraphs(int slot);
    void setForEveryTrack(const QString &suffix, bool visible);

    Ui_ktl_plot *ui = nullptr;
    plottingWidget *plot = nullptr;
    tt_context_t *coreHandle = nullptr;
    QMutex *trackerLock = nullptr;
    QStringList trackNames;
    ktl_utils *utils = nullptr;
    std::atomic<uint16_t> labelingEnabled{0};
    std::atomic<uint16_t> highlightMultipath{0};
    // Check states the tracker thread reads, mirrored from the form.
    std::atomic<bool> showTargets{true};
    std::atomic<bool> showClusters{false};
    std::atomic<bool> showPrediction{true};
    std::atomic<bool> showGates{true};
    std::atomic<bool> showDimension{true};
    // Slots whose graphs hold something; only those need emptying.
    std::array<bool, TT_MAX_TRACKS> drawn{};
    // The graphs of the five target classes (static, receding, approaching,
    // ignore zone, multipath) and the two marks.
    std::array<Graph, 5> targetGraphs;
    Graph targetMark, trackMark;
    // The cluster graphs: "Cluster -4", "Cluster -2", "Cluster 0" and on,
    // then "Target Highest Cluster" (see clusterGraphIndex).
    QVector<Graph> clusterGraphs;
    // Positions in clusterGraphs given points by the last update, in
    // ascending order: the next update empties only those.
    QVector<int> filledClusterGraphs;
    // The zone shapes that exist, in the order they were added, and whether
    // no other shape was added after them.
    QVector<ZoneShape> shownZones;
    std::array<SlotPoints, TT_MAX_TRACKS> slotPoints;
    bool zonesOnTop = false;
    QVector<SlotNames> names;
};
