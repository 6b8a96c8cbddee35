/*
 * Shows the tracker's targets, clusters, tracks and zones in an XY plot. The constructor builds
 * the form, joins this class's signals to the plotting widget and creates the fixed graphs;
 * addTrackGraphs and deleteTrackGraphs add and remove the graphs of one track slot. updatePlot
 * reads the tracker's context, gathers the changes in one batch and emits it, followed by a
 * replot. It may run in the tracker thread, so it reads copies of the check states instead of the
 * widgets, and trackerLock guards the context and the slot names it uses.
 */
#include "ktl_plot.h"

#include "plotrequests.h"
#include "windowfit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIcon>
#include <QMutex>
#include <QSpacerItem>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <iterator>
#include <cmath>

#include "ktl_utils.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace {
double g_clusterHue = 0.0;

// The graphs of one track slot besides its dimension shape, in the order
// they are emptied and deleted.
const char *const kTrackSuffixes[] = {"", " Line", " Prediction", " Gate", " Start Point",
                                      " Direction"};
}

// The object names matter as much as the layout: connectSlotsByName pairs a child named cb_tracks
// with the slot on_cb_tracks_clicked, so a renamed widget loses its slot. It is called last, when
// the children exist and hold their start values; setting those afterwards would already run slots
// such as on_sb_track_valueChanged.
void Ui_ktl_plot::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ktl_plot"));
    form->resize(1066, 1018);
    form->setWindowIcon(QIcon(QStringLiteral(":/xy_plot_icon.png")));
    gridLayout_2 = new QGridLayout(form);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout_2->setContentsMargins(5, 5, 5, 5);
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    plotLayout = new QVBoxLayout();
    plotLayout->setObjectName(QStringLiteral("plotLayout"));
    gridLayout->addLayout(plotLayout, 0, 0);
    gridLayout_3 = new QGridLayout();
    gridLayout_3->setObjectName(QStringLiteral("gridLayout_3"));

    auto check = [form](const char *name, bool checked) {
        auto *box = new QCheckBox(form);
        box->setObjectName(QLatin1String(name));
        box->setChecked(checked);
        return box;
    };
    auto spin = [form](const char *name, int value) {
        auto *box = new QSpinBox(form);
        box->setObjectName(QLatin1String(name));
        box->setValue(value);
        return box;
    };
    cb_tracks = check("cb_tracks", true);
    sb_track = spin("sb_track", 15);
    cb_target = check("cb_target", true);
    sb_targets = spin("sb_targets", 15);
    cb_tracksLine = check("cb_tracksLine", true);
    sb_trackLine = spin("sb_trackLine", 4);
    cb_clusteredTargets = check("cb_clusteredTargets", false);
    cb_clusteredTargets->setAutoRepeat(false);
    cb_tracksPrediction = check("cb_tracksPrediction", true);
    sb_trackPrediction = spin("sb_trackPrediction", 15);
    cb_unavailableTargets = check("cb_unavailableTargets", false);
    cb_trackDirection = check("cb_trackDirection", true);
    cb_gates = check("cb_gates", true);
    sb_trackGate = spin("sb_trackGate", 4);
    cb_trackDimension = check("cb_trackDimension", true);

    gridLayout_3->addWidget(cb_tracks, 0, 0);
    gridLayout_3->addWidget(sb_track, 0, 1);
    gridLayout_3->addWidget(cb_target, 0, 2);
    gridLayout_3->addWidget(sb_targets, 0, 3);
    gridLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    gridLayout_3->addWidget(cb_tracksLine, 1, 0);
    gridLayout_3->addWidget(sb_trackLine, 1, 1);
    gridLayout_3->addWidget(cb_clusteredTargets, 1, 2);
    gridLayout_3->addWidget(cb_tracksPrediction, 2, 0);
    gridLayout_3->addWidget(sb_trackPrediction, 2, 1);
    gridLayout_3->addWidget(cb_unavailableTargets, 2, 2);
    gridLayout_3->addWidget(cb_trackDirection, 3, 0);
    gridLayout_3->addWidget(cb_gates, 4, 0);
    gridLayout_3->addWidget(sb_trackGate, 4, 1);
    gridLayout_3->addWidget(cb_trackDimension, 5, 0);
    gridLayout->addLayout(gridLayout_3, 1, 0);
    gridLayout_2->addLayout(gridLayout, 0, 0);

    retranslateUi(form);
    QMetaObject::connectSlotsByName(form);
}

void Ui_ktl_plot::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QStringLiteral("Form"));
    cb_tracks->setText(QStringLiteral("Track Origin"));
    cb_target->setText(QStringLiteral("Targets"));
    cb_tracksLine->setText(QStringLiteral("Track Line"));
    cb_clusteredTargets->setText(QStringLiteral("Clustered Targets"));
    cb_tracksPrediction->setText(QStringLiteral("Track Prediction"));
    cb_unavailableTargets->setText(QStringLiteral("Highlight Multipath"));
    cb_trackDirection->setText(QStringLiteral("Track Direction"));
    cb_gates->setText(QStringLiteral("Track Gates"));
    cb_trackDimension->setText(QStringLiteral("Track Dimension"));
}

// The order of the steps counts. The form comes first, since check states and graph sizes are read
// from it. The signals are joined to the plot before anything is emitted, or the first zone shapes
// would be lost. initPlot adds the beam before the zones, which have to lie over it.
ktl_plot::ktl_plot(tt_tracker *tracker, QMutex *lock)
    : QWidget(nullptr)
    , ui(new Ui_ktl_plot)
{
    ktl_registerMetaTypes();
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("XY Plot"));
    platform::fitToAvailableScreen(this);
    utils = new ktl_utils(this);
    trackerLock = lock;
    void *handle = nullptr;
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);

    // Mirror the check states the tracker thread reads.
    connect(ui->cb_target, &QCheckBox::toggled, this, [this](bool on) { showTargets = on; });
    connect(ui->cb_clusteredTargets, &QCheckBox::toggled, this, [this](bool on) { showClusters = on; });
    connect(ui->cb_tracksPrediction, &QCheckBox::toggled, this, [this](bool on) { showPrediction = on; });
    connect(ui->cb_gates, &QCheckBox::toggled, this, [this](bool on) { showGates = on; });
    connect(ui->cb_trackDimension, &QCheckBox::toggled, this, [this](bool on) { showDimension = on; });
    // toggled is emitted on a change only, so the states set by setupUi are copied once by hand.
    // updatePlot needs these copies because a widget must not be touched outside the GUI thread.
    showTargets = ui->cb_target->isChecked();
    showClusters = ui->cb_clusteredTargets->isChecked();
    showPrediction = ui->cb_tracksPrediction->isChecked();
    showGates = ui->cb_gates->isChecked();
    showDimension = ui->cb_trackDimension->isChecked();

    plot = new plottingWidget(1, 1);
    ui->plotLayout->addWidget(plot);
    slotSignalsConnect(true);
    initPlot();
    slotUpdateIgnoreZone();
    slotUpdateEventZone();
    labelingEnabled = 0;
    highlightMultipath = 0;
}

ktl_plot::~ktl_plot()
{
    // plot became a child of this widget when it was added to the layout; deleting it here takes
    // it out of the child list, so Qt does not delete it again. ui holds plain pointers, and the
    // controls they point to go with this widget as its children.
    delete utils;
    delete plot;
    delete ui;
}

// Each signal is paired with the plot function that carries it out, and enable is passed on to
// every pairing. Going through signals lets updatePlot ask for changes from the tracker thread,
// where a direct call would touch a widget.
void ktl_plot::slotSignalsConnect(bool enable)
{
    using W = plottingWidget;
    plotrequests::joinCommon(this, plot, enable);
    plotrequests::join(this, &ktl_plot::addShapeItem, plot, &W::addShapeItem, enable);
    plotrequests::join(this, &ktl_plot::setShapeItem, plot, &W::setShapeItem, enable);
    plotrequests::join(this, &ktl_plot::deleteShapeItem, plot, &W::deleteShapeItem, enable);
    plotrequests::join(this, &ktl_plot::setShapeItemVisible, plot, &W::setShapeItemVisible, enable);
    plotrequests::join(this, &ktl_plot::addDataVector, plot,
                       qOverload<int, int, QString, QVector<double>, QVector<double>, bool>(&W::addData),
                       enable);
}

QColor ktl_plot::nextClusterColor()
{
    // The hue moves on by a fixed part of the circle and wraps at 1, so neighbouring cluster
    // numbers get clearly different colours. From 0 it runs 0.309, 0.618, 0.927, 0.236, which
    // gives the hues 110, 221, 332 and 84. As the fraction stays below 1, the hue stays below 359.
    g_clusterHue = std::fmod(g_clusterHue + 0.3090169943749475, 1.0);
    return QColor::fromHsv(int(std::trunc(g_clusterHue * 359)), 229, 229, 255);
}

void ktl_plot::initPlot()
{
    plot->setXLabel(1, 1, true, QStringLiteral("x-Axis (m)"));
    plot->setYLabel(1, 1, true, QStringLiteral("y-Axis (m)"));
    plot->setXYAxisScale(1, 1, axisPropertyFixed, axisPropertyFixed, -150, 150, 0, 300);
    plot->setDefaultZoomingRange(1, 1);

    auto targetGraph = [this](const char *name, const char *colour, scatterStyle_t symbol) {
        plot->slotAddGraph(1, 1, QString::fromLatin1(name), QColor(QLatin1String(colour)),
                           lineStyle_t(0), 1.0, symbol, double(ui->sb_targets->value()));
    };
    targetGraph("Targets Static", "black", scatterStyle_t(2));
    targetGraph("Targets Receding", "green", scatterStyle_t(2));
    targetGraph("Targets Approaching", "red", scatterStyle_t(2));
    targetGraph("Targets Ignore Zone", "black", scatterStyle_t(9));
    targetGraph("Targets Multipath", "yellow", scatterStyle_t(2));
    plot->addScatter(1, 1, QStringLiteral(" Track Mark"), QColor("black"), QColor("black"),
                     scatterStyle_t(13), 24, false, false);
    QColor markFill("black");
    markFill.setAlpha(30);
    plot->addScatter(1, 1, QStringLiteral(" Target Mark"), QColor("black"), markFill,
                     scatterStyle_t(5), 18, true, true);
    plot->addScatter(1, 1, QStringLiteral("Cluster -2"), QColor("black"), QColor("dimgray"),
                     scatterStyle_t(7), 14, true, false);
    plot->addScatter(1, 1, QStringLiteral("Cluster -4"), QColor("black"), QColor("darkgray"),
                     scatterStyle_t(7), 14, true, false);
    plot->slotAddGraph(1, 1, QStringLiteral("Target Highest Cluster"), QColor("black"),
                       lineStyle_t(0), 0.0, scatterStyle_t(4), 20);
    drawBeam(QStringLiteral("Qarn-7320"));
    // The position in this list is what clusterGraphIndex works out: -4 at 0, -2 at 1, cluster k
    // at 2 + k, and the highest targets last, at TT_MAX_TARGETS + 2. The two have to change
    // together. updatePlot tests the full count, TT_MAX_TARGETS + 3, before it fills cluster
    // graphs.
    clusterGraphs.clear();
    clusterGraphs.reserve(int(TT_MAX_TARGETS) + 3);
    clusterGraphs.append(Graph{QStringLiteral("Cluster -4")});
    clusterGraphs.append(Graph{QStringLiteral("Cluster -2")});
    for (int k = 0; k < int(TT_MAX_TARGETS); ++k) {
        const QString name = QStringLiteral("Cluster ") + QString::number(k);
        clusterGraphs.append(Graph{name});
        plot->addScatter(1, 1, name, QColor("black"), nextClusterColor(), scatterStyle_t(7), 14,
                         true, false);
    }
    clusterGraphs.append(Graph{QStringLiteral("Target Highest Cluster")});
    filledClusterGraphs.clear();
    // The order is that of the class numbers updatePlot gives a target: 0 static, 1 receding, 2
    // approaching, 3 ignore zone, 4 multipath. Swapping two names would show targets in the wrong
    // colour.
    const char *const classes[] = {"Targets Static", "Targets Receding", "Targets Approaching",
                                   "Targets Ignore Zone", "Targets Multipath"};
    for (size_t c = 0; c < targetGraphs.size(); ++c)
        targetGraphs[c] = Graph{QLatin1String(classes[c])};
    targetMark = Graph{QStringLiteral(" Target Mark")};
    trackMark = Graph{QStringLiteral(" Track Mark")};
    // Made just above in this thread: the handles are there already.
    takeHandles(targetGraphs.data(), int(targetGraphs.size()));
    takeHandles(&targetMark, 1);
    takeHandles(&trackMark, 1);
    takeHandles(clusterGraphs.data(), clusterGraphs.size());
    plot->replot(1, 1);
    emit signalReplot(1, 1);
}

void ktl_plot::drawBeam(QString product)
{
    Q_UNUSED(product)  // every product has the same beam
    plot->addGraph(1, 1, QStringLiteral("Beam"), QColor("#dddddd"), lineStyle_t(1), 1.0,
                   scatterStyle_t(0), 6.0, itemTextAlignment_t(5), itemTextPositionStyle_t(3),
                   QColor(Qt::black), 8, false);
    plot->addShapeItem(1, 1, QStringLiteral("Beam"), QPen(QColor("#dddddd")),
                       QBrush(QColor::fromHsv(200, 76, 102, 76)), true);
    // The beam was just added and so lies over zones drawn earlier; the next drawZones makes them
    // again on top.
    zonesOnTop = false;
    QVector<double> x{0.0, -204.78801000597247};
    QVector<double> y{0.0, 143.39411061056074};
    // The outline leaves the origin along the left edge, follows an arc of radius 250 from -55 to
    // 55 degrees in steps of one, and returns to the origin: 2 + 111 + 2 points. Sine gives x and
    // cosine y, so 0 degrees lies straight up at (0, 250). The fixed corners at x = ±204.788, y =
    // 143.394 are the arc's own ends.
    for (int a = -55; a <= 55; ++a) {
        const float rad = float(a) * 0.017453292f;
        x.append(250.0 * std::sin(double(rad)));
        y.append(250.0 * std::cos(double(rad)));
    }
    x << 204.78801000597247 << 0.0;
    y << 143.39411061056074 << 0.0;
    plot->setShapeItem(1, 1, QStringLiteral("Beam"), x, y, true);
    // The scale is first left automatic, so that the replot works out a range that fits the beam.
    // That range is then read back and fixed, which keeps later targets and tracks from moving the
    // view. The axes must be read after the replot, not before.
    plot->setXYAxisScale(1, 1, axisPropertyAuto, axisPropertyAuto);
    plot->replot(1, 1);
    plotAxes_t axes;
    plot->getAxes(1, 1, &axes);
    plot->setXYAxisScale(1, 1, axisPropertyFixed, axisPropertyFixed, float(axes.xMin),
                         float(axes.xMax), float(axes.yMin), float(axes.yMax));
    plot->replot(1, 1);
}

void ktl_plot::slotSetProductCode(QString product)
{
    plot->deleteShapeItem(1, 1, QStringLiteral("Beam"));
    drawBeam(product);
    plot->replot(1, 1);
    emit signalReplot(1, 1);
}

// Reads the zone tables of the context, so the caller holds trackerLock and has checked
// coreHandle. The name carries the table index, not a running number: if only ignore zone 3 is
// active, it is called Ignore 3. An active zone with no points still gives an entry, with empty
// vectors.
QVector<ktl_plot::ZoneShape> ktl_plot::activeZones() const
{
    QVector<ZoneShape> zones;
    auto add = [&zones](const QString &name, bool ignore, const auto &z, int maxPoints) {
        if (z.active != 1)
            return;
        ZoneShape shape;
        shape.name = name;
        shape.ignore = ignore;
        const int n = std::min<int>(z.point_count, maxPoints);
        for (int k = 0; k < n; ++k) {
            shape.x.append(z.points[k].x);
            shape.y.append(z.points[k].y);
        }
        // The first point is repeated to close the outline: a zone of 4 points gives 5 values in x
        // and in y.
        if (n > 0) {
            shape.x.append(z.points[0].x);
            shape.y.append(z.points[0].y);
        }
        zones.append(shape);
    };
    for (int i = 0; i < int(TT_MAX_IGNORE_ZONES); ++i)
        add(QStringLiteral("Ignore ") + QString::number(i), true, coreHandle->ignore_zones[i],
            int(TT_MAX_IGNORE_ZONE_POINTS));
    for (int i = 0; i < int(TT_MAX_EVENT_ZONES); ++i)
        add(QStringLiteral("Event ") + QString::number(i), false, coreHandle->event_zones[i],
            int(TT_MAX_EVENT_ZONE_POINTS));
    return zones;
}

// The zone shapes, ignore zones first, drawn over every other shape (they
// are the last shapes added). They are made again only when a zone changed
// or another shape was added after them, so that a cycle does not delete and
// create the same items each time.
void ktl_plot::drawZones(bool replot)
{
    if (!coreHandle)
        return;
    const QVector<ZoneShape> zones = activeZones();
    // Both conditions are needed: unchanged zones may lie under a track shape added since, and
    // zones on top may have been edited.
    if (zonesOnTop && zones == shownZones)
        return;
    for (const ZoneShape &z : qAsConst(shownZones))
        emit deleteShapeItem(1, 1, z.name);
    QColor ignoreFill("yellow");
    ignoreFill.setAlpha(128);
    QColor eventFill("red");
    eventFill.setAlpha(128);
    for (const ZoneShape &z : zones) {
        emit addShapeItem(1, 1, z.name, QPen(QColor("gray")), QBrush(z.ignore ? ignoreFill : eventFill), true);
        emit setShapeItem(1, 1, z.name, z.x, z.y, true);
    }
    shownZones = zones;
    zonesOnTop = true;
    if (replot)
        emit signalReplot(1, 1);
}

void ktl_plot::slotUpdateIgnoreZone()
{
    QMutexLocker guard(trackerLock);
    drawZones(true);
}

void ktl_plot::slotUpdateEventZone()
{
    QMutexLocker guard(trackerLock);
    drawZones(true);
}

// Makes the six graphs and the dimension shape of one slot, in the GUI thread. The names are
// stored first and the handles last, since a handle exists only once its graph is made; addStep
// goes by name for a graph without one. The caller must not hold trackerLock, which is taken here
// and again in takeSlotHandles.
void ktl_plot::addTrackGraphs(QColor color, tt_object_id_t id)
{
    const QString n = QString::number(id.slot);
    trackNames.append(n);
    // The graphs are made with the very strings the per-cycle update names
    // them by, so that the plotting widget finds them without hashing text.
    SlotNames sn;
    sn.track.name = n;
    sn.line.name = n + QStringLiteral(" Line");
    sn.prediction.name = n + QStringLiteral(" Prediction");
    sn.gate.name = n + QStringLiteral(" Gate");
    sn.start.name = n + QStringLiteral(" Start Point");
    sn.direction.name = n + QStringLiteral(" Direction");
    sn.dimension = n + QStringLiteral(" Dimension");
    const bool inTable = id.slot >= 0 && id.slot < int(TT_MAX_TRACKS);
    if (inTable) {
        QMutexLocker guard(trackerLock);
        // The list grows to reach the slot: with 3 entries and slot 5 it gets 6, and entries 3 and
        // 4 stay at their defaults. Resizing may move the entries while updatePlot holds
        // references to them, hence the lock.
        if (names.size() <= id.slot)
            names.resize(id.slot + 1);
        names[id.slot] = sn;
    }
    // The new dimension shape lies over the zones until they are made again.
    zonesOnTop = false;
    emit addGraph(1, 1, sn.line.name, color, lineStyle_t(1), double(ui->sb_trackLine->value()), scatterStyle_t(0), 0);
    emit addScatter(1, 1, sn.track.name, QColor("black"), color, scatterStyle_t(6), ui->sb_track->value(), true, false);
    QColor prediction(color);
    prediction.setAlpha(64);
    emit addScatter(1, 1, sn.prediction.name, QColor("black"), prediction, scatterStyle_t(7),
                    ui->sb_trackPrediction->value(), true, false);
    emit addGraph(1, 1, sn.gate.name, QColor("black"), lineStyle_t(3), double(ui->sb_trackGate->value()),
                  scatterStyle_t(0), 0);
    emit addGraph(1, 1, sn.direction.name, QColor("black"), lineStyle_t(1), 2.0, scatterStyle_t(0), 0);
    QColor start(color);
    start.setAlphaF(1.0);
    emit addScatter(1, 1, sn.start.name, QColor("black"), start, scatterStyle_t(11), ui->sb_track->value(), true, false);
    emit addShapeItem(1, 1, sn.dimension, QPen(QColor("#888888")), QBrush(QColor("#AAAAAA")), false);
    // New graphs take over the present check states, because the check box slots reach just the
    // tracks listed in trackNames at the moment of the click.
    emit setGraphVisible(1, 1, sn.track.name, ui->cb_tracks->isChecked());
    emit setGraphVisible(1, 1, sn.line.name, ui->cb_tracksLine->isChecked());
    emit setGraphVisible(1, 1, sn.prediction.name, ui->cb_tracksPrediction->isChecked());
    emit setGraphVisible(1, 1, sn.gate.name, ui->cb_gates->isChecked());
    emit setGraphVisible(1, 1, sn.start.name, ui->cb_tracks->isChecked());
    emit setGraphVisible(1, 1, sn.direction.name, ui->cb_trackDirection->isChecked());
    emit setShapeItemVisible(1, 1, sn.dimension, ui->cb_trackDimension->isChecked());
    if (inTable)
        takeSlotHandles(id.slot);
}

// The handles of graphs by their names, as the plotting widget has them now
// (the first graph of a name, as a lookup by name finds it; -1 for none).
void ktl_plot::takeHandles(Graph *graphs, int count) const
{
    for (int i = 0; i < count; ++i)
        graphs[i].handle = plot->graphHandle(1, 1, graphs[i].name);
}

// Works on a copy, so the plot's lookups run without the lock and the six handles are put in place
// together. It must not be called with trackerLock held, as a QMutex is not recursive by default.
// The dimension shape has no handle and stays addressed by name.
void ktl_plot::takeSlotHandles(int slot)
{
    if (slot < 0 || slot >= names.size())
        return;
    SlotNames sn = names[slot];
    Graph *const graphs[] = {&sn.track, &sn.line, &sn.prediction, &sn.gate, &sn.start, &sn.direction};
    for (Graph *g : graphs)
        takeHandles(g, 1);
    QMutexLocker guard(trackerLock);
    names[slot] = sn;
}

// Empties the graphs of a slot but keeps them for the next track in it. Resetting drawn tells
// updatePlot that this slot has nothing left to empty.
void ktl_plot::clearSlotGraphs(int slot)
{
    const QString n = QString::number(slot);
    for (const char *suffix : kTrackSuffixes)
        emit clearGraph(1, 1, n + QLatin1String(suffix));
    emit setShapeItem(1, 1, n + QStringLiteral(" Dimension"), QVector<double>(), QVector<double>(), false);
    if (slot >= 0 && slot < int(TT_MAX_TRACKS))
        drawn[size_t(slot)] = false;
}

void ktl_plot::clearTrackGraphs(tt_object_id_t id)
{
    clearSlotGraphs(int32_t(id.slot));
}

// Removes the graphs themselves, unlike clearTrackGraphs, and takes the name off trackNames so
// that the check box slots no longer address it. The handles are looked up after the deletes, and
// trackerLock must be free because takeSlotHandles takes it.
void ktl_plot::deleteTrackGraphs(tt_object_id_t id)
{
    const QString n = QString::number(int32_t(id.slot));
    for (const char *suffix : kTrackSuffixes)
        emit deleteGraph(1, 1, n + QLatin1String(suffix));
    emit deleteShapeItem(1, 1, n + QStringLiteral(" Dimension"));
    trackNames.removeAll(n);
    // A deleted graph's handle addresses nothing; a further graph of the
    // same name, if any, is the one fed now.
    takeSlotHandles(int32_t(id.slot));
}

void ktl_plot::slotRemoveAllTracksFromPlot()
{
    QMutexLocker guard(trackerLock);
    if (!coreHandle)
        return;
    // Two cases have to be emptied: slots the tracker has in use, and slots it has freed while
    // their graphs still show the last track, which drawn remembers. The graphs stay in place, so
    // updatePlot can fill them again for tracks that live on.
    for (int s = 0; s < int(TT_MAX_TRACKS); ++s) {
        const tt_track_t &t = coreHandle->tracks[s];
        if (t.slot != -1) {
            tt_object_id_t id{t.track_number, t.slot, t.object_id};
            clearTrackGraphs(id);
        } else if (drawn[size_t(s)]) {
            clearSlotGraphs(s);
        }
    }
}

void ktl_plot::slotSetLabelingEnabledFlag(bool_it state)
{
    labelingEnabled = state ? 1 : 0;
}

// The mark lasts until the next update, as updatePlot begins by emptying both marks.
void ktl_plot::slotSetMarkedTrack(double x, double y)
{
    emit addData(1, 1, QStringLiteral(" Track Mark"), x, y, true);
    emit signalReplot(1, 1);
}

void ktl_plot::slotSetMarkedTarget(double x, double y)
{
    emit addData(1, 1, QStringLiteral(" Target Mark"), x, y, true);
    emit signalReplot(1, 1);
}

namespace {
// `v` resized to n values for the caller to write: its storage is reused
// when nothing else holds it (a batch applied and let go), copied otherwise.
double *refill(QVector<double> &v, int n)
{
    v.resize(n);
    return v.data();
}
}

// The five points of the track's outline, 1.5 m either side of its heading,
// from its front to its rear; a shape, so it goes by name.
void ktl_plot::addDimension(plotUpdateList &batch, const tt_track_t &t, const QString &name, bool visible,
                            SlotPoints &points)
{
    const double px = t.current.x, py = t.current.y;
    const double ux = t.current.dir_x, uy = t.current.dir_y;
    // A worked case: position (10, 20), heading (0, 1), length 4, front distance 1. The front
    // centre is (10, 21) and the rear centre (10, 17), as O - L is -3. Stepping w across the
    // heading gives (8.5, 21), (11.5, 21), (11.5, 17), (8.5, 17) and (8.5, 21) again, which closes
    // the outline. The measures hold only if the heading has length 1.
    const double L = t.length, O = t.front_distance, w = 1.5;
    const double fx = px + O * ux, fy = py + O * uy;
    const double rx = px + (O - L) * ux, ry = py + (O - L) * uy;
    batch.append(plotUpdate_t());
    plotUpdate_t &u = batch.last();
    u.kind = plotUpdate_t::SetShape;
    u.name = name;
    const double xs[] = {fx + w * -uy, fx + w * uy, rx + w * uy, rx + w * -uy, fx + w * -uy};
    const double ys[] = {fy + w * ux, fy + w * -ux, ry + w * -ux, ry + w * ux, fy + w * ux};
    std::copy(std::begin(xs), std::end(xs), refill(points.outlineX, 5));
    std::copy(std::begin(ys), std::end(ys), refill(points.outlineY, 5));
    u.xs = points.outlineX;
    u.ys = points.outlineY;
    u.flag = visible;
}

const ktl_plot::SlotNames &ktl_plot::slotNames(int slot)
{
    // A slot beyond the list gets one shared default entry, so callers need no test of their own.
    // The reference leads into names and is good only while trackerLock is held, because
    // addTrackGraphs may resize the list.
    if (slot >= 0 && slot < names.size())
        return names[slot];
    static const SlotNames none;
    return none;
}

// A step for `graph` appended to the batch, by handle when it has one; the
// reference holds until the next step is appended.
plotUpdate_t &ktl_plot::addStep(plotUpdateList &batch, plotUpdate_t::Kind kind, const Graph &graph)
{
    batch.append(plotUpdate_t());
    plotUpdate_t &u = batch.last();
    u.kind = kind;
    u.graph = graph.handle;
    if (graph.handle < 0)
        u.name = graph.name;
    return u;
}

// The batch form of clearSlotGraphs: six graph steps and one shape step, 7 in all, which is the
// figure per removed slot in updatePlot's reserve. The shape's vectors are left empty, which
// empties the outline.
void ktl_plot::addSlotClear(plotUpdateList &batch, int slot)
{
    const SlotNames &n = slotNames(slot);
    for (const Graph *g : {&n.track, &n.line, &n.prediction, &n.gate, &n.start, &n.direction})
        addStep(batch, plotUpdate_t::ClearData, *g);
    batch.append(plotUpdate_t());
    plotUpdate_t &shape = batch.last();
    shape.kind = plotUpdate_t::SetShape;
    shape.name = n.dimension;
    if (slot >= 0 && slot < int(TT_MAX_TRACKS))
        drawn[size_t(slot)] = false;
}

namespace {
// Position of a cluster id's graph in clusterGraphs (-1: none): -4, -2, then
// 0 and on.
int clusterGraphIndex(int id)
{
    if (id == -4)
        return 0;
    if (id == -2)
        return 1;
    // Id 0 gives 2 and id 5 gives 7, behind the two special clusters. An id of -1, -3 or
    // TT_MAX_TARGETS gives -1, which callers must test before they index.
    return id >= 0 && id < int(TT_MAX_TARGETS) ? 2 + id : -1;
}

// The gate circle's 63 angles from -pi in steps of 0.1 rad, as cos and sin.
struct GateCircle {
    double c[63];
    double s[63];
    GateCircle()
    {
        for (int k = 0; k <= 62; ++k) {
            const double theta = -3.1415927410125732 + 0.1 * k;
            c[k] = std::cos(theta);
            s[k] = std::sin(theta);
        }
    }
};
}

// Reads the context, names and drawn without locking, so the caller must already hold trackerLock,
// as on_cb_clusteredTargets_clicked does. The removed slots have to be handled before the tracks:
// a slot freed and used again within one cycle is emptied first and then gets its new point. The
// other way round, the new track would vanish until the next update. No widget is touched here,
// just signals are emitted, so it can run in either thread.
void ktl_plot::updatePlot()
{
    // The whole update goes over to the plotting widget as one request (one
    // queued call from the tracker thread), followed by one replot. Every
    // step is built in place in the batch; vectors are made at their size
    // and moved into their step.
    plotUpdateList batch;
    if (!coreHandle) {
        batch.reserve(2 + int(targetGraphs.size()) + filledClusterGraphs.size());
        addStep(batch, plotUpdate_t::ClearData, targetMark);
        addStep(batch, plotUpdate_t::ClearData, trackMark);
        for (const Graph &g : targetGraphs)
            addStep(batch, plotUpdate_t::ClearData, g);
        for (int c : qAsConst(filledClusterGraphs))
            addStep(batch, plotUpdate_t::ClearData, clusterGraphs.at(c));
        filledClusterGraphs.clear();
        emit applyUpdates(1, 1, batch);
        emit signalReplot(1, 1);
        return;
    }
    const tt_context_t *ctx = coreHandle;
    const int removed = std::min<int>(ctx->removed_count, TT_MAX_TRACKS);
    // The state is read once, so the reserve and the cluster part below agree even if the user
    // clicks meanwhile. The size test makes sure the list is complete before it is indexed by
    // cluster.
    const bool clustersShown = showClusters.load() && clusterGraphs.size() == int(TT_MAX_TARGETS) + 3;
    // At most: the marks, the classes, the emptied slots, 7 steps for every
    // slot, the cluster graphs filled now and those filled before.
    batch.reserve(2 + int(targetGraphs.size()) + 7 * removed + 8 * int(TT_MAX_TRACKS)
                  + (clustersShown ? clusterGraphs.size() : 0) + filledClusterGraphs.size());
    addStep(batch, plotUpdate_t::ClearData, targetMark);
    addStep(batch, plotUpdate_t::ClearData, trackMark);
    // One redraw at the end of the update serves the zones as well.
    drawZones(false);

    const int targetCount = std::min<int>(ctx->target_count, TT_MAX_TARGETS);
    // The targets by class (static, receding, approaching, ignore zone,
    // multipath), counted first so that each class's points are allocated
    // once.
    constexpr int kClasses = 5;
    std::array<QVector<double>, kClasses> classX, classY;
    if (showTargets.load()) {
        const bool highlight = highlightMultipath.load() == 1;
        std::array<quint8, TT_MAX_TARGETS> classOf;
        std::array<int, kClasses> count{};
        for (int i = 0; i < targetCount; ++i) {
            const tt_target_list_xy_t &t = ctx->targets[i];
            quint8 c;
            // The order decides when several tests hold: the ignore zone beats multipath, and
            // multipath beats the sign of the velocity. A target at -3 is approaching (2), but
            // inside an ignore zone it is class 3. With highlighting off, a multipath target falls
            // through to its velocity class.
            if (t.in_ignore_zone == 1)
                c = 3;
            else if (highlight && t.state == 1 && (t.state_set_by == 6 || t.state_set_by == 7))
                c = 4;
            else if (t.radial_velocity > 0.0f)
                c = 1;
            else if (t.radial_velocity < 0.0f)
                c = 2;
            else
                c = 0;  // 0, or not a number
            classOf[size_t(i)] = c;
            ++count[c];
        }
        for (int c = 0; c < kClasses; ++c) {
            if (count[size_t(c)] > 0) {
                classX[size_t(c)].reserve(count[size_t(c)]);
                classY[size_t(c)].reserve(count[size_t(c)]);
            }
        }
        for (int i = 0; i < targetCount; ++i) {
            const tt_target_list_xy_t &t = ctx->targets[i];
            classX[classOf[size_t(i)]].append(t.x);
            classY[classOf[size_t(i)]].append(t.y);
        }
    }
    // Every class gets its step, even an empty one: setting empty vectors removes the points of
    // the last update, also when the targets are switched off.
    for (int c = 0; c < kClasses; ++c) {
        plotUpdate_t &u = addStep(batch, plotUpdate_t::SetData, targetGraphs[size_t(c)]);
        u.xs = std::move(classX[size_t(c)]);
        u.ys = std::move(classY[size_t(c)]);
    }

    // A slot the tracker logged more than once is emptied once.
    std::array<bool, TT_MAX_TRACKS> cleared{};
    for (int i = 0; i < removed; ++i) {
        // A slot outside the table has no graphs to empty.
        const int slot = int32_t(ctx->removed_tracks[i].slot);
        if (slot < 0 || slot >= int(TT_MAX_TRACKS) || cleared[size_t(slot)])
            continue;
        cleared[size_t(slot)] = true;
        addSlotClear(batch, slot);
    }

    static const GateCircle circle;
    const bool prediction = showPrediction.load();
    const bool gates = showGates.load();
    const bool dimension = showDimension.load();
    for (int s = 0; s < int(TT_MAX_TRACKS); ++s) {
        const tt_track_t &t = ctx->tracks[s];
        // A track is drawn once it is released and has a number. Names, buffers and drawn go by
        // t.slot, not by s, so t.slot is checked against the table before it serves as an index.
        if (t.state != TT_TRACK_FREE && t.released != 0 && t.track_number != 0
            && t.slot >= 0 && t.slot < int(TT_MAX_TRACKS)) {
            const SlotNames &n = slotNames(t.slot);
            const double x = t.current.x, y = t.current.y;
            auto point = [&batch](const Graph &g, double px, double py, bool clearFirst) {
                plotUpdate_t &u = addStep(batch, plotUpdate_t::AddPoint, g);
                u.x = px;
                u.y = py;
                u.flag = clearFirst;
            };
            // The last argument makes the difference: the origin replaces its previous point,
            // while the line adds one and so grows into the path.
            point(n.track, x, y, true);
            point(n.line, x, y, false);
            if (prediction)
                point(n.prediction, t.predicted.x, t.predicted.y, true);
            // The start point is added on release and not cleared first, so it stays until the
            // slot is emptied. With released 1, age 12 and age_at_release 12 it is sent; with age
            // 13 and released_age 2 it is not.
            const bool releasedNow = t.released == 1 && (t.age_at_release == t.age || t.released_age == 1);
            if (releasedNow)
                point(n.start, t.start.x, t.start.y, false);
            // A line of 1 m from the position along the heading.
            SlotPoints &own = slotPoints[size_t(t.slot)];
            double *dx = refill(own.directionX, 2);
            double *dy = refill(own.directionY, 2);
            dx[0] = x;
            dx[1] = x + t.current.dir_x;
            dy[0] = y;
            dy[1] = y + t.current.dir_y;
            // d is filled completely before g is appended, since appending may move the steps and
            // leave d dangling.
            plotUpdate_t &d = addStep(batch, plotUpdate_t::SetData, n.direction);
            d.xs = own.directionX;
            d.ys = own.directionY;
            // The gate: 63 points from -pi in steps of 0.1 rad, so the
            // circle stays open by about 0.083 rad on the side of negative x.
            plotUpdate_t &g = addStep(batch, plotUpdate_t::SetData, n.gate);
            // With gates off the step keeps its empty vectors and so wipes the circle.
            if (gates) {
                const double px = t.predicted.x, py = t.predicted.y, r = t.gate_distance;
                double *gx = refill(own.gateX, 63);
                double *gy = refill(own.gateY, 63);
                for (int k = 0; k <= 62; ++k) {
                    gx[k] = px + r * circle.c[k];
                    gy[k] = py + r * circle.s[k];
                }
                g.xs = own.gateX;
                g.ys = own.gateY;
            }
            addDimension(batch, t, n.dimension, dimension, own);
            // Noted so that the slot is emptied once when its track goes, through the branch
            // below, and not again in each later update.
            drawn[size_t(t.slot)] = true;
        } else if (drawn[size_t(s)]) {
            // Not released (or gone): its slot starts afresh.
            addSlotClear(batch, s);
        }
    }

    // Positions in clusterGraphs filled by this update, ascending.
    QVector<int> filled;
    if (clustersShown) {
        const int graphCount = clusterGraphs.size();
        const int highestGraph = graphCount - 1;
        // Points per cluster graph, counted first so that each cluster's
        // points are allocated once; ids without a graph (-1 and the like)
        // are not shown.
        std::vector<int> count(size_t(highestGraph), 0);
        for (int i = 0; i < targetCount; ++i) {
            const int c = clusterGraphIndex(ctx->targets[i].cluster_id);
            if (c >= 0)
                ++count[size_t(c)];
        }
        std::vector<int> stepOf(size_t(highestGraph), -1);
        filled.reserve(highestGraph + 1);
        for (int c = 0; c < highestGraph; ++c) {
            if (count[size_t(c)] == 0)
                continue;
            // The step's index is kept, not its address, as later appends may move the batch's
            // storage.
            stepOf[size_t(c)] = batch.size();
            plotUpdate_t &u = addStep(batch, plotUpdate_t::SetData, clusterGraphs.at(c));
            u.xs.reserve(count[size_t(c)]);
            u.ys.reserve(count[size_t(c)]);
            filled.append(c);
        }
        plotUpdate_t *steps = batch.data();
        for (int i = 0; i < targetCount; ++i) {
            const tt_target_list_xy_t &t = ctx->targets[i];
            const int c = clusterGraphIndex(t.cluster_id);
            if (c >= 0) {
                plotUpdate_t &u = steps[stepOf[size_t(c)]];
                u.xs.append(t.x);
                u.ys.append(t.y);
            }
        }
        // The strongest target of each cluster, in one pass over the targets.
        const int clusterCount = std::max<int>(0, ctx->cluster_count);
        std::vector<float> best(size_t(clusterCount), -3.4028235e38f);
        std::vector<int> strongest(size_t(clusterCount), -1);
        for (int i = 0; i < targetCount; ++i) {
            const tt_target_list_xy_t &t = ctx->targets[i];
            const int c = t.cluster_id;
            // Strictly greater, so of equal signals the first target wins: 5, 9, 9 picks the
            // second target. A signal that is not a number never passes the test.
            if (c >= 0 && c < clusterCount && t.signal > best[size_t(c)]) {
                best[size_t(c)] = t.signal;
                strongest[size_t(c)] = i;
            }
        }
        plotUpdate_t &h = addStep(batch, plotUpdate_t::SetData, clusterGraphs.at(highestGraph));
        h.xs.reserve(clusterCount);
        h.ys.reserve(clusterCount);
        for (int c = 0; c < clusterCount; ++c) {
            const int i = strongest[size_t(c)];
            // A cluster without targets gives (0, 0).
            h.xs.append(i >= 0 ? double(ctx->targets[i].x) : 0.0);
            h.ys.append(i >= 0 ? double(ctx->targets[i].y) : 0.0);
        }
        // This position is the largest, so adding it last keeps the list ascending, as the
        // comparison below needs.
        filled.append(highestGraph);
    }
    // The graphs filled before and not now are emptied (both lists ascend).
    int f = 0;
    // The two lists are walked side by side. If 0, 3 and 5 were filled before and 3 and 7 are
    // filled now, 0 and 5 are emptied, and 3 is left alone because its new data replaces the old.
    for (int c : qAsConst(filledClusterGraphs)) {
        while (f < filled.size() && filled.at(f) < c)
            ++f;
        if (f == filled.size() || filled.at(f) != c)
            addStep(batch, plotUpdate_t::ClearData, clusterGraphs.at(c));
    }
    filledClusterGraphs = std::move(filled);
    emit applyUpdates(1, 1, batch);
    emit signalReplot(1, 1);
}

// Visibility changes at once for points already drawn, while showTargets, set through toggled,
// decides whether the next update sends points. The multipath graph gets no points while
// highlighting is off, even if it is made visible here.
void ktl_plot::on_cb_target_clicked(bool checked)
{
    for (const char *name : {"Targets Static", "Targets Receding", "Targets Approaching", "Targets Multipath"})
        emit setGraphVisible(1, 1, QLatin1String(name), checked);
    emit signalReplot(1, 1);
}

void ktl_plot::on_sb_targets_valueChanged(int arg1)
{
    for (const char *name : {"Targets Static", "Targets Receding", "Targets Approaching", "Targets Multipath"})
        emit changeScatterSize(1, 1, QLatin1String(name), arg1);
    emit signalReplot(1, 1);
}

// The new flag takes effect with the next update, which sorts the targets anew; until then the
// points already in the multipath graph are just shown or hidden.
void ktl_plot::on_cb_unavailableTargets_clicked(bool checked)
{
    highlightMultipath = checked ? 1 : 0;
    emit setGraphVisible(1, 1, QStringLiteral("Targets Multipath"), checked);
    emit signalReplot(1, 1);
}

// Leaves the replot to the caller, so that one click redraws once however many tracks there are.
// Tracks added later get their state in addTrackGraphs.
void ktl_plot::setForEveryTrack(const QString &suffix, bool visible)
{
    for (const QString &b : trackNames)
        emit setGraphVisible(1, 1, b + suffix, visible);
}

// The origin graph carries the bare slot number as its name. Start points have no box of their own
// and follow this one.
void ktl_plot::on_cb_tracks_clicked(bool checked)
{
    for (const QString &b : trackNames) {
        emit setGraphVisible(1, 1, b, checked);
        emit setGraphVisible(1, 1, b + QStringLiteral(" Start Point"), checked);
    }
    emit signalReplot(1, 1);
}

void ktl_plot::on_cb_tracksLine_clicked(bool checked)
{
    setForEveryTrack(QStringLiteral(" Line"), checked);
    emit signalReplot(1, 1);
}

void ktl_plot::on_cb_trackDirection_clicked(bool checked)
{
    setForEveryTrack(QStringLiteral(" Direction"), checked);
    emit signalReplot(1, 1);
}

void ktl_plot::on_cb_tracksPrediction_clicked(bool checked)
{
    setForEveryTrack(QStringLiteral(" Prediction"), checked);
    emit signalReplot(1, 1);
}

void ktl_plot::on_cb_gates_clicked(bool checked)
{
    setForEveryTrack(QStringLiteral(" Gate"), checked);
    emit signalReplot(1, 1);
}

// The outline is a shape and not a graph, so it needs its own signal and cannot go through
// setForEveryTrack.
void ktl_plot::on_cb_trackDimension_clicked(bool checked)
{
    for (const QString &b : trackNames)
        emit setShapeItemVisible(1, 1, b + QStringLiteral(" Dimension"), checked);
    emit signalReplot(1, 1);
}

// Origin and start point share one size, as in addTrackGraphs, which reads the same box for tracks
// added later.
void ktl_plot::on_sb_track_valueChanged(int arg1)
{
    for (const QString &b : trackNames) {
        emit changeScatterSize(1, 1, b, arg1);
        emit changeScatterSize(1, 1, b + QStringLiteral(" Start Point"), arg1);
    }
    emit signalReplot(1, 1);
}

void ktl_plot::on_sb_trackLine_valueChanged(int arg1)
{
    for (const QString &b : trackNames)
        emit changeLineSize(1, 1, b + QStringLiteral(" Line"), double(arg1));
    emit signalReplot(1, 1);
}

void ktl_plot::on_sb_trackPrediction_valueChanged(int arg1)
{
    for (const QString &b : trackNames)
        emit changeScatterSize(1, 1, b + QStringLiteral(" Prediction"), arg1);
    emit signalReplot(1, 1);
}

void ktl_plot::on_sb_trackGate_valueChanged(int arg1)
{
    for (const QString &b : trackNames)
        emit changeLineSize(1, 1, b + QStringLiteral(" Gate"), double(arg1));
    emit signalReplot(1, 1);
}

void ktl_plot::on_cb_clusteredTargets_clicked(bool)
{
    // A whole update from the GUI thread: it reads the context, so it waits
    // for a running cycle to end.
    QMutexLocker guard(trackerLock);
    // Qt emits toggled before clicked, so showClusters already holds the new state here. Without
    // this call the change would wait for the next cycle's update. The update is a full one and so
    // also empties the two marks.
    updatePlot();
}
