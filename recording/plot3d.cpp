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

#include <cmath>
#include <cstring>

using namespace QtDataVisualization;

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
    // The maps come with the full target list only: until one arrives the
    // view says where it comes from, so that empty axes do not read as an
    // empty road.
    waiting = new QLabel(tr("Waiting for the magnitude maps: they come with the full target list "
                            "(View Settings: tick \"Show TargetList(full)\")."), this);
    waiting->setObjectName(QStringLiteral("labelWaitingForMaps"));
    waiting->setWordWrap(true);
    waiting->setAlignment(Qt::AlignCenter);
    ui->gridLayoutPlot->addWidget(waiting, 1, 0);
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

int plot3d::drawInterval() const
{
    return int(qMax<qint64>(kDrawIntervalMs, drawCostMs + kRestMs));
}

qint64 plot3d::drawDueIn() const
{
    if (drawStartedAt < 0)
        return 0;
    const qint64 due = qMax(drawStartedAt + kDrawIntervalMs, workEndedAt + kRestMs);
    return qMax<qint64>(0, due - clock.elapsed());
}

void plot3d::scheduleDraw()
{
    // The timer draws the newest frame also when no further frame comes; a
    // draw already due waits for the sender's call to return.
    if (!pending || isMinimized() || !isVisible() || drawTimer.isActive())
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

bool plot3d::eventFilter(QObject *watched, QEvent *event)
{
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
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void plot3d::fill(QSurface3DSeries *series, QSurfaceDataArray *&array, const float *block)
{
    const int rows = qBound(0, dopplerBins, int(VMR6400_MAP_ROWS));
    const int columns = qBound(0, rangeBins, int(VMR6400_MAP_COLUMNS));
    const bool fresh = !array;
    if (fresh) {
        array = new QSurfaceDataArray;
        array->reserve(rows);
        for (int i = 0; i < rows; ++i)
            array->append(new QSurfaceDataRow(columns));
    }
    for (int i = 0; i < rows; ++i) {
        QSurfaceDataRow &row = *(*array)[i];
        for (int j = 0; j < columns; ++j) {
            float v;
            std::memcpy(&v, block + i * VMR6400_MAP_COLUMNS + j, sizeof v);
            row[j].setPosition(QVector3D(float(j), 20.0f * std::log10(v), float(i)));
        }
    }
    // The proxy owns the array from its first hand-over; handing the same
    // array again tells the graph that its contents changed.
    series->dataProxy()->resetArray(array);
}

void plot3d::drawNewest()
{
    if (!pending || isMinimized() || !isVisible())
        return;
    // The graph may have drawn since the timer was set: its end counts.
    if (const qint64 wait = drawDueIn()) {
        drawTimer.start(int(wait));
        return;
    }
    pending = false;
    // The cost of the last draw: filling the arrays here and the graph's
    // own drawing since.
    if (drawn > 0)
        drawCostMs = fillMs + renderMs;
    drawStartedAt = clock.elapsed();
    renderMs = 0;
    fill(fftSeries, fftArray, newestMagnitudes.get());
    thresholdStale = !thresholdSeries->isVisible();
    if (!thresholdStale)
        fill(thresholdSeries, thresholdArray, newestThresholds.get());
    ++drawn;
    workEndedAt = clock.elapsed();
    fillMs = workEndedAt - drawStartedAt;
}
