#include "plot3d.h"

#include "plot3dconfig.h"
#include "ui_plot3d.h"

#include <QtDataVisualization/QValue3DAxis>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QGuiApplication>
#include <QtDataVisualization/QAbstract3DGraph>
#include <QtDataVisualization/qutils.h>
#include <QLabel>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <cmath>
#include <cstring>

using namespace QtDataVisualization;

// What the GUI thread hands to the fill thread and takes back: the maps in,
// the heights in dB out (the logarithms are the fill's cost).
struct plot3d::FillWork
{
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool job = false; // maps handed over, heights not made yet
    bool done = false; // heights made, not taken yet
    // Read by the fill thread while a job runs.
    std::unique_ptr<float[]> magnitudes;
    std::unique_ptr<float[]> thresholds;
    bool withThreshold = false;
    int rows = 0;
    int columns = 0;
    // Written by the fill thread while a job runs, read by the GUI thread
    // once it is done: rows x columns heights each.
    std::unique_ptr<float[]> fftHeights;
    std::unique_ptr<float[]> thresholdHeights;
    plot3d::MapKind kind = plot3d::MapKind::Measured;
};

namespace {

void heightsOf(const float *block, int rows, int columns, float *heights)
{
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < columns; ++j) {
            float v;
            std::memcpy(&v, block + i * VMR6400_MAP_COLUMNS + j, sizeof v);
            heights[i * columns + j] = 20.0f * std::log10(v);
        }
}

} // namespace

bool plot3d::isStandInMaps(const float *magnitudes, const float *thresholds)
{
    for (int i = 0; i < VMR6400_MAP_ROWS; ++i)
        for (int j = 0; j < VMR6400_MAP_COLUMNS; ++j) {
            const int k = i * VMR6400_MAP_COLUMNS + j;
            if (thresholds[k] != 1.0f || magnitudes[k] != std::ldexp(1.0f, (i / 8) % 8 + (j / 8) % 8))
                return false;
        }
    return true;
}

plot3d::MapKind plot3d::kindOfMaps(const float *magnitudes, const float *thresholds)
{
    if (isStandInMaps(magnitudes, thresholds))
        return MapKind::StandIn;
    // A frame shorter than a full list is filled up with zeros; no measured
    // magnitude or threshold is 0 (its height, 20 log10, is not a number
    // the graph can draw).
    constexpr int cells = VMR6400_MAP_ROWS * VMR6400_MAP_COLUMNS;
    const auto allZero
        = [](const float *block) { return std::all_of(block, block + cells, [](float v) { return v == 0.0f; }); };
    if (!allZero(thresholds))
        return MapKind::Measured;
    // The threshold follows the magnitudes: a frame that ends inside them
    // leaves their last row zero too.
    const float *lastRow = magnitudes + cells - VMR6400_MAP_COLUMNS;
    const bool magnitudesEnd = std::all_of(lastRow, lastRow + VMR6400_MAP_COLUMNS, [](float v) { return v == 0.0f; });
    return magnitudesEnd ? MapKind::Absent : MapKind::NoThreshold;
}

void plot3d::runFills(plot3d *view, std::shared_ptr<FillWork> work)
{
    std::unique_lock<std::mutex> lock(work->mutex);
    for (;;) {
        work->wake.wait(lock, [&] { return work->stop || work->job; });
        if (work->stop)
            return;
        const int rows = work->rows;
        const int columns = work->columns;
        const bool withThreshold = work->withThreshold;
        lock.unlock();
        // Neither side's buffers are touched by the GUI thread until `done`.
        heightsOf(work->magnitudes.get(), rows, columns, work->fftHeights.get());
        if (withThreshold)
            heightsOf(work->thresholds.get(), rows, columns, work->thresholdHeights.get());
        const MapKind kind = kindOfMaps(work->magnitudes.get(), work->thresholds.get());
        lock.lock();
        work->job = false;
        if (work->stop)
            return;
        work->kind = kind;
        work->done = true;
        // The view outlives this thread (its destructor joins it), and a
        // call posted to it is dropped with it.
        QMetaObject::invokeMethod(
            view, [view] { view->takeFill(); }, Qt::QueuedConnection);
    }
}

plot3d::plot3d()
    : ui(new Ui::plot3d)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("2D FFT - 3D Plot"));
    // Without multisampling: where OpenGL runs in software it more than
    // doubles the cost of a draw and the memory of the window.
    const QSurfaceFormat format = qDefaultSurfaceFormat(false);
    graph = new Q3DSurface(&format);
    graph->installEventFilter(this);
    fftSeries = new QSurface3DSeries();
    thresholdSeries = new QSurface3DSeries();
    graph->setMeasureFps(false);
    graph->axisX()->setTitle(QStringLiteral("RANGE BINS (X)"));
    graph->axisY()->setTitle(QStringLiteral("MAGNITUDE (Y)"));
    graph->axisZ()->setTitle(QStringLiteral("DOPPLER BINS (Z)"));
    for (QValue3DAxis *axis : {graph->axisX(), graph->axisY(), graph->axisZ()}) {
        axis->setTitleVisible(true);
        axis->setRange(0, 512);
    }
    graph->setShadowQuality(QAbstract3DGraph::ShadowQualityNone);
    graph->setSelectionMode(QAbstract3DGraph::SelectionItem);
    graph->setOptimizationHints(QAbstract3DGraph::OptimizationStatic);
    thresholdSeries->setBaseColor(QColor(230, 230, 230));
    for (QSurface3DSeries *series : {fftSeries, thresholdSeries}) {
        series->setDrawMode(QSurface3DSeries::DrawSurface);
        series->setFlatShadingEnabled(true);
    }
    QLinearGradient gradient;
    gradient.setColorAt(0.0, Qt::black);
    gradient.setColorAt(0.33, Qt::green);
    gradient.setColorAt(0.67, Qt::red);
    gradient.setColorAt(1.0, Qt::yellow);
    fftSeries->setBaseGradient(gradient);
    fftSeries->setColorStyle(Q3DTheme::ColorStyleRangeGradient);
    graph->addSeries(fftSeries);
    graph->addSeries(thresholdSeries);
    thresholdSeries->setVisible(false);
    // The surface takes the window's room; the panel below keeps its own
    // height.
    QWidget *container = QWidget::createWindowContainer(graph, this);
    container->setObjectName(QStringLiteral("plotContainer"));
    container->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    container->setMinimumSize(400, 300);
    ui->gridLayoutPlot->addWidget(container);
    // The graph's first drawing sets OpenGL up (its shaders compiled, in
    // software most of a second) in the GUI thread, which no public call
    // moves or splits: the window first shows that it is preparing, and the
    // graph joins it once that has been painted.
    container->hide();
    preparing = new QLabel(tr("Preparing the 3-D view..."), this);
    preparing->setObjectName(QStringLiteral("labelPreparing"));
    preparing->setAlignment(Qt::AlignCenter);
    preparing->setMinimumSize(400, 300);
    preparing->installEventFilter(this);
    ui->gridLayoutPlot->addWidget(preparing, 0, 0);
    // The maps come with the full target list only: until one arrives the
    // view says where it comes from, so that empty axes do not read as an
    // empty road.
    waiting = new QLabel(tr("Waiting for the magnitude maps: they come with the full target list "
                            "(View Settings: tick \"Show TargetList(full)\")."), this);
    waiting->setObjectName(QStringLiteral("labelWaitingForMaps"));
    waiting->setWordWrap(true);
    waiting->setAlignment(Qt::AlignCenter);
    ui->gridLayoutPlot->addWidget(waiting, 1, 0);
    // A reduced target list brings the sensor interface's stand-in maps (a
    // pattern of tiles): drawn, they would read as a measured map. A frame of
    // a recording with shorter frames brings none: an empty graph would read
    // as a view that does not work. Either says so here (showMapKind).
    noMap = new QLabel(this);
    noMap->setObjectName(QStringLiteral("labelNoMapInFrames"));
    noMap->setWordWrap(true);
    noMap->setAlignment(Qt::AlignCenter);
    noMap->setStyleSheet(QStringLiteral("QLabel { color: #8a4b00; font-weight: bold; }"));
    noMap->hide();
    ui->gridLayoutPlot->addWidget(noMap, 2, 0);
    config = new plot3dConfig(graph, fftSeries, thresholdSeries);
    config->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    ui->gridLayout_ProcessingConfiguration->addWidget(config);
    ui->gridLayout_form->setRowStretch(0, 1);
    // The axis labels are drawn in the application's face, large enough to
    // be read at the window's size.
    QFont labels = QGuiApplication::font();
    labels.setPointSize(28);
    graph->activeTheme()->setFont(labels);
    // Seen from above at an angle, with labels that turn towards the viewer,
    // so that no axis is read edge-on.
    for (QValue3DAxis *axis : {graph->axisX(), graph->axisY(), graph->axisZ()})
        axis->setLabelAutoRotation(90.0f);
    Q3DCamera *camera = graph->scene()->activeCamera();
    camera->setCameraPreset(Q3DCamera::CameraPresetIsometricRightHigh);
    // A little farther away than the preset and aimed below the middle, so
    // that the surface's front corner and the labels of both floor axes stay
    // inside the window (the preset leaves room above the graph).
    camera->setZoomLevel(72.0f);
    camera->setTarget(QVector3D(0.0f, -0.6f, 0.0f));
    setGrid(320, 256);

    constexpr size_t cells = size_t(VMR6400_MAP_ROWS) * VMR6400_MAP_COLUMNS;
    newestMagnitudes.reset(new float[cells]());
    newestThresholds.reset(new float[cells]());
    work = std::make_shared<FillWork>();
    work->magnitudes.reset(new float[cells]());
    work->thresholds.reset(new float[cells]());
    work->fftHeights.reset(new float[cells]());
    work->thresholdHeights.reset(new float[cells]());
    filler = std::thread(&plot3d::runFills, this, work);
    clock.start();
    drawTimer.setSingleShot(true);
    connect(&drawTimer, &QTimer::timeout, this, &plot3d::drawNewest);
    // A surface shown again gets the newest frame at once.
    connect(thresholdSeries, &QSurface3DSeries::visibilityChanged, this, [this](bool visible) {
        if (visible && thresholdStale && haveFrame) {
            pending = true;
            scheduleDraw();
        }
    });
}

plot3d::~plot3d()
{
    {
        std::lock_guard<std::mutex> lock(work->mutex);
        work->stop = true;
        work->wake.notify_all();
    }
    filler.join(); // at most one fill (a few milliseconds)
    delete ui;
}

void plot3d::setGrid(int range, int doppler)
{
    dopplerBins = doppler;
    rangeBins = range;
    graph->axisZ()->setRange(0, doppler);
    graph->axisY()->setRange(0, 90);
    graph->axisX()->setRange(0, range);
    config->setRangeMax(range);
    config->setDopplerMax(doppler);
}

void plot3d::slotUpdateFrame(std::shared_ptr<const VMR6400_TargetList_t> frame)
{
    if (frame)
        slotUpdate(frame.get());
}

void plot3d::slotUpdate(const VMR6400_TargetList_t *pTargetList)
{
    if (!pTargetList)
        return;
    // Only the maps are kept: the sender's buffer is free again on return.
    // A hidden or minimised view keeps them too (a copy, not a draw), so
    // that it shows the newest map when it is shown.
    constexpr size_t bytes = sizeof(float) * VMR6400_MAP_ROWS * VMR6400_MAP_COLUMNS;
    std::memcpy(newestMagnitudes.get(), &pTargetList->magnitudeMap[0][0], bytes);
    std::memcpy(newestThresholds.get(), &pTargetList->thresholdMap[0][0], bytes);
    haveFrame = true;
    pending = true;
    ++received;
    waiting->hide();
    scheduleDraw();
}

bool plot3d::hintShown() const
{
    return !waiting->isHidden();
}

bool plot3d::noMapHintShown() const { return !noMap->isHidden(); }

QString plot3d::noMapHintText() const { return noMap->isHidden() ? QString() : noMap->text(); }

void plot3d::showMapKind(MapKind kind)
{
    switch (kind) {
    case MapKind::Measured: noMap->hide(); return;
    case MapKind::StandIn:
        noMap->setText(tr("No range-Doppler map in these frames: they are reduced target lists, "
                          "which carry none. The surface shows a stand-in pattern, not a measurement."));
        break;
    case MapKind::Absent:
        noMap->setText(tr("No range-Doppler map in these frames: they end before it or inside it (a "
                          "recording of shorter frames), so there is nothing or only a part of it to draw."));
        break;
    case MapKind::NoThreshold:
        noMap->setText(tr("No threshold in these frames: they end before it (a recording of shorter "
                          "frames). Only the magnitudes can be drawn."));
        break;
    }
    noMap->show();
}

int plot3d::drawInterval() const
{
    return int(qMax<qint64>(kDrawIntervalMs, drawCostMs + qMax<qint64>(kRestMs, drawCostMs)));
}

void plot3d::slotHoldDraws(bool hold)
{
    held = hold;
    if (!hold && drawTimer.isActive()) {
        drawTimer.stop();
        scheduleDraw();
    }
}

qint64 plot3d::drawDueIn() const
{
    if (drawStartedAt < 0)
        return 0;
    // Held: wait until released (slotHoldDraws) or for kMaxHoldMs.
    const qint64 holdLeft = drawStartedAt + kMaxHoldMs - clock.elapsed();
    if (held && holdLeft > 0)
        return holdLeft;
    // The rest grows with the cost of the draw whose work ended last.
    const qint64 cost = qMax(drawCostMs, guiWorkMs + renderMs);
    const qint64 due = qMax(drawStartedAt + kDrawIntervalMs, workEndedAt + qMax<qint64>(kRestMs, cost));
    return qMax<qint64>(0, due - clock.elapsed());
}

void plot3d::scheduleDraw()
{
    // The timer draws the newest frame also when no further frame comes; a
    // draw already due waits for the sender's call to return.
    if (!pending || fillBusy || isMinimized() || !isVisible() || drawTimer.isActive())
        return;
    drawTimer.start(int(drawDueIn()));
}

void plot3d::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    scheduleDraw();
}

void plot3d::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        scheduleDraw();
}

bool plot3d::graphShown() const { return preparing->isHidden(); }

bool plot3d::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == preparing && event->type() == QEvent::Paint && !revealQueued) {
        revealQueued = true;
        QTimer::singleShot(0, this, [this] {
            preparing->hide();
            findChild<QWidget *>(QStringLiteral("plotContainer"))->show();
        });
        return QWidget::eventFilter(watched, event);
    }
    // The graph draws itself when its window asks for an update: that time
    // is counted into the cost of a draw.
    if (watched == graph && event->type() == QEvent::UpdateRequest && !inRender) {
        const qint64 start = clock.elapsed();
        inRender = true;
        QObject *window = graph;
        window->event(event);
        inRender = false;
        workEndedAt = clock.elapsed();
        renderMs += workEndedAt - start;
        spentMs += workEndedAt - start;
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void plot3d::drawNewest()
{
    if (!pending || fillBusy || isMinimized() || !isVisible())
        return;
    // The graph may have drawn since the timer was set: its end counts.
    if (const qint64 wait = drawDueIn()) {
        drawTimer.start(int(wait));
        return;
    }
    pending = false;
    // The cost of the last draw in this thread: its hand-over and take-over
    // here and the graph's own drawing since.
    if (drawn > 0)
        drawCostMs = guiWorkMs + renderMs;
    drawStartedAt = clock.elapsed();
    renderMs = 0;
    const bool withThreshold = thresholdSeries->isVisible();
    {
        constexpr size_t bytes = sizeof(float) * VMR6400_MAP_ROWS * VMR6400_MAP_COLUMNS;
        std::lock_guard<std::mutex> lock(work->mutex);
        std::memcpy(work->magnitudes.get(), newestMagnitudes.get(), bytes);
        std::memcpy(work->thresholds.get(), newestThresholds.get(), bytes);
        work->withThreshold = withThreshold;
        work->rows = qBound(0, dopplerBins, int(VMR6400_MAP_ROWS));
        work->columns = qBound(0, rangeBins, int(VMR6400_MAP_COLUMNS));
        work->job = true;
        work->wake.notify_one();
    }
    fillBusy = true;
    workEndedAt = clock.elapsed();
    guiWorkMs = workEndedAt - drawStartedAt;
    spentMs += guiWorkMs;
}

void plot3d::fill(QSurface3DSeries *series, QSurfaceDataArray *&array, const float *heights, int rows, int columns)
{
    if (!array || array->size() != rows || (rows > 0 && array->at(0)->size() != columns)) {
        // Made on first use (and when the grid changes), then reused.
        array = new QSurfaceDataArray;
        array->reserve(rows);
        for (int i = 0; i < rows; ++i)
            array->append(new QSurfaceDataRow(columns));
    }
    for (int i = 0; i < rows; ++i) {
        QSurfaceDataItem *row = (*array)[i]->data();
        for (int j = 0; j < columns; ++j)
            row[j].setPosition(QVector3D(float(j), heights[i * columns + j], float(i)));
    }
    // The proxy owns the array from its first hand-over; handing the same
    // array again tells the graph that its contents changed.
    series->dataProxy()->resetArray(array);
}

void plot3d::takeFill()
{
    const qint64 start = clock.elapsed();
    std::lock_guard<std::mutex> lock(work->mutex);
    if (!work->done)
        return;
    work->done = false;
    fillBusy = false;
    fill(fftSeries, fftArray, work->fftHeights.get(), work->rows, work->columns);
    thresholdStale = !work->withThreshold;
    if (work->withThreshold)
        fill(thresholdSeries, thresholdArray, work->thresholdHeights.get(), work->rows, work->columns);
    showMapKind(work->kind);
    ++drawn;
    workEndedAt = clock.elapsed();
    guiWorkMs += workEndedAt - start;
    spentMs += workEndedAt - start;
    scheduleDraw();
}
