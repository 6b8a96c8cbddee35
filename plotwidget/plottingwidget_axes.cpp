// Axes, zoom, pan, legend, canvas, visibility and export of plottingWidget.

#include "plottingwidget.h"
#include "plottingwidget_p.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

#include <qwt_date_scale_engine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_renderer.h>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

// Adjusts one subplot per call: axis ranges, titles, fonts, grid, zoom, pan, legend and
// background, and saves it to a file. Row and column lead to the subplot either through PW_ENTER,
// which puts plot and rec in scope, or through subplotIndex, whose negative result becomes -1;
// success is 1. Scales, titles and canvas are changed on the QwtPlot itself, while grid, zoomer,
// magnifier, panner and legend belong to the subplot's record. Range changes only reach the scale
// divisions at the next replot, which matters when reading a range back or setting a zoom base.
void plottingWidget::setAxisFixedOrAuto(QwtPlot* plot, int axis, int property, double lo,
                                        double hi)
{
    // Any property other than 2 selects autoscaling and ignores lo and hi. For example 2 with 0
    // and 10 pins the axis to 0..10, while 1 with the same bounds lets the attached items decide.
    if (property == 2)
        plot->setAxisScale(axis, lo, hi);  // step 0: automatic step
    else
        plot->setAxisAutoScale(axis, true);
}

int plottingWidget::setXYAxisScale(int row, int col, axisProperty_t xProperty,
                                   axisProperty_t yProperty, float xMin, float xMax, float yMin,
                                   float yMax)
{
    PW_ENTER(row, col);
    // The float limits widen to double here, so a limit of 0.1f arrives as about 0.100000001, not
    // 0.1.
    setAxisFixedOrAuto(plot, QwtPlot::xBottom, xProperty, xMin, xMax);
    setAxisFixedOrAuto(plot, QwtPlot::yLeft, yProperty, yMin, yMax);
    return 1;
}

int plottingWidget::setXAxisScale(int row, int col, axisProperty_t property, float xMin,
                                  float xMax)
{
    PW_ENTER(row, col);
    setAxisFixedOrAuto(plot, QwtPlot::xBottom, property, xMin, xMax);
    return 1;
}

int plottingWidget::setYAxisScale(int row, int col, axisProperty_t property, float yMin,
                                  float yMax)
{
    PW_ENTER(row, col);
    setAxisFixedOrAuto(plot, QwtPlot::yLeft, property, yMin, yMax);
    return 1;
}

// Reads the scale divisions Qwt last computed. Qwt rebuilds them during a replot, so after
// setXAxisScale without a replot this still returns the previous range. For an inverted axis, such
// as one set from 10 to 0, xMin is the larger number.
int plottingWidget::getAxes(int row, int col, plotAxes_t* axesRange)
{
    const int idx = subplotIndex(row, col);
    if (idx < 0)
        return -1;
    // With a null axesRange the call only tests whether the position exists.
    if (axesRange) {
        const QwtPlot* plot = subplots[idx];
        const QwtScaleDiv& x = plot->axisScaleDiv(QwtPlot::xBottom);
        const QwtScaleDiv& y = plot->axisScaleDiv(QwtPlot::yLeft);
        axesRange->xMin = x.lowerBound();
        axesRange->xMax = x.upperBound();
        axesRange->yMin = y.lowerBound();
        axesRange->yMax = y.upperBound();
    }
    return 1;
}

// Hiding a title means giving it an empty text. The text is not remembered, so showing it again
// needs the string passed anew.
static QwtText axisTitleText(bool visible, const QString& text, int pointSize)
{
    QwtText title(visible ? text : QString());
    title.setFont(QFont(QStringLiteral("Helvetica"), pointSize));
    title.setColor(QColor("black"));
    return title;
}

// The title is built afresh at 8 points, which replaces a size set earlier by setAxisLabelSize or
// setXTickLabelSize. Set the text first and the size afterwards.
int plottingWidget::setXLabel(int row, int col, bool visible, QString xLabelString)
{
    PW_ENTER(row, col);
    plot->setAxisTitle(QwtPlot::xBottom, axisTitleText(visible, xLabelString, 8));
    return 1;
}

int plottingWidget::setYLabel(int row, int col, bool visible, QString yLabelString)
{
    PW_ENTER(row, col);
    plot->setAxisTitle(QwtPlot::yLeft, axisTitleText(visible, yLabelString, 8));
    return 1;
}

int plottingWidget::setTitle(int row, int column, bool visible, QString titleString,
                             int textSize)
{
    PW_ENTER(row, column);
    plot->setTitle(axisTitleText(visible, titleString, textSize));
    return 1;
}

// A title hidden through setTitle reads back as an empty string, because the hidden text was never
// stored.
int plottingWidget::getTitleOfSubplot(int row, int col, QString* title)
{
    const int idx = subplotIndex(row, col);
    if (idx < 0)
        return -1;
    if (title)
        *title = subplots[idx]->title().text();
    return 1;
}

// Starts from the widget's current font so that only the point size changes. With titleToo the
// title takes over that whole font, family included, whereas setAxisLabelSize keeps the title's
// own family.
static void setTickLabelSize(QwtPlot* plot, int axis, int size, bool titleToo)
{
    QwtScaleWidget* widget = plot->axisWidget(axis);
    QFont font = widget->font();
    font.setPointSize(size);
    widget->setFont(font);
    if (titleToo) {
        QwtText title = widget->title();
        title.setFont(font);
        widget->setTitle(title);
    }
}

int plottingWidget::setXTickLabelSize(int row, int col, int size, bool setAxisLabelSizeToo)
{
    PW_ENTER(row, col);
    setTickLabelSize(plot, QwtPlot::xBottom, size, setAxisLabelSizeToo);
    return 1;
}

int plottingWidget::setYTickLabelSize(int row, int col, int size, bool setAxisLabelSizeToo)
{
    PW_ENTER(row, col);
    setTickLabelSize(plot, QwtPlot::yLeft, size, setAxisLabelSizeToo);
    return 1;
}

// Axis 0 means x, 1 means y and any other value both. Tick labels and title get the same point
// size.
int plottingWidget::setAxisLabelSize(int row, int col, axisType_t axis, int size)
{
    PW_ENTER(row, col);
    QList<int> axes;
    if (int(axis) == 0)
        axes << QwtPlot::xBottom;
    else if (int(axis) == 1)
        axes << QwtPlot::yLeft;
    else
        axes << QwtPlot::xBottom << QwtPlot::yLeft;
    for (int a : axes) {
        QFont font = plot->axisFont(a);
        font.setPointSize(size);
        plot->setAxisFont(a, font);
        // axisTitle returns a copy, so the resized title has to be set back on the plot to take
        // effect.
        QwtText title = plot->axisTitle(a);
        QFont titleFont = title.font();
        titleFont.setPointSize(size);
        title.setFont(titleFont);
        plot->setAxisTitle(a, title);
    }
    // Runs after the loop so that the new fonts of both axes are already in place.
    updateBorderDistances(plot);
    // Installing again brings back a filter removed by the selectable slots;
    // Qt keeps one entry per filter object.
    plot->axisWidget(QwtPlot::xBottom)->installEventFilter(this);
    plot->axisWidget(QwtPlot::yLeft)->installEventFilter(this);
    return 1;
}

// Only the scale widgets are hidden. The scales stay in force, so curves keep their position and
// ranges can still be set.
int plottingWidget::setAxisVisible(int row, int col, bool visible)
{
    PW_ENTER(row, col);
    plot->enableAxis(QwtPlot::xBottom, visible);
    plot->enableAxis(QwtPlot::yLeft, visible);
    return 1;
}

int plottingWidget::setXaxisVisible(int row, int col, bool visible)
{
    PW_ENTER(row, col);
    plot->enableAxis(QwtPlot::xBottom, visible);
    return 1;
}

int plottingWidget::setYaxisVisible(int row, int col, bool visible)
{
    PW_ENTER(row, col);
    plot->enableAxis(QwtPlot::yLeft, visible);
    return 1;
}

// enableX governs the vertical lines and enableY the horizontal ones. Qwt draws minor lines only
// where the major ones are enabled, so switching a direction off hides both kinds.
int plottingWidget::setGridAxis(int row, int col, bool visible)
{
    PW_ENTER(row, col);
    rec.grid->enableX(visible);
    rec.grid->enableY(visible);
    return 1;
}

int plottingWidget::setGridXaxis(int row, int col, bool visible)
{
    PW_ENTER(row, col);
    rec.grid->enableX(visible);
    return 1;
}

int plottingWidget::setGridYaxis(int row, int col, bool visible)
{
    PW_ENTER(row, col);
    rec.grid->enableY(visible);
    return 1;
}

// Safe to repeat with the same value: a second install leaves one entry, so one removal is enough,
// and removing an absent filter does nothing.
static void setFilter(QObject* target, QObject* filter, bool on)
{
    if (on)
        target->installEventFilter(filter);
    else
        target->removeEventFilter(filter);
}

int plottingWidget::setXAxisSelectable(int row, int col, bool selectable)
{
    PW_ENTER(row, col);
    setFilter(plot->axisWidget(QwtPlot::xBottom), this, selectable);
    return 1;
}

int plottingWidget::setYAxisSelectable(int row, int col, bool selectable)
{
    PW_ENTER(row, col);
    setFilter(plot->axisWidget(QwtPlot::yLeft), this, selectable);
    return 1;
}

int plottingWidget::setXYAxisSelectable(int row, int col, bool selectable)
{
    PW_ENTER(row, col);
    setFilter(plot->axisWidget(QwtPlot::xBottom), this, selectable);
    setFilter(plot->axisWidget(QwtPlot::yLeft), this, selectable);
    return 1;
}

// Turns the x axis into a date axis, whose values are milliseconds since the epoch. The format
// argument is ignored; the label format follows the interval between ticks.
int plottingWidget::setXAxisTimebase(int row, int col, QString /*timebaseFormat*/)
{
    PW_ENTER(row, col);
    auto* draw = new DateScaleDraw(Qt::LocalTime);
    draw->setDateFormat(QwtDate::Millisecond, QStringLiteral("hh:mm:ss:mm"));
    draw->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
    draw->setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
    draw->setDateFormat(QwtDate::Hour, QStringLiteral("MM dd\n hh:mm"));
    // Engine and scale draw must use the same time specification, or ticks placed on full hours
    // would be labelled with other times. The plot takes ownership of both objects and deletes
    // those they replace.
    auto* engine = new QwtDateScaleEngine(Qt::LocalTime);
    plot->setAxisScaleDraw(QwtPlot::xBottom, draw);
    plot->setAxisScaleEngine(QwtPlot::xBottom, engine);
    return 1;
}

int plottingWidget::setXAxisTimeBaseScale(int row, int col, QDateTime time, double rangeInSeconds)
{
    PW_ENTER(row, col);
    const double t = double(time.toMSecsSinceEpoch());
    const double r = double(qint64(rangeInSeconds)) * 1000.0;  // whole seconds, toward zero
    // The sign of the range decides which end time marks. A range of 90.9 gives t to t + 90000 ms,
    // and -90.9 gives t - 90000 ms to t, so the axis runs forward either way.
    if (rangeInSeconds > 0)
        plot->setAxisScale(QwtPlot::xBottom, t, t + r);
    else
        plot->setAxisScale(QwtPlot::xBottom, t + r, t);
    return 1;
}

// No conversion happens here: on the axis made by setXAxisTimebase both limits must already be
// milliseconds since the epoch.
int plottingWidget::setXAxisTimeBaseScale(int row, int col, double xmin, double xmax)
{
    PW_ENTER(row, col);
    plot->setAxisScale(QwtPlot::xBottom, xmin, xmax);
    return 1;
}

// ---------------------------------------------------------------------------
// Zoom and pan

int plottingWidget::setDefaultZoomingRange(int row, int col)
{
    PW_ENTER(row, col);
    // The argument true makes the zoomer replot first, so the base is taken from up-to-date
    // scales. The zoom stack is cleared, so earlier zoom steps are lost.
    rec.zoomer->setZoomBase(true);
    return 1;
}

int plottingWidget::setDefaultZoomingRange(int row, int col, float xMin, float xMax, float yMin,
                                           float yMax)
{
    PW_ENTER(row, col);
    plot->setAxisScale(QwtPlot::xBottom, xMin, xMax);
    plot->setAxisScale(QwtPlot::yLeft, yMin, yMax);
    // Must follow both setAxisScale calls: the replot it triggers applies the new limits, which
    // then become the base.
    rec.zoomer->setZoomBase(true);
    return 1;
}

int plottingWidget::changeZoomingByMouse(int row, int col, bool active)
{
    PW_ENTER(row, col);
    rec.zoomer->setEnabled(active);
    return 1;
}

// Switches the same zoomer as changeZoomingByMouse, so the later of the two calls wins.
int plottingWidget::setZoomingOnRightMouseEnable(int row, int col, bool enable)
{
    const int idx = subplotIndex(row, col);
    if (idx < 0)
        return -1;
    records[size_t(idx)].zoomer->setEnabled(enable);
    return 1;
}

// Type 0 is x, 1 is y and 4 both; any other value enables both axes whatever active says.
// zoomBothAxes changes only when both axes are addressed: 4 with false, then 0 with true, leaves
// the wheel zooming x alone and the flag false.
int plottingWidget::changePlotZoomingByWheel(int row, int col, axisType_t type, bool active)
{
    PW_ENTER(row, col);
    switch (int(type)) {
    case 1:
        rec.magnifier->setAxisEnabled(QwtPlot::yLeft, active);
        break;
    case 0:
        rec.magnifier->setAxisEnabled(QwtPlot::xBottom, active);
        break;
    case 4:
        rec.magnifier->setAxisEnabled(QwtPlot::xBottom, active);
        rec.magnifier->setAxisEnabled(QwtPlot::yLeft, active);
        rec.zoomBothAxes = active;
        break;
    default:
        rec.magnifier->setAxisEnabled(QwtPlot::xBottom, true);
        rec.magnifier->setAxisEnabled(QwtPlot::yLeft, true);
        rec.zoomBothAxes = true;
        break;
    }
    return 1;
}

// Uses the type values of changePlotZoomingByWheel, but for the panner and with no flag to keep in
// step.
int plottingWidget::changePlotMoving(int row, int col, axisType_t type, bool active)
{
    PW_ENTER(row, col);
    switch (int(type)) {
    case 1:
        rec.panner->setAxisEnabled(QwtPlot::yLeft, active);
        break;
    case 0:
        rec.panner->setAxisEnabled(QwtPlot::xBottom, active);
        break;
    case 4:
        rec.panner->setAxisEnabled(QwtPlot::xBottom, active);
        rec.panner->setAxisEnabled(QwtPlot::yLeft, active);
        break;
    default:
        rec.panner->setAxisEnabled(QwtPlot::xBottom, true);
        rec.panner->setAxisEnabled(QwtPlot::yLeft, true);
        break;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Legend

int plottingWidget::setLegendVisible(int row, int col, bool visible)
{
    // The legend is a plot item painted on the canvas, so each legend setter changes the item
    // first and then calls refreshLegend.
    PW_ENTER(row, col);
    rec.legendItem->setVisible(visible);
    refreshLegend(plot, rec.legendItem);
    return 1;
}

int plottingWidget::setLegendAlignment(int row, int col, Qt::Alignment align)
{
    PW_ENTER(row, col);
    rec.legendItem->setAlignment(align);
    refreshLegend(plot, rec.legendItem);
    return 1;
}

int plottingWidget::setLegendFont(int row, int col, QFont font)
{
    PW_ENTER(row, col);
    rec.legendItem->setFont(font);
    refreshLegend(plot, rec.legendItem);
    return 1;
}

int plottingWidget::setLegendBackgroundColor(int row, int col, QColor color)
{
    PW_ENTER(row, col);
    rec.legendItem->setBackgroundBrush(QBrush(color, Qt::SolidPattern));
    refreshLegend(plot, rec.legendItem);
    return 1;
}

// ---------------------------------------------------------------------------
// Canvas, visibility, export

static void setCanvasBrush(QwtPlot* plot, const QBrush& brush)
{
    // Works on a copy of the palette and replaces just the Window brush, leaving the other roles
    // alone. plotCanvas compares its background brush at a replot, and leaves painting to
    // QwtPlotCanvas when that brush is not opaque.
    QWidget* canvas = plot->canvas();
    QPalette palette = canvas->palette();
    palette.setBrush(QPalette::Window, brush);
    canvas->setPalette(palette);
}

int plottingWidget::setBackgroundColor(int row, int col, QColor color)
{
    PW_ENTER(row, col);
    setCanvasBrush(plot, QBrush(color, Qt::SolidPattern));
    return 1;
}

int plottingWidget::setBackgroundColorGradient(int row, int col, QGradient color)
{
    PW_ENTER(row, col);
    setCanvasBrush(plot, QBrush(color));
    return 1;
}

int plottingWidget::setBackgroundImage(int row, int col, QImage* image)
{
    PW_ENTER(row, col);
    if (!image)
        return -1;
    // The brush keeps its own reference to the image data, so the caller still owns the image and
    // may delete it. As a texture the image is tiled, not stretched to the canvas.
    setCanvasBrush(plot, QBrush(*image));
    return 1;
}

int plottingWidget::setBackroundTransparent(int row, int col)
{
    PW_ENTER(row, col);
    // A newly made canvas supplies the default palette. The whole palette is replaced, which drops
    // a colour, gradient or image set before.
    const QwtPlotCanvas pristine;
    plot->canvas()->setPalette(pristine.palette());
    return 1;
}

int plottingWidget::setBoxLayout(int row, int col, int lineWidth)
{
    PW_ENTER(row, col);
    // The line width belongs to QwtPlotCanvas, so a canvas of another class yields -1.
    auto* canvas = qobject_cast<QwtPlotCanvas*>(plot->canvas());
    if (!canvas)
        return -1;
    canvas->setLineWidth(lineWidth);
    return 1;
}

int plottingWidget::setPlotVisible(int row, int col, bool hide)
{
    const int idx = subplotIndex(row, col);
    if (idx < 0)
        return -1;
    subplots[idx]->setVisible(hide);  // the argument is the visibility
    return 1;
}

// Renders like QwtPlotRenderer::renderDocument (300 mm square, 85 dpi), but
// writes through QSaveFile and checks every step, so a failure is reported
// and never leaves a partly written file behind.
int plottingWidget::savePlotAsImage(int row, int col, QString fileName)
{
    PW_ENTER(row, col);
    if (fileName.isEmpty())
        return -1;
    // Only the part after the last dot counts, in lower case: "run.v2.PNG" gives "png". A name
    // without a suffix fails before a file is opened.
    const QByteArray format = QFileInfo(fileName).suffix().toLower().toLatin1();
    if (format.isEmpty())
        return -1;

    const double resolution = 85.0;
    const double mmToInch = 1.0 / 25.4;
    const QSizeF sizeMM(300.0, 300.0);
    // 300 mm / 25.4 * 85 is about 1003.94 units a side, which rounds to 1004 where whole pixels
    // are needed.
    const QSizeF size = sizeMM * mmToInch * resolution;
    const QRectF documentRect(0.0, 0.0, size.width(), size.height());

    QwtPlotRenderer renderer;
    // Data goes to a temporary file until commit(). Each early return below destroys this object
    // uncommitted, so an existing file of that name stays as it was.
    QSaveFile file(fileName);

    if (format == "pdf") {
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        QPdfWriter writer(&file);
        writer.setResolution(int(resolution));
        writer.setPageSize(QPageSize(sizeMM, QPageSize::Millimeter));
        // Without margins the painter's origin is the page corner, so documentRect covers the
        // whole page.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setCreator(QStringLiteral("Verdanta SE"));
        QPainter painter;
        if (!painter.begin(&writer))
            return -1;
        renderer.render(plot, &painter, documentRect);
        // Ending the painter explicitly completes the PDF before the flush and lets a failure be
        // seen, which its destructor would hide.
        if (!painter.end())
            return -1;
    } else if (format == "svg") {
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        QSvgGenerator generator;
        generator.setOutputDevice(&file);
        generator.setTitle(plot->title().text());
        generator.setResolution(int(resolution));
        generator.setSize(size.toSize());
        generator.setViewBox(documentRect);
        QPainter painter;
        if (!painter.begin(&generator))
            return -1;
        renderer.render(plot, &painter, documentRect);
        if (!painter.end())
            return -1;
    } else {
        // Checked before rendering, so an unknown suffix costs nothing. Qt lists its formats in
        // lower case, which is why the suffix was lowered.
        if (!QImageWriter::supportedImageFormats().contains(format))
            return -1;
        const QRect imageRect = documentRect.toRect();
        // 85 / 25.4 * 1000 is 3346.46, stored as 3346 dots per metre, so the image keeps its 300
        // mm print size.
        const int dotsPerMeter = qRound(resolution * mmToInch * 1000.0);
        QImage image(imageRect.size(), QImage::Format_ARGB32);
        if (image.isNull())
            return -1;
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        // A new QImage holds uninitialised pixels, so it must be filled before anything is drawn
        // on it.
        image.fill(QColor(Qt::white).rgb());
        {
            // The inner scope ends the painter before the image is handed to the writer.
            QPainter painter(&image);
            renderer.render(plot, &painter, imageRect);
        }
        if (!file.open(QIODevice::WriteOnly))
            return -1;
        QImageWriter writer(&file, format);
        if (!writer.write(image))
            return -1;
    }
    // The flush first: commit() alone would put a file in place whose last
    // buffered bytes never reached a full disk.
    return file.flush() && file.commit() ? 1 : -1;
}
