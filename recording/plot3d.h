#pragma once
// The range-Doppler map of one target-list frame as a 3-D surface (range bins
// along X, magnitude in dB along Y, Doppler bins along Z), with the detection
// threshold as a second, at first hidden, surface.
// Pace: a frame handed in is only copied (its two maps); the surface is
// drawn from the newest frame, on a timer of its own, at most once per
// kDrawIntervalMs and no more often than keeps the view's share of the GUI
// thread at 1/kGuiShare (filling and drawing a 320 x 256 surface takes tens
// of milliseconds where OpenGL runs in software). A sender (live
// acquisition, playback) never waits for it.
// Thread contract: GUI thread only.

#include "vmr6400types.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataArray>

#include <memory>

namespace Ui {
class plot3d;
}
class plot3dConfig;

class plot3d : public QWidget
{
    Q_OBJECT
public:
    // The shortest time between two draws of the surface.
    static constexpr int kDrawIntervalMs = 100;
    // The time between two draws is at least this many times a draw's cost,
    // and at most kLongestDrawIntervalMs (the view keeps moving).
    static constexpr int kGuiShare = 10;
    static constexpr int kLongestDrawIntervalMs = 2000;

    plot3d();
    ~plot3d() override;

    QtDataVisualization::Q3DSurface *graph;
    QtDataVisualization::QSurface3DSeries *fftSeries;
    QtDataVisualization::QSurface3DSeries *thresholdSeries;
    int dopplerBins = 256;
    int rangeBins = 320;
    plot3dConfig *config;
    // Frames taken in and frames drawn so far (tests, diagnostics).
    int framesReceived() const { return received; }
    int framesDrawn() const { return drawn; }
    // True while a frame waits for its draw.
    bool drawPending() const { return pending; }
    // The time between draws now, from the cost of the last draw.
    int drawInterval() const;

public slots:
    // slotUpdate reads the frame only during the call; slotUpdateFrame takes
    // the live path's shared immutable frame.
    void slotUpdate(const VMR6400_TargetList_t *pTargetList);
    void slotUpdateFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setGrid(int range, int doppler);
    void scheduleDraw();
    void drawNewest();
    // Refills `array` (made on first use, then reused) from `block`; a hidden
    // surface is filled when it is shown.
    void fill(QtDataVisualization::QSurface3DSeries *series, QtDataVisualization::QSurfaceDataArray *&array,
              const float *block);

    Ui::plot3d *ui;
    QtDataVisualization::QSurfaceDataArray *fftArray = nullptr;       // owned by fftSeries' proxy
    QtDataVisualization::QSurfaceDataArray *thresholdArray = nullptr; // owned by thresholdSeries' proxy
    std::unique_ptr<float[]> newestMagnitudes;
    std::unique_ptr<float[]> newestThresholds;
    bool haveFrame = false;
    bool pending = false;
    bool thresholdStale = true;
    QTimer drawTimer;
    QElapsedTimer sinceDraw;
    qint64 fillMs = 0;
    qint64 renderMs = 0;
    qint64 drawCostMs = 0;
    bool inRender = false;
    int received = 0;
    int drawn = 0;
    QLabel *waiting = nullptr;
};
