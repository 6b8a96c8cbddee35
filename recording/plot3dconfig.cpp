/*
 * Turns the panel's check boxes and number boxes into the visibility of two surfaces and the axis
 * ranges of a graph. The graph and both series are borrowed pointers; just the form is deleted
 * here. Each range slot reads both ends of its axis, and if the minimum lies below the maximum it
 * sets the axis and then limits the partner box, so that a later edit there cannot cross this end.
 */
#include "plot3dconfig.h"

#include "ui_plot3dconfig.h"

#include <QtDataVisualization/QValue3DAxis>

using namespace QtDataVisualization;

plot3dConfig::plot3dConfig(Q3DSurface *g, QSurface3DSeries *fft, QSurface3DSeries *threshold)
    : ui(new Ui::plot3dConfig), graph(g), fftSeries(fft), thresholdSeries(threshold)
{
    ui->setupUi(this);
}

plot3dConfig::~plot3dConfig()
{
    delete ui;
}

// The box clamps the value to its own limits; a change then reaches the axis through the box's
// valueChanged slot.
void plot3dConfig::setRangeMax(int value) { ui->spinBox_RangeMax->setValue(value); }
void plot3dConfig::setDopplerMax(int value) { ui->spinBox_DopplerMax->setValue(value); }
void plot3dConfig::on_checkBox_toggled(bool checked) { fftSeries->setVisible(checked); }
void plot3dConfig::on_checkBox_2_toggled(bool checked) { thresholdSeries->setVisible(checked); }

void plot3dConfig::on_spinBox_RangeMin_valueChanged(int value)
{
    // Equal ends are skipped too: with the maximum at 320, a minimum of 320 leaves the axis alone.
    if (value < ui->spinBox_RangeMax->value()) {
        graph->axisX()->setRange(value, ui->spinBox_RangeMax->value());
        ui->spinBox_RangeMax->setMinimum(value);
    }
}

void plot3dConfig::on_spinBox_RangeMax_valueChanged(int value)
{
    if (ui->spinBox_RangeMin->value() < value) {
        graph->axisX()->setRange(ui->spinBox_RangeMin->value(), value);
        ui->spinBox_RangeMin->setMaximum(value);
    }
}

void plot3dConfig::on_spinBox_DopplerMin_valueChanged(int value)
{
    if (value < ui->spinBox_DopplerMax->value()) {
        graph->axisZ()->setRange(value, ui->spinBox_DopplerMax->value());
        ui->spinBox_DopplerMax->setMinimum(value);
    }
}

void plot3dConfig::on_spinBox_DopplerMax_valueChanged(int value)
{
    if (ui->spinBox_DopplerMin->value() < value) {
        graph->axisZ()->setRange(ui->spinBox_DopplerMin->value(), value);
        ui->spinBox_DopplerMin->setMaximum(value);
    }
}

// Waits for the end of the edit, so a half-typed number does not move the axis.
void plot3dConfig::on_spinBox_Height_Min_editingFinished()
{
    const int lo = ui->spinBox_Height_Min->value(), hi = ui->spinBox_Height_Max->value();
    if (lo < hi) {
        graph->axisY()->setRange(lo, hi);
        ui->spinBox_Height_Max->setMinimum(lo);
    }
}

void plot3dConfig::on_spinBox_Height_Max_editingFinished()
{
    const int lo = ui->spinBox_Height_Min->value(), hi = ui->spinBox_Height_Max->value();
    if (hi > lo) {
        graph->axisY()->setRange(lo, hi);
        ui->spinBox_Height_Min->setMaximum(hi);
    }
}
