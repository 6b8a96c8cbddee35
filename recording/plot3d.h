#pragma once
// The range-Doppler map of one target-list frame as a 3-D surface (range bins
// along X, magnitude in dB along Y, Doppler bins along Z), with the detection
// threshold as a second, at first hidden, surface.
//
// Frames: slotUpdate reads the frame only during the call. Live frames come
// from a buffer the acquisition refills every cycle, so the live path uses
// slotUpdateFrame, which holds the shared immutable frame while it reads.
//
// Thread contract: GUI thread only.

#include "vmr6400types.h"

#include <QLabel>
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
    plot3d();
    ~plot3d() override;

    QtDataVisualization::Q3DSurface *graph;
    QtDataVisualization::QSurface3DSeries *fftSeries;
    QtDataVisualization::QSurface3DSeries *thresholdSeries;
    int dopplerBins = 256;
    int rangeBins = 320;
    plot3dConfig *config;
    // Frames drawn so far (tests, diagnostics).
    int framesDrawn() const { return drawn; }

public slots:
    void slotUpdate(const VMR6400_TargetList_t *pTargetList);
    void slotUpdateFrame(std::shared_ptr<const VMR6400_TargetList_t> frame);

private:
    void setGrid(int range, int doppler);

    Ui::plot3d *ui;
    QtDataVisualization::QSurfaceDataArray *fftArray = nullptr;
    QtDataVisualization::QSurfaceDataArray *thresholdArray = nullptr;
    int drawn = 0;
    QLabel *waiting = nullptr;
};
