// Spectrograms, histograms, shape items, item texts and text labels of
// plottingWidget.

#include "plottingwidget.h"
#include "plottingwidget_p.h"

#include <qwt_interval.h>
#include <qwt_matrix_raster_data.h>
#include <qwt_plot.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_spectrogram.h>
#include <qwt_plot_textlabel.h>
#include <qwt_samples.h>

#include <cmath>

// ---------------------------------------------------------------------------
// Spectrogram and histograms

int plottingWidget::addSpectrogram(int row, int col, QString name, predefinedColorMap_t cMap,
                                   resamplingMode_t /*myMode*/)
{
    PW_ENTER(row, col);
    auto* spectrogram = new QwtPlotSpectrogram(name);
    spectrogram->setRenderThreadCount(0);  // as many threads as the machine offers
    // The spectrogram takes ownership of the colour map and, below, of the raster data, so neither
    // is deleted separately.
    spectrogram->setColorMap(new ColorMap(cMap));
    // With the paint cache the rendered picture is kept between repaints, which is why
    // setSpectrogram has to drop it after changing the data in place.
    spectrogram->setCachePolicy(QwtPlotRasterItem::PaintCache);
    auto* data = new QwtMatrixRasterData();
    spectrogram->setData(data);
    spectrogram->attach(plot);
    // An earlier spectrogram stays attached and drawn; only the newest is
    // reachable through the slots.
    rec.spectrogram = spectrogram;
    // A borrowed pointer to data that the item owns. It is stored together with the item because
    // setSpectrogram fills this object directly, so the two must always belong to each other.
    rec.spectrogramData = data;
    return 1;
}

// No spectrogram yet, a column count below 1 or fewer values than one row
// are refused instead of being read past their end. Values beyond the last
// whole row are not drawn (but count for the z range).
int plottingWidget::setSpectrogram(int row, int col, QString /*name*/, spectroData_t spectroData)
{
    PW_ENTER(row, col);
    if (!rec.spectrogram || !rec.spectrogramData)
        return -1;
    const QVector<double>& values = spectroData.values;
    const int columns = spectroData.numberOfColumns;
    // With 4 columns, 3 values are refused, while 10 values give two rows and leave the last 2
    // undrawn. Passing this check also means there is at least one value, which the values.at(0)
    // reads below rely on.
    if (columns < 1 || values.size() < columns)
        return -1;

    QwtMatrixRasterData* data = rec.spectrogramData;
    data->setValueMatrix(values, columns);
    // ExcludeBorders keeps the two end values themselves outside the interval, so a position
    // exactly on xMin or xMax has no value; the y range works the same way.
    data->setInterval(Qt::XAxis,
                      QwtInterval(spectroData.xMin, spectroData.xMax, QwtInterval::ExcludeBorders));
    data->setInterval(Qt::YAxis,
                      QwtInterval(spectroData.yMin, spectroData.yMax, QwtInterval::ExcludeBorders));
    // The colour range follows the data of each call: values 3, -1 and 7 give -1 to 7, so the same
    // value can get another colour after the next update.
    double zMin = values.at(0);
    double zMax = values.at(0);
    for (double v : values) {
        if (v < zMin)
            zMin = v;
        if (v > zMax)
            zMax = v;
    }
    data->setInterval(Qt::ZAxis, QwtInterval(zMin, zMax));
    data->setResampleMode(QwtMatrixRasterData::BilinearInterpolation);

    // The data object is already the item's, so handing it over again changes
    // nothing for the item; the paint cache must be dropped explicitly or the
    // old picture would be shown until the canvas is resized.
    rec.spectrogram->setData(data);
    rec.spectrogram->invalidateCache();
    rec.spectrogram->itemChanged();
    return 1;
}

// Returns 0 on success, like addGraph, where the other add methods here return 1. The histogram
// has no columns until addDataHist fills it, and a name already in use is not refused.
int plottingWidget::addHistogram(int row, int col, QString graphName, QColor color,
                                 bool legendEntry)
{
    PW_ENTER(row, col);
    auto* histogram = new QwtPlotHistogram(graphName);
    histogram->setStyle(QwtPlotHistogram::Columns);
    QColor fill(color);
    // Replaces whatever alpha the caller's colour had: 180 of 255 is about 71 percent opaque, so
    // the grid and items behind the columns stay visible.
    fill.setAlpha(180);
    histogram->setBrush(QBrush(fill, Qt::SolidPattern));
    histogram->setItemAttribute(QwtPlotItem::Legend, legendEntry);
    histogram->attach(plot);
    rec.histograms.append(histogram);
    rec.histogramNames.append(graphName);
    // The index stores the position just appended, so histograms and histogramNames must grow
    // together and in this order for a name to lead to its own item.
    rec.histogramIndex.appended(graphName, rec.histograms.size() - 1);
    return 0;
}

// Replaces all columns of the histogram. Column i spans minLimits[i] to maxLimits[i] with height
// yValue[i], and empty limits leave it without columns.
int plottingWidget::addDataHist(int row, int col, QString graphName, QVector<double> minLimits,
                                QVector<double> maxLimits, QVector<double> yValue)
{
    PW_ENTER(row, col);
    const int k = rec.histogramIndex.find(graphName);
    if (k < 0)
        return -1;
    // Both limit vectors must match exactly, but surplus heights are ignored: 3 limits with 5
    // heights draw three columns.
    if (maxLimits.size() != minLimits.size() || yValue.size() < minLimits.size())
        return -1;
    QVector<QwtIntervalSample> samples;
    samples.reserve(minLimits.size());
    // Excluding the maximum lets neighbouring columns share a border without overlapping: with 0
    // to 1 and 1 to 2, the value 1 belongs to the second only.
    for (int i = 0; i < minLimits.size(); ++i)
        samples.append(QwtIntervalSample(
            yValue.at(i), QwtInterval(minLimits.at(i), maxLimits.at(i), QwtInterval::ExcludeMaximum)));
    rec.histograms.at(k)->setSamples(samples);
    return 1;
}

// ---------------------------------------------------------------------------
// Shapes

int plottingWidget::addShapeItem(int row, int col, QString name, QPen pen, QBrush brush,
                                 bool visible)
{
    PW_ENTER(row, col);
    auto* shape = new QwtPlotShapeItem(name);
    shape->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    shape->setPen(pen);
    shape->setBrush(brush);
    shape->attach(plot);
    // A visible shape still draws nothing at this point, as it has no outline until setShapeItem
    // or setShapeItemValues supplies one.
    shape->setVisible(visible);
    rec.shapeItems.append(shape);
    rec.shapeItemNames.append(name);
    rec.shapeItemIndex.appended(name, rec.shapeItems.size() - 1);
    return 1;
}

// Sets outline and visibility in one step through setShapeAt, the same helper applyUpdates uses
// for SetShape, so single and batched updates follow the same rules. The result is seen after a
// later replot().
int plottingWidget::setShapeItem(int row, int col, QString name, QVector<double> x,
                                 QVector<double> y, bool visible)
{
    PW_ENTER_DATA(row, col);
    const int k = rec.shapeItemIndex.find(name);
    if (k < 0)
        return -1;
    return setShapeAt(rec, k, x, y, visible) ? 1 : -1;
}

// A shape that stays hidden and empty (a track slot not in use, every cycle)
// changes nothing shown.
bool plottingWidget::setShapeAt(subplot_t& rec, int k, const QVector<double>& x,
                                const QVector<double>& y, bool visible)
{
    QPolygonF polygon;
    // The vectors are converted before the item is touched, so on refusal the shape keeps its old
    // outline and visibility.
    if (!polygonFrom(x, y, &polygon))
        return false;
    QwtPlotShapeItem* item = rec.shapeItems.at(k);
    // All four conditions are needed. A hidden item that still has an outline must take the empty
    // one, or a later setShapeItemVisible(true) would bring the old outline back. Skipping counts
    // as success because the item is already in the requested state.
    if (polygon.isEmpty() && !visible && !item->isVisible() && item->shape().isEmpty())
        return true;
    item->setPolygon(polygon);
    item->setVisible(visible);
    // replot() returns without drawing unless this flag is set, so a change made here would
    // otherwise not appear.
    rec.stale = true;
    return true;
}

// Changes the outline only. A hidden shape stays hidden and can be given its points before it is
// shown.
int plottingWidget::setShapeItemValues(int row, int col, QString name, QVector<double> x,
                                       QVector<double> y)
{
    PW_ENTER(row, col);
    const int k = rec.shapeItemIndex.find(name);
    if (k < 0)
        return -1;
    QPolygonF polygon;
    if (!polygonFrom(x, y, &polygon))
        return -1;
    rec.shapeItems.at(k)->setPolygon(polygon);
    return 1;
}

// The outline is kept while the shape is hidden, so it can be shown again without sending the
// points once more.
int plottingWidget::setShapeItemVisible(int row, int col, QString name, bool visible)
{
    PW_ENTER(row, col);
    const int k = rec.shapeItemIndex.find(name);
    if (k < 0)
        return -1;
    rec.shapeItems.at(k)->setVisible(visible);
    return 1;
}

// Pen and brush are replaced as a whole, so line width, line style and fill pattern change along
// with the colours.
int plottingWidget::setShapeItemColor(int row, int col, QString name, QPen pen, QBrush brush,
                                      bool visible)
{
    PW_ENTER(row, col);
    const int k = rec.shapeItemIndex.find(name);
    if (k < 0)
        return -1;
    rec.shapeItems.at(k)->setBrush(brush);
    rec.shapeItems.at(k)->setPen(pen);
    rec.shapeItems.at(k)->setVisible(visible);
    return 1;
}

// Same as the overload above, but leaves the visibility as it is.
int plottingWidget::setShapeItemColor(int row, int col, QString name, QPen pen, QBrush brush)
{
    PW_ENTER(row, col);
    const int k = rec.shapeItemIndex.find(name);
    if (k < 0)
        return -1;
    rec.shapeItems.at(k)->setBrush(brush);
    rec.shapeItems.at(k)->setPen(pen);
    return 1;
}

// Removes the item from the plot, from both lists and from the index. Positions found earlier are
// no longer valid afterwards: with A, B, C at 0, 1, 2, deleting B moves C to 1.
int plottingWidget::deleteShapeItem(int row, int col, QString name)
{
    PW_ENTER(row, col);
    const int k = rec.shapeItemIndex.find(name);
    if (k < 0)
        return -1;
    QwtPlotShapeItem* shape = rec.shapeItems.takeAt(k);
    shape->detach();
    delete shape;
    rec.shapeItemNames.removeAt(k);
    // The index is given the name list after the removal, so the name has to be taken out of the
    // list first.
    rec.shapeItemIndex.removed(name, k, rec.shapeItemNames);
    return 1;
}

// ---------------------------------------------------------------------------
// Item texts: every change goes to the kept copy of the label, which is then
// given to the marker again, so settings of different slots accumulate.

int plottingWidget::addExtraItemText(int row, int col, QString name,
                                     itemTextAlignment_t itemTextAlign,
                                     itemTextPositionStyle_t pos, QColor itemTextColor,
                                     uchar size, bool visible, QString text, double xPos,
                                     double yPos)
{
    PW_ENTER(row, col);
    auto* marker = new QwtPlotMarker(QString());
    // Hidden while it is being set up; the requested visibility is applied once position,
    // alignment and label are in place.
    marker->setVisible(false);
    // Among the graphs' item texts in the order they are made.
    marker->setZ(static_cast<plotQwt*>(plot)->nextTextZ());
    marker->attach(plot);
    marker->setValue(xPos, yPos);
    // The line style matters even with an invisible pen, because it decides what the label is
    // aligned to: with a horizontal line, for instance, left and right refer to the canvas instead
    // of the marker's point.
    marker->setLineStyle(plotstyle::markerLine(pos));
    marker->setLinePen(plotstyle::invisibleLinePen());
    marker->setLabelAlignment(plotstyle::alignment(itemTextAlign));
    QwtText label(text);
    label.setColor(itemTextColor);
    label.setFont(QFont(QStringLiteral("Helvetica"), size));
    marker->setLabel(label);
    marker->setVisible(visible);
    rec.extraItemTexts.append(marker);
    rec.extraItemTextNames.append(name);
    // Marker, name, kept label and index entry share one position. The setters below look up that
    // position once and use it in all the lists.
    rec.extraItemTextLabels.append(label);
    rec.extraItemTextIndex.appended(name, rec.extraItemTexts.size() - 1);
    return 1;
}

int plottingWidget::setExtraItemTextVisible(int row, int col, QString name, bool visible)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    rec.extraItemTexts.at(k)->setVisible(visible);
    return 1;
}

// Only the characters of the kept label change. A new QwtText made from the text alone would lose
// the colour, font and background set earlier.
int plottingWidget::setExtraItemText(int row, int col, QString name, double xPos, double yPos,
                                     QString text, bool visible)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    QwtPlotMarker* marker = rec.extraItemTexts.at(k);
    marker->setVisible(visible);
    rec.extraItemTextLabels[k].setText(text);
    marker->setLabel(rec.extraItemTextLabels.at(k));
    marker->setValue(xPos, yPos);
    return 1;
}

// Keeps the position but always shows the marker, even one hidden before. The overload with
// coordinates lets the caller choose.
int plottingWidget::setExtraItemText(int row, int col, QString name, QString text)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    rec.extraItemTextLabels[k].setText(text);
    rec.extraItemTexts.at(k)->setLabel(rec.extraItemTextLabels.at(k));
    rec.extraItemTexts.at(k)->setVisible(true);
    return 1;
}

// The position is in axis coordinates, so the text moves with the data when the scales change.
// Label and visibility stay as they are.
int plottingWidget::setExtraItemTextPosition(int row, int col, QString name, double xPos,
                                             double yPos)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    rec.extraItemTexts.at(k)->setValue(xPos, yPos);
    return 1;
}

int plottingWidget::setExtraItemTextColor(int row, int col, QString name, QColor color)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    rec.extraItemTextLabels[k].setColor(color);
    rec.extraItemTexts.at(k)->setLabel(rec.extraItemTextLabels.at(k));
    return 1;
}

// Fills the area behind the text. The colour's alpha is kept, so a translucent background is
// possible.
int plottingWidget::setExtraItemTextBackground(int row, int col, QString name, QColor color)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    rec.extraItemTextLabels[k].setBackgroundBrush(QBrush(color, Qt::SolidPattern));
    rec.extraItemTexts.at(k)->setLabel(rec.extraItemTextLabels.at(k));
    return 1;
}

// The marker is detached before it is deleted, and the same position is then removed from names
// and labels. Leaving one list out would pair later names with the wrong text.
int plottingWidget::deleteExtraItemText(int row, int col, QString name)
{
    PW_ENTER(row, col);
    const int k = rec.extraItemTextIndex.find(name);
    if (k < 0)
        return -1;
    QwtPlotMarker* marker = rec.extraItemTexts.takeAt(k);
    marker->detach();
    delete marker;
    rec.extraItemTextNames.removeAt(k);
    rec.extraItemTextLabels.removeAt(k);
    rec.extraItemTextIndex.removed(name, k, rec.extraItemTextNames);
    return 1;
}

// Affects only the extra texts; the graphs' own item texts are in a separate list. Having none to
// delete also returns 1.
int plottingWidget::deleteExtraItemTextAll(int row, int col)
{
    PW_ENTER(row, col);
    for (QwtPlotMarker* marker : qAsConst(rec.extraItemTexts)) {
        marker->detach();
        delete marker;
    }
    // Until this clear the list still holds pointers to deleted markers, so nothing may use it
    // between the loop and here.
    rec.extraItemTexts.clear();
    rec.extraItemTextNames.clear();
    rec.extraItemTextLabels.clear();
    rec.extraItemTextIndex.clear();
    return 1;
}

// Hands out a copy of the names in the order they were added; later additions or deletions do not
// change it. With a null pointer nothing is written and the result is still 1.
int plottingWidget::getExtraItemTextHandles(int row, int col,
                                            QList<QString>* pExtraItemTextHandles)
{
    PW_ENTER(row, col);
    if (pExtraItemTextHandles)
        *pExtraItemTextHandles = rec.extraItemTextNames;
    return 1;
}

// ---------------------------------------------------------------------------
// Text labels

int plottingWidget::addExtraTextLabel(int row, int col, QString name,
                                      itemTextAlignment_t itemTextAlign, QColor itemTextColor,
                                      uchar size, bool visible, QString text)
{
    PW_ENTER(row, col);
    QwtText label(text);
    label.setColor(itemTextColor);
    label.setFont(QFont(QStringLiteral("Courier New"), size, QFont::Normal));
    // A text label has no coordinates: it is placed inside the canvas by these alignment flags
    // alone, so it stays put when the scales change.
    label.setRenderFlags(int(plotstyle::alignment(itemTextAlign)));
    auto* item = new QwtPlotTextLabel();
    item->setText(label);
    item->attach(plot);
    rec.textLabels.append(item);
    rec.textLabelNames.append(name);
    // Kept for the same reason as the labels of the item texts: the setters edit this copy and
    // hand it to the item again.
    rec.textLabelTexts.append(label);
    rec.textLabelIndex.appended(name, rec.textLabels.size() - 1);
    item->setVisible(visible);
    return 1;
}

int plottingWidget::setExtraTextLabelVisible(int row, int col, QString name, bool visible)
{
    PW_ENTER(row, col);
    const int k = rec.textLabelIndex.find(name);
    if (k < 0)
        return -1;
    rec.textLabels.at(k)->setVisible(visible);
    return 1;
}

// Colour, font, background and alignment come from the kept copy, so they survive the new text.
int plottingWidget::setExtraTextLabel(int row, int col, QString name, QString text, bool visible)
{
    PW_ENTER(row, col);
    const int k = rec.textLabelIndex.find(name);
    if (k < 0)
        return -1;
    rec.textLabelTexts[k].setText(text);
    rec.textLabels.at(k)->setText(rec.textLabelTexts.at(k));
    rec.textLabels.at(k)->setVisible(visible);
    return 1;
}

int plottingWidget::setExtraTextLabelColor(int row, int col, QString name, QColor itemColor)
{
    PW_ENTER(row, col);
    const int k = rec.textLabelIndex.find(name);
    if (k < 0)
        return -1;
    rec.textLabelTexts[k].setColor(itemColor);
    rec.textLabels.at(k)->setText(rec.textLabelTexts.at(k));
    return 1;
}

int plottingWidget::setExtraTextLabelSize(int row, int col, QString name, int size)
{
    PW_ENTER(row, col);
    const int k = rec.textLabelIndex.find(name);
    if (k < 0)
        return -1;
    // Starts from the item's own text, which equals the kept copy because each setter gives its
    // result to the item.
    QwtText label = rec.textLabels.at(k)->text();
    QFont font = label.font();
    // Qt ignores a point size of 0 or less with a warning, so the font then keeps its size and the
    // call still returns 1.
    font.setPointSize(size);
    label.setFont(font);
    // Without storing the new font here, the next colour or text change would hand over the kept
    // copy with the old size and undo this one.
    rec.textLabelTexts[k] = label;
    rec.textLabels.at(k)->setText(label);
    return 1;
}

int plottingWidget::setExtraTextLabelBackground(int row, int col, QString name, QColor color)
{
    PW_ENTER(row, col);
    const int k = rec.textLabelIndex.find(name);
    if (k < 0)
        return -1;
    rec.textLabelTexts[k].setBackgroundBrush(QBrush(color, Qt::SolidPattern));
    rec.textLabels.at(k)->setText(rec.textLabelTexts.at(k));
    return 1;
}

// Takes a full brush, so patterns and gradients are possible as well; Qt::NoBrush leaves the text
// without a fill.
int plottingWidget::setExtraTextLabelBackground(int row, int col, QString name, QBrush brush)
{
    PW_ENTER(row, col);
    const int k = rec.textLabelIndex.find(name);
    if (k < 0)
        return -1;
    rec.textLabelTexts[k].setBackgroundBrush(brush);
    rec.textLabels.at(k)->setText(rec.textLabelTexts.at(k));
    return 1;
}
