/*
 * Plots the values of the running tracks over track age, on a fixed set of curves per tracker slot
 * that is created once and shown or hidden by check boxes. The constructor builds window, check
 * boxes and curves and stores the curve handles; updateHistoryPlot() then reads the tracker's
 * records, packs one cycle's points into a batch and emits it to the plotting widget. Curves are
 * addressed by handle in that cycle path and by text elsewhere. The tracker's lock covers the
 * track records and the stored handles, and the selected track number decides which slot's curves
 * the check boxes act on.
 */
#include "ktl_historyplot.h"

#include "plotrequests.h"
#include "windowfit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QMutex>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>

#include "ktl_utils.h"
#include "tt_context.h"
#include "tt_tracker.h"

namespace {
// The position here is also the index into class_likelihood and kClassColours, so all three must
// keep one order. The leading space is part of the curve name: "Class Likelihood Car7" is entry 3
// for slot 7.
const char *const kClassSuffixes[6] = {" Other", " NonMotorized", " Motorbike", " Car",
                                       " SmallTruck", " BigTruck"};
const char *const kClassColours[6] = {"yellow", "lime", "magenta", "red", "cyan", "blue"};

// Curve names are prefix + value name + slot number, for example "Track Pos X12" for slot 12. The
// prefix also keeps equal value names apart, as "Pos X" exists for tracks and for targets.
const QString kTrack = QStringLiteral("Track ");
const QString kFeature = QStringLiteral("Feature ");
const QString kTarget = QStringLiteral("Target ");
const QString kClass = QStringLiteral("Class ");

// The y value of the track curve at `index` of the "Tracks" names; false for
// the two curves that receive nothing ("Static Assignments",
// "Class_Likelihood").
bool trackValue(const tt_track_t &t, int index, double *v)
{
    const tt_track_state_t &c = t.current;
    // The case numbers are positions in trackValueNames(): index 3 is "Pos X" and reads c.x.
    // Reordering one side alone would put values on the wrong curves without any error. When false
    // is returned, *v keeps its old value.
    switch (index) {
    case 0: *v = t.hits; return true;
    case 1: *v = t.misses; return true;
    case 3: *v = c.x; return true;
    case 4: *v = c.y; return true;
    case 5: *v = c.vx; return true;
    case 6: *v = c.vy; return true;
    case 7: *v = c.speed; return true;
    case 8: *v = c.accel; return true;
    case 9: *v = c.vrad; return true;
    case 10: *v = c.vrad_rate; return true;
    case 11: *v = c.vrad_track; return true;
    case 12: *v = c.dir_x; return true;
    case 13: *v = c.dir_y; return true;
    case 14: *v = t.quality; return true;
    case 15: *v = t.cost; return true;
    case 16: *v = c.azimuth; return true;
    case 17: *v = c.azimuth_rate; return true;
    default: return false;
    }
}

// Maps a position in featureNames() to its number in the track's classification data. The 25 names
// use indices 0 to 24; the default branch serves 24, "Height Spread Mean", and would answer for
// larger indices too.
double featureValue(const tt_track_t &t, int index)
{
    const tt_class_area_t &a = t.classification;
    const tt_class_statistics_t &s = a.statistics;
    switch (index) {
    case 0: return s.acceleration_variance.deviation;
    case 1: return s.velocity_mean.mean;
    case 2: return a.feat_velocity_spread;
    case 3: return s.velocity_spread_mean.mean;
    case 4: return s.direction_variance.deviation;
    case 5: return a.feat_width;
    case 6: return a.feat_length;
    case 7: return s.width_mean.mean;
    case 8: return s.length_mean.mean;
    case 9: return a.feat_front;
    case 10: return a.feat_back;
    case 11: return s.front_mean.mean;
    case 12: return s.back_mean.mean;
    case 13: return s.surface_mean.mean;
    case 14: return a.nr_targets;
    case 15: return a.feat_max_signal;
    case 16: return s.max_signal_mean.mean;
    case 17: return a.feat_elevation;
    case 18: return s.elevation_alpha;
    case 19: return a.feat_elevation_spread;
    case 20: return s.elevation_spread_mean.mean;
    case 21: return a.feat_height;
    case 22: return s.height_alpha;
    case 23: return a.feat_height_spread;
    default: return s.height_spread_mean.mean;
    }
}

// Paired in the same way with targetValueNames(), whose seven entries end at index 6, "SNR",
// served by the default branch.
double targetValue(const tt_target_list_xy_t &t, int index)
{
    switch (index) {
    case 0: return t.x;
    case 1: return t.y;
    case 2: return t.range;
    case 3: return t.vx;
    case 4: return t.vy;
    case 5: return t.radial_velocity_corrected;
    default: return t.snr;
    }
}
}

void Ui_ktl_historyPlot::setupUi(QWidget *form)
{
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("ktl_historyPlot"));
    form->resize(882, 726);
    form->setWindowIcon(QIcon(QStringLiteral(":/hist_plot_icon.png")));
    gridLayout = new QGridLayout(form);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setContentsMargins(5, 5, 5, 5);
    histPlot = new QGridLayout();
    histPlot->setObjectName(QStringLiteral("histPlot"));
    // The plot takes the window's whole width and most of its height; the
    // feature lists scroll below it and Rescale keeps its own width.
    gridLayout->addLayout(histPlot, 0, 0, 1, 2);
    gridLayout_2 = new QGridLayout();
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));

    auto group = [form](const char *name, const char *outer, const char *inner, QGridLayout **outerOut,
                        QGridLayout **innerOut) {
        auto *box = new QGroupBox(form);
        box->setObjectName(QLatin1String(name));
        auto *o = new QGridLayout(box);
        o->setObjectName(QLatin1String(outer));
        o->setContentsMargins(11, 11, 11, 11);
        auto *i = new QGridLayout();
        i->setObjectName(QLatin1String(inner));
        o->addLayout(i, 0, 0);
        *outerOut = o;
        *innerOut = i;
        return box;
    };
    groupBox_3 = group("groupBox_3", "gridLayout_5", "gridLayout_checkBoxFeatures", &gridLayout_5,
                       &gridLayout_checkBoxFeatures);
    groupBox_4 = group("groupBox_4", "gridLayout_6", "gridLayout_checkBoxClass", &gridLayout_6,
                       &gridLayout_checkBoxClass);
    groupBox = group("groupBox", "gridLayout_3", "gridLayout_checkBoxTrack", &gridLayout_3,
                     &gridLayout_checkBoxTrack);
    groupBox_2 = group("groupBox_2", "gridLayout_4", "gridLayout_checkBoxTarget", &gridLayout_4,
                       &gridLayout_checkBoxTarget);
    gridLayout_2->addWidget(groupBox_3, 1, 0);
    gridLayout_2->addWidget(groupBox_4, 2, 0);
    gridLayout_2->addWidget(groupBox, 3, 0);
    gridLayout_2->addWidget(groupBox_2, 4, 0);
    // The check-box groups scroll when the window is short, so that the
    // window fits a laptop screen and the plot keeps the room.
    auto *scroll = new QScrollArea(form);
    scroll->setObjectName(QStringLiteral("scrollArea_checkBoxes"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *groups = new QWidget(scroll);
    groups->setObjectName(QStringLiteral("scrollAreaWidgetContents_checkBoxes"));
    gridLayout_2->setContentsMargins(0, 0, 0, 0);
    // Setting the layout hands the four group boxes, created as children of the form, to this
    // container, which is what makes them scroll together.
    groups->setLayout(gridLayout_2);
    scroll->setWidget(groups);
    gridLayout->addWidget(scroll, 1, 0, 1, 2);
    gridLayout->setRowStretch(0, 3);
    gridLayout->setRowStretch(1, 1);
    pushButton_Rescale = new QPushButton(form);
    pushButton_Rescale->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    pushButton_Rescale->setObjectName(QStringLiteral("pushButton_Rescale"));
    gridLayout->addWidget(pushButton_Rescale, 2, 0);
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 1);
    gridLayout->setColumnStretch(1, 1);
    retranslateUi(form);
    // Connects on_pushButton_Rescale_clicked() through the object name pushButton_Rescale. It has
    // to run after the names are set, and renaming either side breaks the button without a compile
    // error.
    QMetaObject::connectSlotsByName(form);
}

void Ui_ktl_historyPlot::retranslateUi(QWidget *form)
{
    form->setWindowTitle(QStringLiteral("Form"));
    groupBox_3->setTitle(QStringLiteral("Features"));
    groupBox_4->setTitle(QStringLiteral("Class"));
    groupBox->setTitle(QStringLiteral("Tracks"));
    groupBox_2->setTitle(QStringLiteral("Target"));
    pushButton_Rescale->setText(QStringLiteral("Rescale"));
}

// Each text is a check-box label, a part of the curve names and, by its position, the index
// featureValue() expects. Insert or move entries only together with that switch.
QStringList ktl_historyPlot::featureNames()
{
    return {QStringLiteral("Acceleration Variance"), QStringLiteral("Velocity Mean"),
            QStringLiteral("Velocity Spread"), QStringLiteral("Velocity Spread Mean"),
            QStringLiteral("Direction Variance"), QStringLiteral("Width"), QStringLiteral("Length"),
            QStringLiteral("Width Mean"), QStringLiteral("Length Mean"),
            QStringLiteral("Distance Front"), QStringLiteral("Distance Back"),
            QStringLiteral("Distance Front Mean"), QStringLiteral("Distance Back Mean"),
            QStringLiteral("Surface Mean"), QStringLiteral("Nr Targets"),
            QStringLiteral("Max Signal"), QStringLiteral("Max Signal Mean"),
            QStringLiteral("Elevation"), QStringLiteral("Elevation Alpha"),
            QStringLiteral("Elevation Spread"), QStringLiteral("Elevation Spread Mean"),
            QStringLiteral("Height"), QStringLiteral("Height Alpha"),
            QStringLiteral("Height Spread"), QStringLiteral("Height Spread Mean")};
}

// Entries 2 and 18 have a check box and a curve but no value in trackValue(). Their places still
// count: removing entry 2 would shift every later index by one.
QStringList ktl_historyPlot::trackValueNames()
{
    return {QStringLiteral("Assignments"), QStringLiteral("Predictions"),
            QStringLiteral("Static Assignments"), QStringLiteral("Pos X"), QStringLiteral("Pos Y"),
            QStringLiteral("Vel X"), QStringLiteral("Vel Y"), QStringLiteral("Vel In Dir"),
            QStringLiteral("Acceleration"), QStringLiteral("Vel Rad"), QStringLiteral("Acc Rad"),
            QStringLiteral("Vel To Sensor"), QStringLiteral("Dir X"), QStringLiteral("Dir Y"),
            QStringLiteral("Quality"), QStringLiteral("Decision"), QStringLiteral("Azimuth"),
            QStringLiteral("Azimuth Velocity"), QStringLiteral("Class_Likelihood")};
}

QStringList ktl_historyPlot::targetValueNames()
{
    return {QStringLiteral("Pos X"), QStringLiteral("Pos Y"), QStringLiteral("Range"),
            QStringLiteral("Vel X"), QStringLiteral("Vel Y"), QStringLiteral("Vel Rad"),
            QStringLiteral("SNR")};
}

ktl_historyPlot::ktl_historyPlot(tt_tracker *tracker, QMutex *lock)
    : QWidget(nullptr)
    , ui(new Ui_ktl_historyPlot)
{
    ktl_registerMetaTypes();
    ui->setupUi(this);
    // Has to follow setupUi(), which sets the title to "Form".
    setWindowTitle(QStringLiteral("Track History"));
    platform::fitToAvailableScreen(this);
    utils = new ktl_utils(this);
    trackerLock = lock;
    void *handle = nullptr;
    if (tracker && tracker->getCoreHandle(&handle) == 0)
        coreHandle = static_cast<tt_context_t *>(handle);
    plot = new plottingWidget(1, 1);
    // The layout belongs to this window, so the plot becomes the window's child and is destroyed
    // with it; the destructor need not delete it.
    ui->histPlot->addWidget(plot, 0, 0);
    slotSignalsConnect(true);
    initAxes();
    // The order matters: addCheckBoxes() also fills the name lists from which addHistoryGraphs()
    // builds the curves. The other way round, no slot would get any curve.
    addCheckBoxes();
    addHistoryGraphs();
}

ktl_historyPlot::~ktl_historyPlot()
{
    delete utils;
    delete ui;
}

void ktl_historyPlot::slotSignalsConnect(bool enable)
{
    plotrequests::joinCommon(this, plot, enable);
    plotrequests::join(this, &ktl_historyPlot::addDataPoints, plot, &plottingWidget::addDataPoints,
                       enable);
}

void ktl_historyPlot::initAxes()
{
    plot->setXYAxisScale(1, 1, axisPropertyAuto, axisPropertyAuto, 0, 0, 0, 100);
    plot->setDefaultZoomingRange(1, 1);
    plot->replot(1, 1);
}

void ktl_historyPlot::addCheckBoxes()
{
    features = featureNames();
    trackValues = trackValueNames();
    targetValues = targetValueNames();
    classNames = QStringList{QStringLiteral("Likelihood")};
    struct G {
        const QStringList *names;
        QString prefix;
        QGridLayout *grid;
        bool classGroup;
    };
    const G groups[] = {{&features, kFeature, ui->gridLayout_checkBoxFeatures, false},
                        {&trackValues, kTrack, ui->gridLayout_checkBoxTrack, false},
                        {&targetValues, kTarget, ui->gridLayout_checkBoxTarget, false},
                        {&classNames, kClass, ui->gridLayout_checkBoxClass, true}};
    for (const G &g : groups) {
        int row = 0, column = 0;
        for (const QString &x : *g.names) {
            auto *box = new QCheckBox(x, this);
            box->setChecked(false);
            // The accessible name is the curve name without its slot number; a click and
            // applyCheckBoxes() both use it to find the curves of a box.
            box->setAccessibleName(g.prefix + x);
            g.grid->addWidget(box, row, column);
            // Five boxes per row: the sixth name starts row 1, and the 25 features fill five rows.
            if (++column > 4) {
                column = 0;
                ++row;
            }
            // clicked() fires for user clicks and not for setChecked(). The class box needs a slot
            // of its own because it stands for six curves instead of one.
            if (!g.classGroup)
                connect(box, &QCheckBox::clicked, this, &ktl_historyPlot::slotSetGraphVisible);
            else if (x == QLatin1String("Likelihood"))
                connect(box, &QCheckBox::clicked, this, &ktl_historyPlot::slotSetGraphVisibleClassLikelihood);
        }
    }
}

// Creates the six likelihood curves of one slot, hidden. For class 0 of a known slot whose names
// are ready it uses the strings stored in names[slot] and then stores their handles; otherwise the
// names are built here and no handles are kept.
void ktl_historyPlot::addClassGraphs(const QString &s, int classIndex)
{
    const int slot = s.toInt();
    const bool own = classIndex == 0 && slot >= 0 && slot < names.size() && names[slot].likelihood.size() == 6;
    for (int c = 0; c < 6; ++c) {
        const QString name = own ? names[slot].likelihood[c]
                                 : kClass + classNames.value(classIndex) + QLatin1String(kClassSuffixes[c]) + s;
        plot->slotAddGraph(1, 1, name, QColor(QLatin1String(kClassColours[c])), lineStyle_t(1), 3.0,
                           scatterStyle_t(0), 0);
        plot->setGraphVisible(1, 1, name, false);
    }
    if (own) {
        const QVector<int> handles = handlesOf(names[slot].likelihood);
        // Taken only after the plot calls, so that the tracker waits just for the assignments and
        // the rebuilt lists.
        QMutexLocker guard(trackerLock);
        names[slot].likelihoodGraph = handles;
        listPointGraphs(names[slot]);
    }
}

// The caller holds the tracker's lock. Builds the two handle lists for the AddPoints steps: index
// 0 without and index 1 with target values. Their order must match the order in which
// updateHistoryPlot() writes ys, as values and curves are paired by position alone. With all
// curves present the lists hold 17 + 25 + 6 = 48 and 7 + 48 = 55 handles.
void ktl_historyPlot::listPointGraphs(SlotNames &n)
{
    const tt_track_t none{};
    for (int withTarget = 0; withTarget < 2; ++withTarget) {
        QVector<int> &graphs = n.pointGraphs[withTarget];
        graphs.clear();
        if (withTarget)
            graphs += n.targetGraph;
        double v = 0.0;
        // The zeroed record only serves to ask trackValue() which indices have a value; 2 and 18
        // are left out, just as they are when the values are written.
        for (int k = 0; k < n.trackGraph.size(); ++k)
            if (trackValue(none, k, &v))
                graphs.append(n.trackGraph[k]);
        graphs += n.featureGraph;
        graphs += n.likelihoodGraph;
    }
}

QVector<int> ktl_historyPlot::handlesOf(const QStringList &graphNames) const
{
    QVector<int> handles;
    handles.reserve(graphNames.size());
    for (const QString &name : graphNames)
        handles.append(plot->graphHandle(1, 1, name));
    return handles;
}

void ktl_historyPlot::addHistoryGraphs()
{
    names.resize(TT_MAX_TRACKS);
    // Each slot gets 19 track, 25 feature, 7 target and 6 class curves, 57 in all. They exist
    // before any track does, so a cycle only has to add points to them.
    for (int k = 0; k < int(TT_MAX_TRACKS); ++k) {
        const QString s = QString::number(k);
        SlotNames &n = names[k];
        for (const QString &x : trackValues)
            n.track << kTrack + x + s;
        for (const QString &x : features)
            n.feature << kFeature + x + s;
        for (const QString &x : targetValues)
            n.target << kTarget + x + s;
        for (const char *suffix : kClassSuffixes)
            n.likelihood << kClass + classNames.value(0) + QLatin1String(suffix) + s;
        // The graphs are made with the very strings the updates name them
        // by, so that the plotting widget finds them without hashing text.
        for (const QString &name : qAsConst(n.target)) {
            plot->addScatter(1, 1, name, QColor("black"), QColor("grey"), scatterStyle_t(6), 12, true, true);
            plot->setGraphVisible(1, 1, name, false);
        }
        for (const QString &name : qAsConst(n.track)) {
            plot->slotAddGraph(1, 1, name, QColor("black"), lineStyle_t(1), 3.0, scatterStyle_t(0), 0);
            plot->setGraphVisible(1, 1, name, false);
        }
        for (const QString &name : qAsConst(n.feature)) {
            plot->slotAddGraph(1, 1, name, QColor("black"), lineStyle_t(5), 3.0, scatterStyle_t(0), 0);
            plot->setGraphVisible(1, 1, name, false);
        }
        for (int i = 0; i < classNames.size(); ++i)
            if (classNames[i] == QLatin1String("Likelihood"))
                addClassGraphs(s, i);
        const QVector<int> track = handlesOf(n.track), feature = handlesOf(n.feature),
                           target = handlesOf(n.target);
        QMutexLocker guard(trackerLock);
        n.trackGraph = track;
        n.featureGraph = feature;
        n.targetGraph = target;
        // Needed although addClassGraphs() has already built these lists: at that point the track,
        // feature and target handles were still empty, so only the likelihood curves were in them.
        listPointGraphs(n);
    }
}

// Curves belong to the slot, so the colour goes to the curves of id.slot whatever the track
// number. The class curves keep their fixed colours. Passing false for replot lets a caller
// recolour several tracks and redraw once.
void ktl_historyPlot::setTrackColor(QColor color, tt_object_id_t id, bool replot)
{
    const QString s = QString::number(id.slot);
    for (const QString &x : trackValues) {
        emit changeGraphColor(1, 1, kTrack + x + s, color);
        emit signalUpdateTrackColor(id, color);
    }
    for (const QString &x : features)
        emit changeGraphColor(1, 1, kFeature + x + s, color);
    QColor fill(color);
    fill.setAlpha(50);
    for (const QString &x : targetValues)
        emit setScatterFull(1, 1, kTarget + x + s, fill);
    if (replot)
        emit signalReplot(1, 1);
}

// Leaves out the class likelihood curves, which callers handle separately; action receives the
// full curve name.
void ktl_historyPlot::forEveryCurve(const QString &s, const std::function<void(const QString &)> &action)
{
    for (const QString &x : trackValues)
        action(kTrack + x + s);
    for (const QString &x : features)
        action(kFeature + x + s);
    for (const QString &x : targetValues)
        action(kTarget + x + s);
}

void ktl_historyPlot::setClassGraphsVisible(const QString &s, int classIndex, bool visible)
{
    for (const char *suffix : kClassSuffixes)
        emit setGraphVisible(1, 1, kClass + classNames.value(classIndex) + QLatin1String(suffix) + s, visible);
}

void ktl_historyPlot::clearClassGraphs(const QString &s, int classIndex)
{
    for (const char *suffix : kClassSuffixes)
        emit clearGraph(1, 1, kClass + classNames.value(classIndex) + QLatin1String(suffix) + s);
}

void ktl_historyPlot::deleteClassGraphs(const QString &s, int classIndex)
{
    for (const char *suffix : kClassSuffixes)
        emit deleteGraph(1, 1, kClass + classNames.value(classIndex) + QLatin1String(suffix) + s);
}

// Takes no lock itself: the caller must hold the tracker's lock, as the records and handle lists
// are read throughout. Without a core handle nothing is emitted, not even the redraw.
void ktl_historyPlot::updateHistoryPlot()
{
    if (!coreHandle)
        return;
    const tt_context_t *ctx = coreHandle;
    // Everything of one cycle (thousands of points, one for each curve of
    // every running track) goes over as one request, not one queued call
    // each; every step names its curve by handle.
    plotUpdateList batch;
    // The returned pointer leads into the batch and is good only until the next step, since
    // appending may move the elements. Finish filling one step before adding another.
    auto step = [&batch](plotUpdate_t::Kind kind, int graph) {
        batch.append(plotUpdate_t());
        plotUpdate_t &u = batch.last();
        u.kind = kind;
        u.graph = graph;
        return &u;
    };
    auto clearAndHide = [&step](const QVector<int> &graphs) {
        for (int g : graphs) {
            step(plotUpdate_t::ClearData, g);
            step(plotUpdate_t::SetVisible, g);
        }
    };
    // A slot the tracker logged more than once is emptied once.
    QVector<bool> cleared(names.size(), false);
    // Removals come before the points: when a slot is freed and taken again within one cycle, its
    // curves are emptied first and the new track's point survives.
    const int removed = std::min<int>(ctx->removed_count, TT_MAX_TRACKS);
    for (int r = 0; r < removed; ++r) {
        const int slot = int32_t(ctx->removed_tracks[r].slot);
        if (slot < 0 || slot >= names.size()) {
            // No curves of its own; its requests would name nothing.
            continue;
        }
        if (cleared[slot])
            continue;
        cleared[slot] = true;
        const SlotNames &n = names[slot];
        clearAndHide(n.targetGraph);
        clearAndHide(n.trackGraph);
        clearAndHide(n.featureGraph);
        for (int g : n.likelihoodGraph)
            step(plotUpdate_t::ClearData, g);
        for (int g : n.likelihoodGraph)
            step(plotUpdate_t::SetVisible, g);
    }
    const int targetCount = std::min<int>(ctx->target_count, TT_MAX_TARGETS);
    batch.reserve(batch.size() + int(TT_MAX_TRACKS));
    for (int i = 0; i < int(TT_MAX_TRACKS); ++i) {
        const tt_track_t &t = ctx->tracks[i];
        // Only states beyond TT_TRACK_STARTED add points. The slot check protects names[]; the
        // curves are picked by t.slot, not by the record's position i.
        if (t.state <= TT_TRACK_STARTED || t.slot < 0 || t.slot >= names.size())
            continue;
        const SlotNames &n = names[t.slot];
        // One step per track: every value at the track's age, in the order
        // of pointGraphs (target values, track values, features, class
        // likelihoods).
        const bool withTarget = t.target_index >= 0 && t.target_index < targetCount;
        plotUpdate_t *u = step(plotUpdate_t::AddPoints, -1);
        u->x = t.age;
        // Implicitly shared, so the handles are not copied one by one; a later listPointGraphs()
        // detaches its own list instead of changing a batch still on its way.
        u->graphs = n.pointGraphs[withTarget ? 1 : 0];
        u->ys.resize(u->graphs.size());
        double *y = u->ys.data();
        double *const end = y + u->ys.size();
        // Stops at the end of ys, so that a mismatch between curves and values cannot write past
        // the buffer; surplus values are dropped.
        auto put = [&y, end](double v) {
            if (y != end)
                *y++ = v;
        };
        if (withTarget) {
            const tt_target_list_xy_t &target = ctx->targets[t.target_index];
            for (int k = 0; k < n.targetGraph.size(); ++k)
                put(targetValue(target, k));
        }
        double v = 0.0;
        // Indices 2 and 18 are skipped as in listPointGraphs(); writing a placeholder for them
        // would move every later value to the next curve.
        for (int k = 0; k < n.trackGraph.size(); ++k)
            if (trackValue(t, k, &v))
                put(v);
        for (int f = 0; f < n.featureGraph.size(); ++f)
            put(featureValue(t, f));
        for (int c = 0; c < n.likelihoodGraph.size(); ++c)
            put(t.classification.class_likelihood[c]);
    }
    if (!batch.isEmpty())
        emit applyUpdates(1, 1, batch);
    emit signalReplot(1, 1);
}

// The caller holds the tracker's lock. Turns a track number into the slot number that names its
// curves: track 4711 in slot 12 gives "12". Free records do not count even if their number
// matches, and an empty result means that no such track was found.
QString ktl_historyPlot::slotTextOf(uint32_t trackId) const
{
    if (!coreHandle)
        return QString();
    for (int i = 0; i < int(TT_MAX_TRACKS); ++i) {
        const tt_track_t &t = coreHandle->tracks[i];
        if (t.state != TT_TRACK_FREE && uint32_t(t.track_number) == trackId)
            return QString::number(t.slot);
    }
    return QString();
}

// Brings the curves of slot s in line with the boxes. findChildren() searches recursively, which
// is needed because the boxes sit inside the group boxes. A name without a box leaves its curve
// unchanged.
void ktl_historyPlot::applyCheckBoxes(const QString &s)
{
    const QList<QCheckBox *> boxes = findChildren<QCheckBox *>();
    auto box = [&boxes](const QString &accessible) -> QCheckBox * {
        for (QCheckBox *b : boxes)
            if (b->accessibleName() == accessible)
                return b;
        return nullptr;
    };
    for (const QString &x : trackValues)
        if (QCheckBox *b = box(kTrack + x))
            plot->setGraphVisible(1, 1, kTrack + x + s, b->isChecked());
    for (const QString &x : features)
        if (QCheckBox *b = box(kFeature + x))
            plot->setGraphVisible(1, 1, kFeature + x + s, b->isChecked());
    for (const QString &x : targetValues)
        if (QCheckBox *b = box(kTarget + x))
            plot->setGraphVisible(1, 1, kTarget + x + s, b->isChecked());
    for (int i = 0; i < classNames.size(); ++i)
        if (QCheckBox *b = box(kClass + classNames[i]))
            for (const char *suffix : kClassSuffixes)
                plot->setGraphVisible(1, 1, kClass + classNames[i] + QLatin1String(suffix) + s, b->isChecked());
}

void ktl_historyPlot::slotSetTrackGraph(uint trackObjectId)
{
    QString previous, next;
    {
        QMutexLocker guard(trackerLock);
        previous = selected ? slotTextOf(selected) : QString();
        next = slotTextOf(trackObjectId);
    }
    // Hiding comes before showing: if the same track is picked again, applyCheckBoxes() brings its
    // curves back.
    if (!previous.isEmpty()) {
        forEveryCurve(previous, [this](const QString &name) { plot->setGraphVisible(1, 1, name, false); });
        for (const char *suffix : kClassSuffixes)
            plot->setGraphVisible(1, 1, kClass + classNames.value(0) + QLatin1String(suffix) + previous, false);
    }
    // A track that is gone leaves the slot text empty: the requests then name
    // no curve and change nothing.
    if (!next.isEmpty())
        applyCheckBoxes(next);
    // Stored even if the track was not found; the check-box slots then get an empty slot text and
    // do nothing.
    selected = trackObjectId;
    plot->replot(1, 1);
}

void ktl_historyPlot::slotSetGraphVisible(bool visible)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    QString s;
    {
        QMutexLocker guard(trackerLock);
        s = slotTextOf(selected);
    }
    // Zero stands for no selection. It is tested as well because a used record numbered 0 would
    // otherwise yield a slot text.
    if (s.isEmpty() || selected == 0)
        return;
    plot->setGraphVisible(1, 1, box->accessibleName() + s, visible);
    plot->replot(1, 1);
}

void ktl_historyPlot::slotSetGraphVisibleClassLikelihood(bool checked)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    if (!box)
        return;
    QString s;
    {
        QMutexLocker guard(trackerLock);
        s = slotTextOf(selected);
    }
    if (s.isEmpty() || selected == 0)
        return;
    // One box, six curves: "Class Likelihood" + " Car" + "12" names the fourth of them for slot
    // 12.
    for (const char *suffix : kClassSuffixes)
        plot->setGraphVisible(1, 1, box->accessibleName() + QLatin1String(suffix) + s, checked);
    plot->replot(1, 1);
}

// Requests that the curves of id.slot be emptied but kept, so that the slot can be used again;
// deleteTrackGraphs() asks for their removal instead.
void ktl_historyPlot::clearTrackGraphs(tt_object_id_t id)
{
    const QString s = QString::number(id.slot);
    forEveryCurve(s, [this](const QString &name) { emit clearGraph(1, 1, name); });
    clearClassGraphs(s, 0);
    emit signalReplot(1, 1);
}

void ktl_historyPlot::deleteTrackGraphs(tt_object_id_t id)
{
    const QString s = QString::number(id.slot);
    forEveryCurve(s, [this](const QString &name) { emit deleteGraph(1, 1, name); });
    deleteClassGraphs(s, 0);
    emit signalReplot(1, 1);
}

void ktl_historyPlot::slotRemoveAllTracksFromHistoryPlot()
{
    QMutexLocker guard(trackerLock);
    if (!coreHandle)
        return;
    // Every slot: this runs after the reset, when no record is in use any
    // more, and the curves of the tracks just removed must go as well.
    for (int k = 0; k < int(TT_MAX_TRACKS); ++k) {
        // Only points are cleared; the visibility of the curves and the selected track number are
        // not touched.
        const QString s = QString::number(k);
        forEveryCurve(s, [this](const QString &name) { emit clearGraph(1, 1, name); });
        clearClassGraphs(s, 0);
    }
}

// Called by name through connectSlotsByName() in setupUi(); there is no explicit connect.
void ktl_historyPlot::on_pushButton_Rescale_clicked()
{
    plot->setXYAxisScale(1, 1, axisPropertyAuto, axisPropertyAuto, 0, 0, 0, 0);
    plot->replot(1, 1);
}
