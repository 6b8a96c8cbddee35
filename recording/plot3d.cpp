#include "plot3d.h"

#include "plot3dconfig.h"
#include "ui_plot3d.h"

#include <QtDataVisualization/QValue3DAxis>
#include <QtDataVisualization/Q3DTheme>
#include <QtDataVisualization/Q3DCamera>
#include <QtDataVisualization/Q3DScene>
#include <QGuiApplication>
#include <QLabel>

#include <cmath>
#include <cstring>

using namespace QtDataVisualization;

plot3d::plot3d()
    : ui(new Ui::plot3d)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("2D FFT - 3D Plot"));
    graph = new Q3DSurface();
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
    // Only the full target list carries the maps the surface shows: until
    // one arrives the view says where it comes from, so that empty axes do
    // not read as an empty road.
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
    if (!pTargetList || isMinimized() || !isVisible())
        return;
    // The series take the arrays over; new arrays every frame keep the data
    // of the previous one alive until the series have let go of it.
    auto *fft = new QSurfaceDataArray;
    auto *threshold = new QSurfaceDataArray;
        const float *magnitudes = &pTargetList->magnitudeMap[0][0];
    const float *thresholds = &pTargetList->thresholdMap[0][0];
    const int rows = qBound(0, dopplerBins, int(VMR6400_MAP_ROWS));
    const int columns = qBound(0, rangeBins, int(VMR6400_MAP_COLUMNS));
    for (int i = 0; i < rows; ++i) {
        auto *fftRow = new QSurfaceDataRow(columns);
        auto *thresholdRow = new QSurfaceDataRow(columns);
        for (int j = 0; j < columns; ++j) {
            float m, t;
            std::memcpy(&m, magnitudes + i * 320 + j, sizeof m);
            std::memcpy(&t, thresholds + i * 320 + j, sizeof t);
            (*fftRow)[j].setPosition(QVector3D(j, 20.0f * std::log10(m), i));
            (*thresholdRow)[j].setPosition(QVector3D(j, 20.0f * std::log10(t), i));
        }
        *fft << fftRow;
        *threshold << thresholdRow;
    }
    waiting->hide();
    fftSeries->dataProxy()->resetArray(fft);
    thresholdSeries->dataProxy()->resetArray(threshold);
    ++drawn;
}
