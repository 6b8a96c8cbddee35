// The workbench's views fed one tracker cycle (a context filled by hand):
// the X/Y plot's graphs by name (targets by motion, clusters, track sets,
// gate, marks), its check and spin boxes, the x/y target table and the track
// table (order, texts, colours, selection), the history curves, and the
// track colours of the colour generator and the debugging window.

#include <QMutex>
#include <QtTest>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QRegularExpression>
#include <QItemSelectionModel>
#include <QSpinBox>
#include <QTableView>

#include <cfloat>
#include <cstring>

#include "ktl_colorgenerator.h"
#include "ktl_debugging.h"
#include "ktl_historyplot.h"
#include "ktl_infotargetlist.h"
#include "ktl_infotracklist.h"
#include "ktl_plot.h"
#include "standarttablemodel.h"
#include "wbtesthelpers.h"

namespace {

// Reads the named graph of the plot in cell (1, 1) back as a list of points. An existing graph
// without data gives an empty list, while a name the widget doesn't know gives the single point
// (-9999, -9999). A comparison with an empty list therefore proves that a graph was emptied and
// not deleted.
QVector<QPointF> points(plottingWidget *w, const QString &name)
{
    QVector<double> x, y;
    QVector<QPointF> p;
    if (w->getGraphData(1, 1, name, &x, &y) != 1)
        return {QPointF(-9999, -9999)};  // no such graph
    for (int i = 0; i < x.size(); ++i)
        p << QPointF(x[i], y[i]);
    return p;
}

// Builds a target with every field zero except those that need another neutral value. Zero would
// read as an association with track slot 0, so the track fields get -1, and FLT_MAX stands for "no
// alternative velocity". State and ignore zone stay 0, and each test then changes just the fields
// it is about.
tt_target_list_xy_t target(float x, float y, float vrad, int16_t cluster, float signal = 1.0f)
{
    tt_target_list_xy_t t;
    std::memset(&t, 0, sizeof(t));
    t.x = x;
    t.y = y;
    t.radial_velocity = vrad;
    t.cluster_id = cluster;
    t.signal = signal;
    t.track_index = -1;
    t.predicted_track_index = -1;
    t.predicted_track_id = -1;
    t.alternative_velocity = FLT_MAX;
    t.within_limits = 1;
    return t;
}

} // namespace

// Each test writes the tracker's context by hand, lets one view read it, and checks what the view
// shows. The tracker never computes a cycle here, so an expected value depends only on the fields
// set in the test and by fillContext.
class TestKtlViews : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    // Replaced before every test function and data row. The views are locals of the tests, so they
    // are gone before the tracker they were built on is replaced.
    std::unique_ptr<tt_tracker> tracker;
    QMutex trackerLock;
    // Points into the current tracker's context, so it must be fetched again whenever the tracker
    // is replaced.
    tt_context_t *ctx = nullptr;

private slots:
    // Runs once, before the first view is built, so that the settings are already redirected to
    // the temporary directory by then.
    void initTestCase() { wbtest::isolateSettings(settingsDir); }
    void init()
    {
        tracker.reset(new tt_tracker);
        // A failed comparison here leaves init() before ctx is set; Qt Test then skips the test
        // function, so no test runs with a stale ctx.
        QCOMPARE(tracker->init(0.05f), 0);
        ctx = wbtest::contextOf(tracker.get());
    }

    void colourGenerator()
    {
        // The hue position is shared by all generators of the process, so it is set to a known
        // start before exact hues are expected.
        ktl_colorGenerator::setHueFraction(0.0);
        ktl_colorGenerator g;
        const QStringList named = {"red", "green", "blue", "tomato", "limegreen", "orangered", "magenta",
                                   "forestgreen", "lightskyblue", "palevioletred", "gold", "lightseagreen"};
        for (const QString &n : named)
            QCOMPARE(g.getNewColor(), QColor(n));
        // The hues fit steps of the golden ratio's fraction 0.618034, wrapped at 1, scaled by 255
        // and cut to a whole number. The first is 0.618034 * 255 = 157.6, so 157; the second wraps
        // to 0.236068 and gives 60. The fifth is 22.99 and is expected as 22, so rounding instead
        // of cutting would fail.
        for (int hue : {157, 60, 217, 120, 22, 180, 83, 240, 143, 45, 203, 106}) {
            const QColor c = g.getNewColor();
            QCOMPARE(c.hsvHue(), hue);
            QCOMPARE(c.hsvSaturation(), 229);
            QCOMPARE(c.value(), 178);
        }
        // A released named colour comes back once; an unknown one changes nothing.
        g.releaseColor(QColor("blue"));
        // This colour was never handed out. If the generator took it back, it could come out of
        // one of the next two calls in place of the colours expected there.
        g.releaseColor(QColor(1, 2, 3));
        QCOMPARE(g.getNewColor(), QColor("blue"));
        // Hue 8 is the thirteenth step (0.034442 * 255 = 8.8), so taking blue again used up no
        // hue.
        QCOMPARE(g.getNewColor().hsvHue(), 8);
        // A second generator starts at red again but goes on with the hues.
        ktl_colorGenerator second;
        for (const QString &n : named)
            QCOMPARE(second.getNewColor(), QColor(n));
        // The fourteenth step, 0.652476 * 255 = 166.4: the named colours belong to each generator,
        // the hue position to all of them together.
        QCOMPARE(second.getNewColor().hsvHue(), 166);
    }

    // Runs one plot through several updates on the same context, so later steps build on earlier
    // ones: first the default view, then highlighting and clusters, then marks, and last a removed
    // track and a cluster that lost its targets.
    void xyPlotOneCycle()
    {
        ktl_plot plot(tracker.get(), &trackerLock);
        plottingWidget *w = plot.plotWidget();
        ktl_colorGenerator colours;
        // The graphs of a slot must exist before an update can fill them. The second member of the
        // id is the slot, and it gives the graphs their names: "0", "0 Line", "0 Gate" and so on.
        for (int i = 0; i < 4; ++i)
            plot.addTrackGraphs(colours.getNewColor(), tt_object_id_t{0, i, 0});

        ctx->target_count = 7;
        ctx->targets[0] = target(1, 10, 0.0f, -1);               // static
        ctx->targets[1] = target(2, 20, 3.0f, 0, 5.0f);          // receding
        ctx->targets[2] = target(3, 30, -3.0f, 0, 5.0f);         // approaching, same level: the first wins
        ctx->targets[3] = target(4, 40, -3.0f, -2);              // noise
        ctx->targets[4] = target(5, 50, 0.0f, -4);               // static, not clustered
        ctx->targets[5] = target(6, 60, -1.0f, 2);
        ctx->targets[5].in_ignore_zone = 1;                      // wins over everything
        ctx->targets[5].state = 1;
        ctx->targets[5].state_set_by = 6;
        ctx->targets[6] = target(7, 70, 2.0f, 2);
        ctx->targets[6].state = 1;                               // multipath, highlighted later
        ctx->targets[6].state_set_by = 7;
        // Asks for three tracks and no targets, so the target count has to be set again afterwards
        // for the seven targets written above to be drawn.
        wbtest::fillContext(ctx, 0, 3);
        ctx->target_count = 7;
        // The count covers clusters 0 and 1 only, while two targets carry cluster id 2. The
        // cluster graphs go by the targets' own ids, so "Cluster 2" is still filled below; the
        // count matters for the highest-signal points.
        ctx->cluster_count = 2;                                  // cluster 1 has no target
        ctx->tracks[1].released = 0;                             // not released yet
        // Equal ages mark the release as happening in this very cycle, which is when the start
        // point is drawn. Track 0 gets none.
        ctx->tracks[2].age_at_release = ctx->tracks[2].age;      // released in this cycle
        ctx->tracks[2].released_age = 1;

        plot.updatePlot();
        QCOMPARE(points(w, "Targets Static"), QVector<QPointF>({{1, 10}, {5, 50}}));
        // The target at (7, 70) is marked as multipath, but until the highlighting is switched on
        // it is sorted by its velocity like any other.
        QCOMPARE(points(w, "Targets Receding"), QVector<QPointF>({{2, 20}, {7, 70}}));
        QCOMPARE(points(w, "Targets Approaching"), QVector<QPointF>({{3, 30}, {4, 40}}));
        QCOMPARE(points(w, "Targets Ignore Zone"), QVector<QPointF>({{6, 60}}));
        QCOMPARE(points(w, "Targets Multipath"), QVector<QPointF>());
        QCOMPARE(points(w, "Cluster 0"), QVector<QPointF>());     // clusters off

        // A reference, not a copy: it follows what the test later writes to track 0.
        const tt_track_t &t0 = ctx->tracks[0];
        QCOMPARE(points(w, "0"), QVector<QPointF>({{t0.current.x, t0.current.y}}));
        QCOMPARE(points(w, "0 Line").size(), 1);
        QCOMPARE(points(w, "0 Prediction"), QVector<QPointF>({{t0.predicted.x, t0.predicted.y}}));
        QCOMPARE(points(w, "0 Start Point"), QVector<QPointF>());
        QCOMPARE(points(w, "0 Direction"),
                 QVector<QPointF>({{t0.current.x, t0.current.y}, {t0.current.x, t0.current.y - 1.0}}));
        const QVector<QPointF> gate = points(w, "0 Gate");
        // The gate is a circle of radius 2 around the predicted position, drawn from -pi in steps
        // of 0.1 rad: angles 0 to 6.2 past the start make 63 points.
        QCOMPARE(gate.size(), 63);
        // The circle starts at -pi, where the cosine is -1, so the first point lies exactly one
        // radius to the left of the prediction.
        QVERIFY(std::fabs(gate.first().x() - (t0.predicted.x - 2.0)) < 1e-5);
        // Open by about 0.083 rad on the side of negative x.
        const double lastTheta = -3.1415927410125732 + 6.2;
        // The start angle is pi in float precision, written out as a double. Adding 6.2 gives
        // about 3.0584 rad, so the last point lies about 1.993 to the left of the prediction and
        // 0.166 above it. The tolerance leaves room for float arithmetic.
        QVERIFY(std::fabs(gate.last().x() - (t0.predicted.x + 2.0 * std::cos(lastTheta))) < 1e-5);
        QVERIFY(std::fabs(gate.last().y() - (t0.predicted.y + 2.0 * std::sin(lastTheta))) < 1e-5);
        QCOMPARE(points(w, "1"), QVector<QPointF>());            // not released
        QCOMPARE(points(w, "2 Start Point"), QVector<QPointF>({{ctx->tracks[2].start.x, ctx->tracks[2].start.y}}));

        // Highlighting and clusters; one click runs a whole update.
        plot.form()->cb_unavailableTargets->click();
        // The trail check further down expects two points, one from the first updatePlot and one
        // more from both clicks together, so the two clicks add a single trail point between them.
        plot.form()->cb_clusteredTargets->click();
        QCOMPARE(points(w, "Targets Multipath"), QVector<QPointF>({{7, 70}}));
        // This target has state 1 too, yet stays in the ignore zone graph after the highlighting
        // is on: the zone is decided before the state.
        QCOMPARE(points(w, "Targets Ignore Zone"), QVector<QPointF>({{6, 60}}));
        QCOMPARE(points(w, "Cluster 0"), QVector<QPointF>({{2, 20}, {3, 30}}));
        // Cluster graphs take every target with that id, the one in the ignore zone included.
        // Negative ids get graphs of their own in the same way.
        QCOMPARE(points(w, "Cluster 2"), QVector<QPointF>({{6, 60}, {7, 70}}));
        QCOMPARE(points(w, "Cluster -2"), QVector<QPointF>({{4, 40}}));
        QCOMPARE(points(w, "Cluster -4"), QVector<QPointF>({{5, 50}}));
        // One point for each of the two counted clusters. In cluster 0 both targets have signal 5,
        // and the first, (2, 20), is kept; cluster 1 has no target and leaves (0, 0). Cluster 2
        // lies beyond the count and adds nothing.
        QCOMPARE(points(w, "Target Highest Cluster"), QVector<QPointF>({{2, 20}, {0, 0}}));
        QCOMPARE(points(w, "0 Line").size(), 2);                 // the trail grows

        // A mark lasts until the next update; two marks leave one point.
        plot.slotSetMarkedTarget(1, 2);
        plot.slotSetMarkedTarget(3, 4);
        // The leading space belongs to the graph's name; without it the lookup would find no
        // graph.
        QCOMPARE(points(w, " Target Mark"), QVector<QPointF>({{3, 4}}));

        // The tracker ends track 0: its set is emptied, the others go on.
        ctx->removed_count = 1;
        // The removed list names the ended track by track number, slot and object id. The entry is
        // built before the slot is marked free, and the slot in it tells the plot which graphs to
        // empty.
        ctx->removed_tracks[0] = tt_object_id_t{t0.track_number, 0, t0.object_id};
        ctx->tracks[0].state = TT_TRACK_FREE;
        ctx->tracks[0].released = 0;
        ctx->tracks[0].slot = -1;
        // Cluster 2's targets join cluster 0: the graph filled before and
        // not now is emptied.
        ctx->targets[5].cluster_id = 0;
        ctx->targets[6].cluster_id = 0;
        plot.updatePlot();
        QCOMPARE(points(w, "Cluster 2"), QVector<QPointF>());
        // The two targets of cluster 0 plus the two that moved over from cluster 2.
        QCOMPARE(points(w, "Cluster 0").size(), 4);
        QCOMPARE(points(w, "Cluster -2"), QVector<QPointF>({{4, 40}}));
        QCOMPARE(points(w, " Target Mark"), QVector<QPointF>());
        // Comparing with an empty list also shows that the graphs are still there, ready for the
        // next track in this slot.
        for (const char *s : {"0", "0 Line", "0 Prediction", "0 Gate", "0 Direction"})
            QCOMPARE(points(w, s), QVector<QPointF>());
        // One point for each update so far. Track 2 didn't move in between, so a point is added
        // even when the position is unchanged.
        QCOMPARE(points(w, "2 Line").size(), 3);
    }

    // A slot's graphs deleted (the later slots' graphs move up in the
    // widget) and possibly made again: every slot's graphs still get that
    // slot's data, and graphs made again are fed from the next update on.
    void xyPlotTrackGraphsMadeAgain_data()
    {
        QTest::addColumn<bool>("makeAgain");
        QTest::newRow("deleted") << false;
        QTest::newRow("deleted and made again") << true;
    }
    void xyPlotTrackGraphsMadeAgain()
    {
        QFETCH(bool, makeAgain);
        ktl_plot plot(tracker.get(), &trackerLock);
        plottingWidget *w = plot.plotWidget();
        ktl_colorGenerator colours;
        for (int i = 0; i < 3; ++i)
            plot.addTrackGraphs(colours.getNewColor(), tt_object_id_t{0, i, 0});
        wbtest::fillContext(ctx, 0, 3);
        plot.updatePlot();
        // Deleting after a first update matters: all three slots have been drawn once, and
        // removing the middle one shifts the position of slot 2's graphs in the widget. A position
        // remembered from before would now lead to the wrong graph.
        plot.deleteTrackGraphs(tt_object_id_t{0, 1, 0});
        if (makeAgain)
            plot.addTrackGraphs(colours.getNewColor(), tt_object_id_t{0, 1, 0});
        // Moves every track by 1, so that a graph still holding the first update's data can't pass
        // for one that was fed again.
        for (int s = 0; s < 3; ++s)
            ctx->tracks[s].current.x += 1.0f;
        plot.updatePlot();
        for (int s : {0, 2}) {
            const tt_track_t &t = ctx->tracks[s];
            const QString n = QString::number(s);
            QCOMPARE(points(w, n), QVector<QPointF>({{t.current.x, t.current.y}}));
            // The trails of the other slots keep their first point across the deletion.
            QCOMPARE(points(w, n + " Line").size(), 2);
            QCOMPARE(points(w, n + " Line").last(), QPointF(t.current.x, t.current.y));
            QCOMPARE(points(w, n + " Gate").size(), 63);
        }
        const tt_track_t &t1 = ctx->tracks[1];
        if (makeAgain) {
            QCOMPARE(points(w, "1"), QVector<QPointF>({{t1.current.x, t1.current.y}}));
            // The new trail starts with the current position; the point from before the deletion
            // isn't brought back.
            QCOMPARE(points(w, "1 Line"), QVector<QPointF>({{t1.current.x, t1.current.y}}));
            QCOMPARE(points(w, "1 Direction").size(), 2);
        } else {
            // Asks the widget directly, since -1 is its answer for a graph that doesn't exist.
            // Only the x values have somewhere to go; the y pointer is left null.
            QVector<double> x;
            for (const char *name : {"1", "1 Line", "1 Gate"})
                QCOMPARE(w->getGraphData(1, 1, name, &x, nullptr), -1);
        }
    }

    void xyPlotControls()
    {
        ktl_plot plot(tracker.get(), &trackerLock);
        ktl_colorGenerator colours;
        // All 128 slots get graphs, so one change of a control must lead to exactly 128 requests,
        // one for each slot.
        for (int i = 0; i < 128; ++i)
            plot.addTrackGraphs(colours.getNewColor(), tt_object_id_t{0, i, 0});
        QSignalSpy visible(&plot, &ktl_plot::setGraphVisible);
        // The click has to switch the trails off, as the requests below carry false; this relies
        // on the box being checked at the start.
        plot.form()->cb_tracksLine->click();
        QCOMPARE(visible.size(), 128);
        for (const QList<QVariant> &call : visible) {
            // The third argument is the graph's name. The space before "Line" ties it to a slot's
            // trail, such as "17 Line".
            QVERIFY(call.at(2).toString().endsWith(" Line"));
            QCOMPARE(call.at(3).toBool(), false);
        }
        QSignalSpy width(&plot, &ktl_plot::changeLineSize);
        // A spin box reports a change only if the value differs, so the start value must not be 3
        // for the requests to be sent.
        plot.form()->sb_trackLine->setValue(3);
        QCOMPARE(width.size(), 128);
        QCOMPARE(width.first().at(3).toDouble(), 3.0);
        // Disconnected, the form's requests reach nothing.
        plot.slotSignalsConnect(false);
        // Called directly, the slot still has no effect: it reaches the widget only through the
        // connections that were just cut. The mark's graph exists and stays empty.
        plot.slotSetMarkedTrack(5, 5);
        QCOMPARE(points(plot.plotWidget(), " Track Mark"), QVector<QPointF>());
        plot.slotSignalsConnect(true);
        // The same call as before now sets the mark, so the connections can be restored after
        // being cut.
        plot.slotSetMarkedTrack(5, 5);
        QCOMPARE(points(plot.plotWidget(), " Track Mark"), QVector<QPointF>({{5, 5}}));
    }

    // The refresh sorts the targets inside the context itself, so indices mean different things
    // before and after it. The targets written at 0 to 4 end up in rows 1, 3, 0, 2 and 4, and all
    // cell checks use the sorted rows.
    void targetTable()
    {
        ktl_infoTargetList list(tracker.get());
        // The colours are keyed by slot: the target with track_index 3 gets gold although the id
        // shown in its cell is 77.
        QHash<uint32_t, QColor> colours{{3, QColor("gold")}};
        list.setTrackColors(colours);
        ctx->target_count = 5;
        ctx->targets[0] = target(1, 1, 17.0f, 2);       // fast, no alternative: bluish
        ctx->targets[1] = target(2, 2, 0.0f, -2);       // static: greys
        ctx->targets[1].alternative_velocity = 4.0f;
        ctx->targets[2] = target(3, 3, 17.0f, 5);       // fast with alternative: reddish
        ctx->targets[2].alternative_velocity = 4.0f;
        ctx->targets[2].state = 2;
        ctx->targets[2].within_limits = 0;              // grey, not red
        ctx->targets[2].state_set_by = 5;
        ctx->targets[3] = target(4.25f, 4.5f, 1.0f, 2);
        ctx->targets[3].track_index = 3;
        ctx->targets[3].track_id = 77;
        ctx->targets[3].in_ignore_zone = 1;
        ctx->targets[4] = target(5, 5, 1.0f, -2);
        list.refresh();
        // Highest cluster first, equal clusters in their order.
        QCOMPARE(int(ctx->targets[0].cluster_id), 5);
        // Both targets have cluster 2 and were written at 0 and 3. They must keep that order, so
        // the sort has to be stable.
        QCOMPARE(ctx->targets[1].x, 1.0f);
        QCOMPARE(ctx->targets[2].x, 4.25f);
        standartTableModel *m = list.model();
        QCOMPARE(m->cellText(0, 15), QString("?"));
        QCOMPARE(m->cellColor(0, 0), QColor(180, 180, 180));
        // Both fast targets have velocity 17. The one with an alternative velocity of 4 is tinted
        // red here, the one with FLT_MAX is tinted blue in the row below.
        QCOMPARE(m->cellColor(0, 8), QColor(230, 210, 210, 180));
        QCOMPARE(m->cellColor(1, 8), QColor(210, 210, 230, 180));
        // The track_id of this target is 0 from the zeroed struct, so the -1 shown comes from its
        // having no associated track.
        QCOMPARE(m->cellText(1, 12), QString("-1"));
        QCOMPARE(m->cellColor(1, 12), QColor("white"));
        QCOMPARE(m->cellText(2, 12), QString("77"));
        QCOMPARE(m->cellColor(2, 12), QColor("gold"));
        QCOMPARE(m->cellColor(2, 1), QColor(255, 255, 0, 150));
        QCOMPARE(m->cellText(2, 1), QString("4.25"));
        QCOMPARE(m->cellText(3, 15), QString("convert xy"));
        // Zero velocity greys these cells even though this target has an alternative velocity.
        for (int c : {8, 3, 4})
            QCOMPARE(m->cellColor(3, c), QColor(200, 200, 200));
        // Only five targets are counted, so row 5 is the first one without data and has to be
        // blank and white.
        QCOMPARE(m->cellText(5, 0), QString());
        QCOMPARE(m->cellColor(5, 0), QColor("white"));

        QSignalSpy marked(&list, &ktl_infoTargetList::signalSetMarkedTrack);
        // NoUpdate moves the current cell without selecting anything, so it is the change of the
        // current cell that the list reacts to.
        list.tableView()->selectionModel()->setCurrentIndex(m->index(7, 3), QItemSelectionModel::NoUpdate);
        QCOMPARE(marked.size(), 0);  // an empty row
        // The column plays no part here; the signal carries the x and y of the target in that row,
        // as sorted by the refresh.
        list.tableView()->selectionModel()->setCurrentIndex(m->index(2, 9), QItemSelectionModel::NoUpdate);
        QCOMPARE(marked.size(), 1);
        QCOMPARE(marked.first().at(0).toDouble(), 4.25);
        QCOMPARE(marked.first().at(1).toDouble(), 4.5);
    }

    // Released tracks come first, the older before the younger, and unreleased ones follow
    // whatever their age. Ages 40, 12 and 90 (not released) therefore fill rows 0, 1 and 2 from
    // slots 1, 0 and 2.
    void trackTable()
    {
        ktl_infoTrackList list(tracker.get());
        list.setTrackColors({{0, QColor("red")}, {1, QColor("green")}});
        wbtest::fillContext(ctx, 0, 4);
        tt_parameters_t &p = ctx->parameters;
        p.stop_and_go_max_static_frames = 6000;
        p.nm_termination_active = 1;
        ctx->tracks[0].age = 12;
        ctx->tracks[0].static_countdown = 6000;
        ctx->tracks[0].quality = 80.0f;
        ctx->tracks[1].age = 40;
        ctx->tracks[1].static_countdown = 5000;
        // Just below 80, while track 0 has exactly 80: the two sit on either side of the limit
        // between the two quality colours, and 80 itself belongs to the better one.
        ctx->tracks[1].quality = 79.99f;
        ctx->tracks[1].release_n = 3;
        ctx->tracks[1].release_m = 5;
        ctx->tracks[2].age = 90;
        ctx->tracks[2].released = 0;
        ctx->tracks[2].static_countdown = 100;
        ctx->tracks[3].state = TT_TRACK_STARTED;   // its first cycle: not listed
        // Must be on before the refresh, which then writes "Label" into column 1 for released
        // tracks only.
        list.slotSetLabelingEnabledFlag(true);
        list.refresh();
        standartTableModel *m = list.model();
        QCOMPARE(m->cellText(0, 3), QString("40"));
        QCOMPARE(m->cellText(1, 3), QString("12"));
        QCOMPARE(m->cellText(2, 3), QString("90"));
        QCOMPARE(m->cellText(3, 0), QString());
        QCOMPARE(m->cellText(0, 4), QString("3 / 5"));
        QCOMPARE(m->cellColor(0, 0), QColor("green"));
        QCOMPARE(m->cellColor(2, 0), QColor("white"));   // not released: no ID colour
        // Expected colours get their alpha through setAlphaF, as fractions such as 0.25 have no
        // exact value in an 8-bit alpha.
        auto alphaF = [](QColor c, qreal a) { c.setAlphaF(a); return c; };
        QCOMPARE(m->cellColor(0, 15), alphaF(QColor(173, 255, 47), 0.8));
        QCOMPARE(m->cellColor(1, 15), alphaF(QColor("green"), 0.6));
        // The red deepens as the countdown falls from its maximum of 6000: at 6000 it is fully
        // transparent, 1000 below it has alpha 0.25, and at 100 it is opaque.
        QCOMPARE(m->cellColor(1, 5), alphaF(QColor(255, 193, 193), 0.0));
        QCOMPARE(m->cellColor(0, 5), alphaF(QColor(255, 193, 193), 0.25));
        QCOMPARE(m->cellColor(2, 5), alphaF(QColor(255, 193, 193), 1.0));
        QCOMPARE(m->cellText(0, 1), QString("Label"));
        QCOMPARE(m->cellText(2, 1), QString());

        // One list collects all three signals, so that their order is checked as well as their
        // number.
        QStringList order;
        connect(&list, &ktl_infoTrackList::signalSetMarkedTrack, this, [&] { order << "mark"; });
        connect(&list, &ktl_infoTrackList::signalTrackSelected, this, [&](uint id) { order << QString("select %1").arg(id); });
        connect(&list, &ktl_infoTrackList::signaTracklLabelClicked, this, [&] { order << "label"; });
        // Row 0 shows slot 1, but the id sent is 2: the signal carries the track's own id, not its
        // slot or row. Column 1 holds the label, so a click signal follows the selection.
        list.tableView()->selectionModel()->setCurrentIndex(m->index(0, 1), QItemSelectionModel::NoUpdate);
        QCOMPARE(order, QStringList({"mark", "select 2", "label"}));
        order.clear();
        list.tableView()->selectionModel()->setCurrentIndex(m->index(0, 3), QItemSelectionModel::NoUpdate);
        QCOMPARE(order, QStringList({"mark", "select 2"}));
    }

    // Every column of the track list is as wide as its caption, the widest
    // figure and every text it shows, in whatever font the application uses:
    // with a large one, the style's default section width is too narrow.
    void trackTableColumnsFitTheirTexts()
    {
        const QFont before = QApplication::font();
        QFont large = before;
        large.setPixelSize(28);
        QApplication::setFont(large);
        // Puts the old font back on every way out. The check macros return from the function when
        // they fail, so a plain call at the end could be skipped and leave the large font to the
        // tests that follow.
        struct Restore {
            QFont font;
            ~Restore() { QApplication::setFont(font); }
        } restore{before};

        // Built after the font change, so that the column widths are worked out with the large
        // font; the check of pixelSize below makes sure that it arrived.
        ktl_infoTrackList list(tracker.get());
        wbtest::fillContext(ctx, 0, 4);
        list.slotSetLabelingEnabledFlag(true);
        list.refresh();
        standartTableModel *m = list.model();
        QTableView *view = list.tableView();
        const QFontMetrics metrics(view->font());
        QCOMPARE(view->font().pixelSize(), 28);
        for (int c = 0; c < m->columnCount(QModelIndex()); ++c) {
            // The header text is drawn in the header's own font.
            const QVariant headerFont = m->headerData(c, Qt::Horizontal, Qt::FontRole);
            // A font supplied by the model takes precedence over the header widget's, so the
            // caption has to be measured with the same one.
            const QFontMetrics headerMetrics(headerFont.isValid() ? headerFont.value<QFont>()
                                                                  : view->horizontalHeader()->font());
            const QString header = m->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
            QVERIFY2(view->horizontalHeader()->sectionSize(c) >= headerMetrics.horizontalAdvance(header),
                     qPrintable(QStringLiteral("column %1 cuts its header \"%2\"").arg(c).arg(header)));
            QStringList texts{QStringLiteral("-0000.00")};
            // Figures up to the widest the columns are made for, and every
            // name (the filled context also holds out-of-range figures).
            for (int r = 0; r < m->rowCount(QModelIndex()); ++r) {
                const QString t = m->cellText(r, c);
                // Eight characters is the length of "-0000.00". A longer text counts only if it
                // has a letter: "Label" or a class name must fit, while a nine-character figure
                // such as 123456.78 is left out.
                if (t.size() <= 8 || t.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
                    texts << t;
            }
            for (const QString &t : qAsConst(texts))
                QVERIFY2(view->horizontalHeader()->sectionSize(c) >= metrics.horizontalAdvance(t),
                         qPrintable(QStringLiteral("column %1 (%2 px) cuts \"%3\" (%4 px)")
                                        .arg(c).arg(view->horizontalHeader()->sectionSize(c))
                                        .arg(t).arg(metrics.horizontalAdvance(t))));
        }
    }

    // The history plot brings its curves along from construction, unlike the X/Y plot. Each update
    // adds one point per fed curve, with the track's age as x.
    void historyCurves()
    {
        ktl_historyPlot history(tracker.get(), &trackerLock);
        plottingWidget *w = history.plotWidget();
        wbtest::fillContext(ctx, 3, 2);
        // Links track 0 to the target at index 1, whose y the target curve has to show.
        ctx->tracks[0].target_index = 1;
        ctx->tracks[0].hits = 9;
        ctx->tracks[1].state = TT_TRACK_STARTED;
        history.updateHistoryPlot();
        // Copied by value, because the age in the context is raised further down.
        const double age = ctx->tracks[0].age;
        QCOMPARE(points(w, "Track Assignments0"), QVector<QPointF>({{age, 9}}));
        QCOMPARE(points(w, "Track Pos X0"), QVector<QPointF>({{age, ctx->tracks[0].current.x}}));
        QCOMPARE(points(w, "Target Pos Y0"), QVector<QPointF>({{age, ctx->targets[1].y}}));
        QCOMPARE(points(w, "Class Likelihood Car0").size(), 1);
        QCOMPARE(points(w, "Feature Width0").size(), 1);
        QCOMPARE(points(w, "Track Static Assignments0"), QVector<QPointF>());
        QCOMPARE(points(w, "Track Pos X1"), QVector<QPointF>());   // first cycle: nothing
        // No associated target: the target curves get nothing this cycle.
        ctx->tracks[0].target_index = -1;
        ctx->tracks[0].age += 1;
        history.updateHistoryPlot();
        QCOMPARE(points(w, "Track Pos X0").size(), 2);
        QCOMPARE(points(w, "Target Pos Y0").size(), 1);
        // Deleted: emptied in the next update.
        ctx->removed_count = 1;
        // The removal is announced in the same form as for the X/Y plot: track number, slot,
        // object id. Both the position and the class curves of the slot are emptied but stay in
        // place.
        ctx->removed_tracks[0] = tt_object_id_t{ctx->tracks[0].track_number, 0, ctx->tracks[0].object_id};
        ctx->tracks[0].state = TT_TRACK_FREE;
        history.updateHistoryPlot();
        QCOMPARE(points(w, "Track Pos X0"), QVector<QPointF>());
        QCOMPARE(points(w, "Class Likelihood Car0"), QVector<QPointF>());
    }

    // Curves deleted and made again are fed again; deleted ones are
    // skipped without touching the curves of other slots.
    void historyCurvesMadeAgain()
    {
        ktl_historyPlot history(tracker.get(), &trackerLock);
        plottingWidget *w = history.plotWidget();
        wbtest::fillContext(ctx, 0, 2);
        // Removes only the class curves of slot 0, while the next call removes the track curves of
        // slot 1. The update must then skip both gaps and still feed slot 0's position curve.
        history.deleteClassGraphs("0", 0);
        history.deleteTrackGraphs(tt_object_id_t{0, 1, 0});
        history.updateHistoryPlot();
        QCOMPARE(points(w, "Track Pos X0").size(), 1);
        QVector<double> x;
        QCOMPARE(w->getGraphData(1, 1, "Class Likelihood Car0", &x, nullptr), -1);
        QCOMPARE(w->getGraphData(1, 1, "Track Pos X1", &x, nullptr), -1);
        history.addClassGraphs("0", 0);
        ctx->tracks[0].age += 1;
        history.updateHistoryPlot();
        // The curve made again holds only the point added since, at the raised age, while the
        // position curve that was never deleted has both.
        QCOMPARE(points(w, "Class Likelihood Car0").size(), 1);
        QCOMPARE(points(w, "Class Likelihood Car0").first().x(), double(ctx->tracks[0].age));
        QCOMPARE(points(w, "Track Pos X0").size(), 2);
    }

    void debuggingWindowColours()
    {
        // Earlier tests have moved the shared hue position on, so it is set back before the panel
        // takes its 128 colours.
        ktl_colorGenerator::setHueFraction(0.0);
        ktl_debugging panel(tracker.get(), &trackerLock, nullptr);
        QCOMPARE(panel.windowTitle(), QString("Debugging"));
        const QHash<uint32_t, QColor> table = panel.trackColors();
        QCOMPARE(table.size(), 128);
        QCOMPARE(table.value(0), QColor("red"));
        QCOMPARE(table.value(11), QColor("lightseagreen"));
        // Slots 0 to 11 use up the twelve named colours, so slot 12 gets the first generated hue.
        QCOMPARE(table.value(12).hsvHue(), 157);
        QCOMPARE(table.value(12).value(), 178);
        QVERIFY(table.value(127).isValid());

        wbtest::fillContext(ctx, 0, 6);
        // An unknown track number must leave the colour table as it is.
        panel.slotRemoveTrack(4711);  // no such track
        QCOMPARE(panel.trackColors().size(), 128);
        panel.refreshViews();
        plottingWidget *xy = panel.xyPlot()->plotWidget();
        plottingWidget *history = panel.historyPlot()->plotWidget();
        QVERIFY(!points(xy, "5").isEmpty());
        QVERIFY(!points(history, "Track Pos X5").isEmpty());
        // The track is named by its track number here, whereas the colour table is keyed by slot;
        // the entry that goes is the one for slot 5.
        panel.slotRemoveTrack(uint32_it(ctx->tracks[5].track_number));
        QVERIFY(!panel.trackColors().contains(5));
        // The slot's graphs are emptied, not deleted ...
        QCOMPARE(points(xy, "5"), QVector<QPointF>());
        QCOMPARE(points(xy, "5 Line"), QVector<QPointF>());
        QCOMPARE(points(history, "Track Pos X5"), QVector<QPointF>());
        QCOMPARE(points(xy, "4").size(), 1);  // other slots untouched
        // ... so the next track in that slot is drawn again.
        ctx->tracks[5].age += 1;
        // The context still holds a track in slot 5, so a single refresh has to give each emptied
        // curve exactly one new point.
        panel.refreshViews();
        QCOMPARE(points(xy, "5").size(), 1);
        QCOMPARE(points(history, "Track Pos X5").size(), 1);
        panel.slotUpdateTrackColorFromGUI(QColor("black"), 1);
        QCOMPARE(panel.trackColors().value(1), QColor("green"));
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestKtlViews)
#include "tst_ktlviews.moc"
