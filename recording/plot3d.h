#pragma once
// The range-Doppler map of one target-list frame as a 3-D surface (range bins
// along X, magnitude in dB along Y, Doppler bins along Z), with the detection
// threshold as a second, at first hidden, surface.
// Pace: a frame handed in is only copied (its two maps), hidden or not, so
// the newest map shows as soon as the window does. A timer draws the newest
// frame by wall time: a draw starts kDrawIntervalMs after the last one
// started and kRestMs after its work ended, so a software-OpenGL draw under
// 100 ms still comes five times a second and the GUI thread keeps half its
// time. No sender (live acquisition, playback) ever waits for it.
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

// The hint names where maps come from and shows until the first one came
// (the live road sends full target lists only: reduced lists carry no maps).
class plot3d : public QWidget
{
    Q_OBJECT
public:
    // The shortest time from the start of one draw to the start of the next.
    static constexpr int kDrawIntervalMs = 100;
    // The GUI thread's time between the end of one draw's work and the start
    // of the next.
    static constexpr int kRestMs = 100;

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
    // The last measured draw: filling the arrays and the graph's drawing.
    qint64 lastDrawCostMs() const { return drawCostMs; }
    // Whether the hint that no map came yet shows.
    bool hintShown() const;

public slots:
    // slotUpdate reads the frame only during the call; slotUpdateFrame takes
    // the live path's shared immutable frame.
    void slotUpdate(const VMR6400_TargetList_t *pTargetList);
    void slotUpdateFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setGrid(int range, int doppler);
    void scheduleDraw();
    // Milliseconds until the next draw may start (0: now).
    qint64 drawDueIn() const;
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
    QElapsedTimer clock;          // started at construction: the times below are on it
    qint64 drawStartedAt = -1;    // the last draw's start, -1 before the first
    qint64 workEndedAt = -1;      // the end of the last draw's fill or of the graph's drawing since
    qint64 fillMs = 0;
    qint64 renderMs = 0;
    qint64 drawCostMs = 0;
    bool inRender = false;
    int received = 0;
    int drawn = 0;
    QLabel *waiting = nullptr;
};
