#pragma once
// The range-Doppler map of one target-list frame as a 3-D surface (range bins
// along X, magnitude in dB along Y, Doppler bins along Z) and the detection
// threshold as a second, at first hidden, surface. A frame handed in is only
// copied; a timer draws the newest (kDrawIntervalMs, kRestMs, kMaxHoldMs),
// and no sender (live acquisition, playback) ever waits for it.
// Thread contract: GUI thread only, but for the fill thread, which turns the
// maps handed to it into heights while `fillBusy` is set (the GUI thread
// touches neither meanwhile; `FillWork::mutex` guards the hand-over); the
// destructor stops it after at most one fill.

#include "vmr6400types.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>
#include <QtDataVisualization/QSurfaceDataArray>

#include <memory>
#include <thread>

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
    // The GUI thread's least rest between the end of one draw's work and the
    // start of the next; the rest is at least as long as that work, so a
    // draw under 100 ms still comes five times a second.
    static constexpr int kRestMs = 100;
    // A playback with frames due holds the draws (slotHoldDraws), at most
    // this long from the start of the last draw: the playback comes first.
    static constexpr int kMaxHoldMs = 1000;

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
    // True while a frame waits for its draw (its surfaces not filled yet).
    bool drawPending() const { return pending || fillBusy; }
    // The time between draws now, from the cost of the last draw.
    int drawInterval() const;
    // The last measured draw: filling the arrays and the graph's drawing.
    qint64 lastDrawCostMs() const { return drawCostMs; }
    // The GUI thread's time spent on draws so far, in ms (diagnostics).
    qint64 drawTimeMs() const { return spentMs; }
    // Whether the graph has joined the window (it first shows that it is
    // being prepared).
    bool graphShown() const;
    // Whether the hint that no map came yet shows.
    bool hintShown() const;
    // Whether the hint shows that the drawn frame carries no map of its own
    // (a reduced target list: the sensor interface's stand-in maps; a frame
    // that ends before its maps), and its text ("" when hidden).
    bool noMapHintShown() const;
    QString noMapHintText() const;
    // What a frame's maps are: measured, the stand-in of a reduced list, or
    // missing (zeros: the frame ended before them, or before the threshold).
    enum class MapKind { Measured, StandIn, Absent, NoThreshold };
    static MapKind kindOfMaps(const float *magnitudes, const float *thresholds);
    // True when the two maps are the stand-in every reduced target list
    // carries: 2 to the power ((row / 8) mod 8 + (column / 8) mod 8), and
    // 1.0 throughout. Any thread.
    static bool isStandInMaps(const float *magnitudes, const float *thresholds);

public slots:
    // slotUpdate reads the frame only during the call; slotUpdateFrame takes
    // the live path's shared immutable frame.
    void slotUpdate(const VMR6400_TargetList_t *pTargetList);
    void slotUpdateFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);
    // While held, a due draw waits (see kMaxHoldMs).
    void slotHoldDraws(bool hold);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void setGrid(int range, int doppler);
    void showMapKind(MapKind kind);
    void scheduleDraw();
    // Milliseconds until the next draw may start (0: now).
    qint64 drawDueIn() const;
    void drawNewest();
    // Takes the heights the fill thread made into the surfaces (GUI thread).
    void takeFill();
    // Writes `heights` into `array` (made on first use, then reused) and
    // hands it to the series.
    void fill(QtDataVisualization::QSurface3DSeries *series, QtDataVisualization::QSurfaceDataArray *&array,
              const float *heights, int rows, int columns);
    struct FillWork;
    // The fill thread's loop.
    static void runFills(plot3d *view, std::shared_ptr<FillWork> work);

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
    qint64 guiWorkMs = 0; // the last draw's hand-over and take-over
    qint64 renderMs = 0;
    qint64 drawCostMs = 0;
    qint64 spentMs = 0;
    bool inRender = false;
    bool held = false;
    int received = 0;
    int drawn = 0;
    QLabel *waiting = nullptr;
    QLabel *noMap = nullptr;
    QLabel *preparing = nullptr;
    bool revealQueued = false;
    bool fillBusy = false;
    std::shared_ptr<FillWork> work;
    std::thread filler;
};
