#pragma once
// The panel of the range-Doppler view: shows or hides the two surfaces and
// sets the visible range of each axis.
//
// Thread contract: GUI thread only.

#include <QWidget>

#include <QtDataVisualization/Q3DSurface>
#include <QtDataVisualization/QSurface3DSeries>

namespace Ui {
class plot3dConfig;
}

class plot3dConfig : public QWidget
{
    Q_OBJECT
public:
    plot3dConfig(QtDataVisualization::Q3DSurface *graph, QtDataVisualization::QSurface3DSeries *fftSeries,
                 QtDataVisualization::QSurface3DSeries *thresholdSeries);
    ~plot3dConfig() override;

    void setRangeMax(int value);
    void setDopplerMax(int value);
    Ui::plot3dConfig *form() const { return ui; }

private slots:
    void on_checkBox_toggled(bool checked);
    void on_checkBox_2_toggled(bool checked);
    void on_spinBox_RangeMin_valueChanged(int value);
    void on_spinBox_RangeMax_valueChanged(int value);
    void on_spinBox_DopplerMin_valueChanged(int value);
    void on_spinBox_DopplerMax_valueChanged(int value);
    void on_spinBox_Height_Min_editingFinished();
    void on_spinBox_Height_Max_editingFinished();

private:
    Ui::plot3dConfig *ui;
    QtDataVisualization::Q3DSurface *graph;
    QtDataVisualization::QSurface3DSeries *fftSeries;
    QtDataVisualization::QSurface3DSeries *thresholdSeries;
};
