// Hot paths of the plotting widget, each beside a bare Qwt plot set up by
// hand in the same run:
//  (a) redraw of 10 graphs x 20000 points,
//  (b) a 1024 x 256 spectrogram redrawn with new data on an 800 x 600 canvas,
//  (c) appends by name spread over many graphs (cost per append must not
//      depend on the number of graphs), one call per point and as one
//      addDataPoints batch,
//  (d) adding graphs to one subplot (must not grow with the graphs there).
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "plottingwidget.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QGridLayout>

#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_symbol.h>

#include <algorithm>
#include <cmath>

namespace {

// curveData, the hues and the axis ranges rest on this count. Hue g * 36 ends at 324 for g = 9,
// within the 0 to 359 that QColor::fromHsv accepts, and the largest amplitude, g + 1 = 10, fits
// the y axis of -11 to 11. An eleventh graph would get the invalid hue 360.
constexpr int kGraphs = 10;
constexpr int kPoints = 20000;
// The spectrogram axes run from 0 to 1024 and 0 to 256, so one matrix cell covers one axis unit
// each way. Change these counts together with those literal ranges.
constexpr int kRasterCols = 1024;
constexpr int kRasterRows = 256;

QwtPlot* plotOf(plottingWidget& w)
{
    // The grid counts cells from 0, while the widget's own calls address this same subplot as 1,
    // 1. Neither cast nor item is checked, so the widget must have a QGridLayout with a QwtPlot in
    // its first cell.
    auto* grid = qobject_cast<QGridLayout*>(w.layout());
    return qobject_cast<QwtPlot*>(grid->itemAtPosition(0, 0)->widget());
}

// Grows the top-level widget until the canvas is exactly 800 x 600.
void fitCanvas(QWidget* top, QwtPlot* plot)
{
    top->resize(900, 700);
    top->show();
    // Each pass adds the canvas's shortfall to the window: a canvas of 820 x 640 in a 900 x 700
    // window gives 880 x 660. Scales and margins may take a different share after a resize, hence
    // several passes. Nothing checks the result here; the canvas counters show it.
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        const QSize c = plot->canvas()->size();
        top->resize(top->width() + 800 - c.width(), top->height() + 600 - c.height());
        plot->updateLayout();
    }
    // Handles the events of the last resize now, so that they do not fall into the first timed
    // pass.
    QCoreApplication::processEvents();
}

// The samples of graph g: x runs from 0 to 199.99, y is a sine of amplitude g + 1 shifted by g, so
// the curves do not coincide.
void curveData(int g, QVector<double>* x, QVector<double>* y)
{
    x->resize(kPoints);
    y->resize(kPoints);
    for (int i = 0; i < kPoints; ++i) {
        (*x)[i] = i * 0.01;
        (*y)[i] = std::sin(i * 0.003 + g) * (g + 1);
    }
}

QVector<double> rasterValues(int phase)
{
    // Row by row: row 2, column 5 lies at 2 * 1024 + 5 = 2053. The values stay between -100 and
    // -20, and the phase shifts the pattern so that two frames differ.
    QVector<double> v(kRasterCols * kRasterRows);
    for (int r = 0; r < kRasterRows; ++r)
        for (int c = 0; c < kRasterCols; ++c)
            v[r * kRasterCols + c] = std::sin(0.02 * c + 0.05 * r + phase) * 40.0 - 60.0;
    return v;
}

void paintNow(QwtPlot* plot)
{
    // repaint() paints before it returns. update() would only post an event, and the timed loops
    // run no event loop, so the drawing would go unmeasured.
    plot->canvas()->repaint();
}

// ---------------------------------------------------------------------------
// (a) 10 graphs x 20000 points

void BM_WidgetReplotCurves(benchmark::State& state)
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotOf(w);
    for (int g = 0; g < kGraphs; ++g) {
        const QString name = QStringLiteral("g%1").arg(g);
        w.addGraph(1, 1, name, QColor::fromHsv(g * 36, 255, 200), lineStyle_t(1), 1.0);
        QVector<double> x, y;
        curveData(g, &x, &y);
        // The samples are handed over once, before timing; the timed passes only replot and paint
        // them.
        w.addData(1, 1, name, x, y);
    }
    // The ranges hold all the data, so every pass draws the complete curves.
    w.setXYAxisScale(1, 1, axisProperty_t(2), axisProperty_t(2), 0, 200, -11, 11);
    fitCanvas(&w, plot);
    for (auto _ : state) {
        w.replot(1, 1);
        paintNow(plot);
    }
    // Reported so that a run can be checked for equal canvas sizes; draw times on different sizes
    // do not compare.
    state.counters["canvas_w"] = plot->canvas()->width();
    state.counters["canvas_h"] = plot->canvas()->height();
}

void BM_BareQwtReplotCurves(benchmark::State& state)
{
    QwtPlot plot;
    // Keeps the setup and the setSamples calls from replotting on their own, so each pass replots
    // exactly once.
    plot.setAutoReplot(false);
    auto* canvas = new QwtPlotCanvas();
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    canvas->setPalette(QPalette(QColor(Qt::white)));
    plot.setCanvas(canvas);
    plot.plotLayout()->setAlignCanvasToScales(true);
    // Filled before timing, so the sine evaluation is not counted.
    QVector<QVector<double>> xs(kGraphs), ys(kGraphs);
    QVector<QwtPlotCurve*> curves;
    for (int g = 0; g < kGraphs; ++g) {
        curveData(g, &xs[g], &ys[g]);
        // The plot deletes its attached items when it is destroyed, so the curves list holds plain
        // pointers and must not delete them.
        auto* curve = new QwtPlotCurve(QStringLiteral("g%1").arg(g));
        curve->setPen(QColor::fromHsv(g * 36, 255, 200), 1.0);
        curve->setSymbol(new QwtSymbol(QwtSymbol::NoSymbol));
        // Filtering would drop points that fall on the same pixel. With 20000 points on 800
        // pixels, about 25 to a pixel column, that would shrink the work a great deal.
        curve->setPaintAttribute(QwtPlotCurve::FilterPoints, false);
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        curve->attach(&plot);
        curves.append(curve);
    }
    plot.setAxisScale(QwtPlot::xBottom, 0, 200);
    plot.setAxisScale(QwtPlot::yLeft, -11, 11);
    // Here the plot is itself the top-level window, so it is passed for both roles.
    fitCanvas(&plot, &plot);
    for (auto _ : state) {
        for (int g = 0; g < kGraphs; ++g)
            curves[g]->setSamples(xs[g], ys[g]);
        plot.replot();
        paintNow(&plot);
    }
    state.counters["canvas_w"] = plot.canvas()->width();
    state.counters["canvas_h"] = plot.canvas()->height();
}

// ---------------------------------------------------------------------------
// (b) 1024 x 256 spectrogram, new data every redraw

void BM_WidgetSpectrogram(benchmark::State& state)
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotOf(w);
    w.addSpectrogram(1, 1, "S", predefinedColorMap_t(0));
    w.setXYAxisScale(1, 1, axisProperty_t(2), axisProperty_t(2), 0, 1024, 0, 256);
    fitCanvas(&w, plot);
    // Both frames are computed before timing; the passes only switch between them.
    const QVector<double> frames[2] = {rasterValues(0), rasterValues(1)};
    spectroData_t d;
    d.numberOfColumns = kRasterCols;
    d.xMin = 0;
    d.xMax = 1024;
    d.yMin = 0;
    d.yMax = 256;
    int i = 0;
    for (auto _ : state) {
        // Alternates between frames 0 and 1, so each pass brings values that differ from those of
        // the pass before.
        d.values = frames[i++ & 1];
        w.setSpectrogram(1, 1, "S", d);
        w.replot(1, 1);
        paintNow(plot);
    }
    state.counters["canvas_w"] = plot->canvas()->width();
}

void BM_BareQwtSpectrogram(benchmark::State& state)
{
    QwtPlot plot;
    plot.setAutoReplot(false);
    auto* canvas = new QwtPlotCanvas();
    plot.setCanvas(canvas);
    plot.plotLayout()->setAlignCanvasToScales(true);
    auto* spectrogram = new QwtPlotSpectrogram();
    // Zero lets Qwt choose the number of render threads to suit the machine, so the result depends
    // on its cores.
    spectrogram->setRenderThreadCount(0);
    auto* map = new QwtLinearColorMap(Qt::darkBlue, Qt::red);
    map->addColorStop(0.25, Qt::cyan);
    map->addColorStop(0.5, Qt::green);
    map->addColorStop(0.75, Qt::yellow);
    spectrogram->setColorMap(map);
    // With this policy the rendered image is reused while the view stays the same, which is why
    // the loop has to invalidate it after changing the data.
    spectrogram->setCachePolicy(QwtPlotRasterItem::PaintCache);
    auto* data = new QwtMatrixRasterData();
    data->setResampleMode(QwtMatrixRasterData::BilinearInterpolation);
    data->setInterval(Qt::XAxis, QwtInterval(0, 1024, QwtInterval::ExcludeBorders));
    data->setInterval(Qt::YAxis, QwtInterval(0, 256, QwtInterval::ExcludeBorders));
    // The spectrogram takes ownership of the data object; the pointer stays usable in the loop
    // because the spectrogram lives as long as the plot.
    spectrogram->setData(data);
    spectrogram->attach(&plot);
    plot.setAxisScale(QwtPlot::xBottom, 0, 1024);
    plot.setAxisScale(QwtPlot::yLeft, 0, 256);
    fitCanvas(&plot, &plot);
    const QVector<double> frames[2] = {rasterValues(0), rasterValues(1)};
    int i = 0;
    for (auto _ : state) {
        const QVector<double>& v = frames[i++ & 1];
        // Only the column count is passed; the rows follow from the size, 262144 / 1024 = 256.
        data->setValueMatrix(v, kRasterCols);
        // The colour map is spread over the Z interval, so it is set from each frame's own minimum
        // and maximum. The search is part of the timed work.
        const auto mm = std::minmax_element(v.begin(), v.end());
        data->setInterval(Qt::ZAxis, QwtInterval(*mm.first, *mm.second));
        // The values were changed through the data object, which does not tell the spectrogram.
        // Without this call the plot could show the cached image of the earlier frame.
        spectrogram->invalidateCache();
        plot.replot();
        paintNow(&plot);
    }
    state.counters["canvas_w"] = plot.canvas()->width();
}

// A redraw without new data reuses the paint cache.
void BM_WidgetSpectrogramCached(benchmark::State& state)
{
    plottingWidget w(1, 1);
    QwtPlot* plot = plotOf(w);
    w.addSpectrogram(1, 1, "S", predefinedColorMap_t(0));
    w.setXYAxisScale(1, 1, axisProperty_t(2), axisProperty_t(2), 0, 1024, 0, 256);
    fitCanvas(&w, plot);
    spectroData_t d;
    d.values = rasterValues(0);
    d.numberOfColumns = kRasterCols;
    d.xMax = 1024;
    d.yMax = 256;
    // Handed over before the loop, so the passes lack the new data that BM_WidgetSpectrogram sets
    // each time.
    w.setSpectrogram(1, 1, "S", d);
    for (auto _ : state) {
        w.replot(1, 1);
        paintNow(plot);
    }
}

// ---------------------------------------------------------------------------
// (c) appends by name over many graphs: args {appends, graphs}

void BM_WidgetAppendByName(benchmark::State& state)
{
    const int appends = int(state.range(0));
    const int graphs = int(state.range(1));
    plottingWidget w(1, 1);
    QStringList names;
    for (int g = 0; g < graphs; ++g) {
        names << QStringLiteral("%1 Line").arg(g);
        w.addGraph(1, 1, names.last());
    }
    for (auto _ : state) {
        // Deals the points out in turn, so successive appends go to different graphs: 10000
        // appends over 1000 graphs give each 10 points.
        for (int i = 0; i < appends; ++i)
            w.addData(1, 1, names.at(i % graphs), double(i), double(i), false);
        // Emptied outside the timing, so each iteration starts with graphs that hold no points and
        // the cost does not build up across iterations.
        state.PauseTiming();
        w.clearAllData(1, 1);
        state.ResumeTiming();
    }
    // Gives a rate per append, by which runs with different append and graph counts can be
    // compared.
    state.SetItemsProcessed(state.iterations() * appends);
}

// The same appends as one addDataPoints request: args {appends, graphs}
void BM_WidgetAppendBatch(benchmark::State& state)
{
    const int appends = int(state.range(0));
    const int graphs = int(state.range(1));
    plottingWidget w(1, 1);
    QStringList names;
    for (int g = 0; g < graphs; ++g) {
        names << QStringLiteral("%1 Line").arg(g);
        w.addGraph(1, 1, names.last());
    }
    // Three parallel lists in which equal indexes form one point: with 1000 graphs, entry 1003
    // adds (1003, 1003) to "3 Line". They are built before timing, so only the request itself is
    // measured.
    QStringList batch;
    QVector<double> xs, ys;
    for (int i = 0; i < appends; ++i) {
        batch << names.at(i % graphs);
        xs << double(i);
        ys << double(i);
    }
    for (auto _ : state) {
        w.addDataPoints(1, 1, batch, xs, ys);
        state.PauseTiming();
        w.clearAllData(1, 1);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * appends);
}

// Adding graphs to one subplot, every eighth with a legend entry: arg {graphs}
void BM_WidgetAddGraphs(benchmark::State& state)
{
    const int graphs = int(state.range(0));
    for (auto _ : state) {
        // Held by pointer so that it can be destroyed while the timer is paused; a local object
        // would be torn down within the timed part. Its construction is timed.
        std::unique_ptr<plottingWidget> w(new plottingWidget(1, 1));
        for (int g = 0; g < graphs; ++g)
            w->addGraph(1, 1, QString::number(g), Qt::black, lineStyle_t(1), 1.0, scatterStyle_t(0),
                        6.0, itemTextAlignment_t(5), itemTextPositionStyle_t(3), Qt::black, 8,
                        g % 8 == 0);
        state.PauseTiming();
        w.reset();  // tearing down is not timed
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * graphs);
}

} // namespace

BENCHMARK(BM_WidgetReplotCurves)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQwtReplotCurves)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WidgetSpectrogram)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BareQwtSpectrogram)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WidgetSpectrogramCached)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// 100, 1000 and 10000 graphs at 10000 appends show whether the cost depends on the graph count;
// 1000, 10000 and 100000 appends at 1000 graphs show how it grows with the appends.
BENCHMARK(BM_WidgetAppendByName)
    ->Args({10000, 1000})
    ->Args({10000, 100})
    ->Args({10000, 10000})
    ->Args({1000, 1000})
    ->Args({100000, 1000})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// Both pairs also occur in BM_WidgetAppendByName, so the batch can be set against single calls.
BENCHMARK(BM_WidgetAppendBatch)
    ->Args({10000, 1000})
    ->Args({10000, 10000})
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// One iteration builds one widget, so a repetition is a single build. Compare the items per second
// of 1000 and 7296 graphs: similar rates mean the cost per graph does not grow.
BENCHMARK(BM_WidgetAddGraphs)->Arg(1000)->Arg(7296)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    // Has to come before the QApplication, which picks its platform plugin when it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    {
        // Warm font, glyph and thread-pool caches once, so the first
        // benchmark does not pay for them.
        plottingWidget w(1, 1);
        w.addGraph(1, 1, "warm-up");
        w.addData(1, 1, QString("warm-up"), QVector<double>{0, 1}, QVector<double>{0, 1});
        w.addSpectrogram(1, 1);
        spectroData_t d;
        d.values = rasterValues(0);
        d.numberOfColumns = kRasterCols;
        d.xMax = 1024;
        d.yMax = 256;
        w.setSpectrogram(1, 1, "", d);
        fitCanvas(&w, plotOf(w));
        w.replot(1, 1);
        // The widget goes out of scope here, before any benchmark runs.
        paintNow(plotOf(w));
    }
    benchmark::Initialize(&argc, argv);
    // QApplication and Initialize have each removed the arguments they know from argv, so what is
    // left is unknown and ends the run with 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
