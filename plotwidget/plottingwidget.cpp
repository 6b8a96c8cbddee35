// Construction, destruction and addressing of plottingWidget, the shared
// helper classes (MyZoomer, ColorMap) and the slots that change nothing.

#include "plottingwidget.h"
#include "plottingwidget_p.h"

#include "drawingpath.h"

#include <QFontMetrics>
#include <algorithm>
#include <iterator>
#include <QGridLayout>

#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_legenditem.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_shapeitem.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

// ---------------------------------------------------------------------------
// MyZoomer

MyZoomer::MyZoomer(QWidget* canvas, bool doReplot) : QwtPlotZoomer(canvas, doReplot) {}

// Starts from the base class's text so that its other attributes are kept, then replaces the
// wording and the background. Both coordinates get one decimal: (12.34, 5) reads "12.3 , 5.0". The
// alpha of 200 out of 255 lets the plot show faintly through the label.
QwtText MyZoomer::trackerTextF(const QPointF& pos) const
{
    QwtText text = QwtPlotZoomer::trackerTextF(pos);
    QColor bg(Qt::white);
    bg.setAlpha(200);
    text.setBackgroundBrush(QBrush(bg, Qt::SolidPattern));
    text.setText(QString::number(pos.x(), 'f', 1) + QStringLiteral(" , ")
                 + QString::number(pos.y(), 'f', 1));
    return text;
}

// ---------------------------------------------------------------------------
// ColorMap

ColorMap::ColorMap(predefinedColorMap_t preset) : QwtLinearColorMap(QwtColorMap::RGB)
{
    // Switching on the plain integer lets a value outside 0 to 5 reach the default branch. In each
    // case setColorInterval() has to come first, because it discards stops added earlier. Stop
    // positions are fractions of the interval: in case 0 the position 0.125 lies halfway between
    // dark blue at 0 and cyan at 0.25 and gets an even blend of the two.
    switch (int(preset)) {
    case 0:
        setColorInterval(Qt::darkBlue, Qt::red);
        addColorStop(0.25, Qt::cyan);
        addColorStop(0.5, Qt::green);
        addColorStop(0.75, Qt::yellow);
        break;
    case 1:
        // Six stops, 0.143 apart, cut the range into seven nearly equal parts; the last is at 6 *
        // 0.143 = 0.858.
        setColorInterval(Qt::white, Qt::black);
        addColorStop(0.143, Qt::magenta);
        addColorStop(0.286, Qt::darkBlue);
        addColorStop(0.429, Qt::cyan);
        addColorStop(0.572, Qt::green);
        addColorStop(0.715, Qt::yellow);
        addColorStop(0.858, Qt::red);
        break;
    case 2:
        setColorInterval(Qt::white, Qt::black);
        break;
    case 3:
        setColorInterval(Qt::white, Qt::darkBlue);
        break;
    case 4:
        setColorInterval(Qt::black, Qt::darkGreen);
        break;
    case 5:
        setColorInterval(Qt::black, Qt::white);
        // The stops are unevenly spaced: black to dark blue takes the first 0.286 of the range,
        // while cyan to blue takes only 0.071.
        addColorStop(0.286, Qt::darkBlue);
        addColorStop(0.429, Qt::cyan);
        addColorStop(0.5, Qt::blue);
        addColorStop(0.7, Qt::yellow);
        addColorStop(0.9, Qt::red);
        break;
    default:
        break;  // the base map: blue to yellow
    }
}

// ---------------------------------------------------------------------------
// plottingWidget

// ---------------------------------------------------------------------------
// plotQwt: hidden graph items detached

plotQwt::plotQwt() : stock(drawing::stockDrawing()) {}

plotQwt::~plotQwt()
{
    // The items go while this plot is whole: a graph item tells its plot
    // when it is deleted.
    detachItems(QwtPlotItem::Rtti_PlotItem, autoDelete());
    // Hidden items are no longer in the plot's own list, so detachItems() cannot reach them and
    // they are deleted here. The loop runs over a copy, with `detached` already emptied, so
    // nothing an item does to `detached` while being deleted can disturb it.
    const auto left = detached;
    detached.clear();
    for (QwtPlotItem* item : left)
        delete item;
}

// Hides an item by taking it out of the plot's item list, so that walks over that list no longer
// meet it. Until showItem() attaches it again, `detached` is the plot's record of it, and the
// destructor deletes whatever is still there.
void plotQwt::hideItem(QwtPlotItem* item)
{
    item->QwtPlotItem::setVisible(false);
    // With `stock` set, hiding stops at the visibility flag. An item of another plot, or one
    // already detached (its plot() is then null), also gets no further, so hiding twice is
    // harmless.
    if (stock || item->plot() != this || detached.contains(item))
        return;
    // Without its legend attribute the item leaves without a legend walk,
    // and the legend item keeps its entry.
    const bool legend = item->testItemAttribute(QwtPlotItem::Legend);
    if (legend)
        item->setItemAttribute(QwtPlotItem::Legend, false);
    item->detach();
    detached.insert(item, item);
    // Restored only once the item has no plot, so the change reaches no legend. showItem() reads
    // the attribute later to decide whether there is an entry to hand over.
    if (legend)
        item->setItemAttribute(QwtPlotItem::Legend, true);
}

void plotQwt::showItem(QwtPlotItem* item)
{
    // remove() returns 0 for an item that was never detached, and then only the visibility flag
    // changes. Otherwise attach() sorts the item back in by its z, which restores its place in the
    // drawing order.
    if (detached.remove(item)) {
        const bool legend = item->testItemAttribute(QwtPlotItem::Legend);
        if (legend)
            item->setItemAttribute(QwtPlotItem::Legend, false);
        item->attach(this);
        if (legend)
            item->setItemAttribute(QwtPlotItem::Legend, true);  // hands its entry over
    }
    // Set after attaching, so that the item has a plot to notify of the change.
    item->QwtPlotItem::setVisible(true);
}

// Returns attached and hidden items together in z order: attached items at z 1 and 3 with a hidden
// one at 2 give 1, 2, 3. Code that must reach every item has to use this, as itemList() leaves out
// the detached ones.
QwtPlotItemList plotQwt::allItems() const
{
    QwtPlotItemList all = itemList();
    if (detached.isEmpty())
        return all;
    QwtPlotItemList others = detached.values();
    // Qwt's order: by z (graph items have distinct ones), stable otherwise.
    auto order = [](const QwtPlotItem* a, const QwtPlotItem* b) { return a->z() < b->z(); };
    // std::merge needs both inputs sorted by the same order. itemList() already is, but the values
    // of `detached` come in no z order. On equal z the merge puts the attached item first.
    std::sort(others.begin(), others.end(), order);
    QwtPlotItemList merged;
    merged.reserve(all.size() + others.size());
    std::merge(all.cbegin(), all.cend(), others.cbegin(), others.cend(), std::back_inserter(merged), order);
    return merged;
}

void plotQwt::replot()
{
    // The layer is invalidated before the base replot, because that is what makes the canvas
    // redraw. With another kind of canvas the cast gives null and only the base replot runs.
    if (auto* layered = dynamic_cast<plotCanvas*>(canvas()))
        layered->invalidateLayer();
    QwtPlot::replot();
}

plottingWidget::plottingWidget(int rowCount, int colCount) : QWidget(nullptr)
{
    qRegisterMetaType<lineStyle_t>("lineStyle_t");
    qRegisterMetaType<scatterStyle_t>("scatterStyle_t");
    qRegisterMetaType<itemTextAlignment_t>("itemTextAlignment_t");
    qRegisterMetaType<itemTextPositionStyle_t>("itemTextPositionStyle_t");
    qRegisterMetaType<QVector<double>>("QVector<double>");
    qRegisterMetaType<QList<QwtLegendData>>("QList<QwtLegendData>");
    // The remaining enumerations and records also travel through slot
    // signatures; registered so that queued calls of those slots arrive too.
    qRegisterMetaType<predefinedColorMap_t>("predefinedColorMap_t");
    qRegisterMetaType<resamplingMode_t>("resamplingMode_t");
    qRegisterMetaType<axisProperty_t>("axisProperty_t");
    qRegisterMetaType<axisType_t>("axisType_t");
    qRegisterMetaType<legendStyle_t>("legendStyle_t");
    qRegisterMetaType<spectroData_t>("spectroData_t");
    qRegisterMetaType<plotAxes_t>("plotAxes_t");
    qRegisterMetaType<plotUpdateList>("plotUpdateList");

    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout_2"));

    // A grid needs at least one cell; smaller sizes are taken as 1.
    const int r = qMax(1, rowCount);
    const int c = qMax(1, colCount);
    // Row by row, `subplots[i]` and `records[i]` describe the same cell; the loop below must fill
    // both in step.
    subplots = new QwtPlot*[size_t(r) * size_t(c)];
    records.reserve(size_t(r) * size_t(c));

    for (int i = 0; i < r * c; ++i) {
        auto* plot = new plotQwt();
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        policy.setHorizontalStretch(1);
        policy.setVerticalStretch(1);
        plot->setSizePolicy(policy);
        // Changes to items or axes do not redraw the plot by themselves; replot() has to be called
        // after them.
        plot->setAutoReplot(false);

        auto* canvas = new plotCanvas();
        canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
        canvas->setLineWidth(1);
        canvas->setPalette(QPalette(QColor(Qt::white)));
        // The plot takes ownership of the canvas. This must come before the zoomer, panner and
        // magnifier are made, since they find their plot through the canvas's parent.
        plot->setCanvas(canvas);

        for (int axis = 0; axis < QwtPlot::axisCnt; ++axis) {
            plot->axisWidget(axis)->setMargin(0);
            plot->axisScaleDraw(axis)->enableComponent(QwtAbstractScaleDraw::Backbone, false);
        }
        updateBorderDistances(plot);
        // Installed before the fonts are set, so this widget's event filter also sees those font
        // changes. The distances just computed still come from the earlier fonts.
        plot->axisWidget(QwtPlot::xBottom)->installEventFilter(this);
        plot->axisWidget(QwtPlot::yLeft)->installEventFilter(this);
        plot->setAxisFont(QwtPlot::yLeft, QFont(QStringLiteral("Helvetica"), 8));
        plot->setAxisFont(QwtPlot::xBottom, QFont(QStringLiteral("Helvetica"), 8));

        plot->plotLayout()->setAlignCanvasToScales(true);

        auto* grid = new QwtPlotGrid();
        grid->enableXMin(false);
        grid->setMajorPen(QColor(Qt::gray), 0, Qt::DotLine);
        grid->setMinorPen(QColor(Qt::darkGray), 0, Qt::DotLine);
        grid->attach(plot);

        // The `true` replots first, so that the zoomer takes its base from up-to-date scales. Like
        // the panner and magnifier, it is a child of the canvas and is deleted with it.
        auto* zoomer = new MyZoomer(canvas, true);
        zoomer->setTrackerMode(QwtPicker::ActiveOnly);
        // Dragging with the right button selects the zoom rectangle, shift and right button return
        // to the zoom base, and the middle button goes back one step. The left button stays free
        // for the panner.
        zoomer->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton);
        zoomer->setMousePattern(QwtEventPattern::MouseSelect2, Qt::RightButton, Qt::ShiftModifier);
        zoomer->setMousePattern(QwtEventPattern::MouseSelect3, Qt::MiddleButton);
        // No key may undo or redo a zoom step.
        zoomer->setKeyPattern(QwtEventPattern::KeyRedo, 0, Qt::ShiftModifier);
        zoomer->setKeyPattern(QwtEventPattern::KeyUndo, 0, Qt::ShiftModifier);

        auto* panner = new QwtPlotPanner(canvas);
        panner->setMouseButton(Qt::LeftButton, Qt::NoModifier);
        auto* magnifier = new QwtPlotMagnifier(canvas);
        // Turns off magnifying by mouse drag only; the wheel keeps Qwt's default.
        magnifier->setMouseButton(Qt::NoButton);

        gridLayout->addWidget(plot, i / c, i % c, 1, 1);

        subplot_t rec;
        rec.grid = grid;
        rec.magnifier = magnifier;
        rec.zoomer = zoomer;
        rec.panner = panner;

        auto* legend = new QwtPlotLegendItem();
        legend->attach(plot);
        legend->setVisible(false);
        legend->setMaxColumns(1);
        legend->setBackgroundMode(QwtPlotLegendItem::LegendBackground);
        legend->setAlignment(Qt::AlignRight | Qt::AlignTop);
        QColor legendBg(Qt::gray);
        legendBg.setAlpha(50);
        legend->setBackgroundBrush(QBrush(legendBg, Qt::SolidPattern));
        rec.legendItem = legend;

        records.push_back(std::move(rec));
        // Qt calls the filter installed last first, so this widget sees canvas events before the
        // zoomer, panner and magnifier do.
        canvas->installEventFilter(this);
        subplots[i] = plot;
    }

    // The layout had no parent until now; this call takes ownership of it and makes the plots
    // children of this widget.
    setLayout(gridLayout);
    rows = r;
    cols = c;
}

plottingWidget::~plottingWidget()
{
    for (subplot_t& rec : records) {
        // The legend goes first and the curves leave without legend entries:
        // otherwise every curve's detaching walks all items of its plot.
        delete rec.legendItem;
        // Cleared because the second loop deletes this pointer again, which does nothing on null.
        rec.legendItem = nullptr;
        for (QwtPlotCurve* curve : rec.curves)
            curve->setItemAttribute(QwtPlotItem::Legend, false);
        qDeleteAll(rec.curves);
        qDeleteAll(rec.extraItemTexts);
        qDeleteAll(rec.graphItemTexts);
        qDeleteAll(rec.textLabels);
        qDeleteAll(rec.shapeItems);
    }
    // Items go before their plots: each detaches itself when deleted, whereas a plot deleted first
    // would delete the items still attached to it, leaving the records with dangling pointers.
    for (subplot_t& rec : records) {
        delete rec.grid;
        delete rec.legendItem;
    }
    // Each plot removes itself from this widget's children when deleted, so the QWidget destructor
    // does not delete it a second time.
    for (int i = 0; i < rows * cols; ++i)
        delete subplots[i];
    delete[] subplots;
    records.clear();
}

// Rows and columns count from 1 here, while the arrays count from 0. With 2 rows and 3 columns,
// (2, 3) gives 1 * 3 + 2 = 5, the last cell. Anything outside gives -1, which must be checked
// before indexing.
int plottingWidget::subplotIndex(int row, int col) const
{
    if (row < 1 || row > rows || col < 1 || col > cols)
        return -1;
    return (row - 1) * cols + (col - 1);
}

bool plottingWidget::isValidSubplot(int row, int col) const
{
    return subplotIndex(row, col) >= 0;
}

void plottingWidget::setBorderMargin(int left, int top, int right, int bottom)
{
    gridLayout->setContentsMargins(left, top, right, bottom);
}

// Keeps room at the scale ends for tick labels: with a font 13 pixels high, 26 at the right of the
// bottom axis and int(6.5) = 6 at the top of the left one. The values depend on the fonts, so they
// hold only until a font changes.
void plottingWidget::updateBorderDistances(QwtPlot* plot)
{
    QwtScaleWidget* bottom = plot->axisWidget(QwtPlot::xBottom);
    bottom->setMinBorderDist(0, 2 * bottom->fontMetrics().height());
    QwtScaleWidget* left = plot->axisWidget(QwtPlot::yLeft);
    left->setMinBorderDist(int(0.5 * left->fontMetrics().height()), 0);
}

// ---------------------------------------------------------------------------
// Accepted for compatibility with callers; they change nothing.

int plottingWidget::setTickLabelsXaxis(int, int, bool) { return 1; }
// These setters ignore their arguments, row and column included, so the result is 1 even for a
// subplot that does not exist.
int plottingWidget::setTickLabelsYaxis(int, int, bool) { return 1; }
int plottingWidget::setTickStepXaxis(int, int, double) { return 1; }
int plottingWidget::setTickStepYaxis(int, int, double) { return 1; }
int plottingWidget::setTickStepXaxis2(int, int, double) { return 1; }
int plottingWidget::setTickStepYaxis2(int, int, double) { return 1; }
int plottingWidget::setAutoTickStepXaxis(int, int, bool) { return 1; }
int plottingWidget::setAutoTickStepYaxis(int, int, bool) { return 1; }
int plottingWidget::setAxisNumberPrecision(int, int, int) { return 1; }
int plottingWidget::setXAxisNumberFormat(int, int, int) { return 1; }
int plottingWidget::setYAxisNumberFormat(int, int, int) { return 1; }
int plottingWidget::setAxis2Visible(int, int, bool) { return 1; }
int plottingWidget::setXaxis2Visible(int, int, bool) { return 1; }
int plottingWidget::setYaxis2Visible(int, int, bool) { return 1; }
int plottingWidget::removeDataBefore(int, int, double) { return 1; }
void plottingWidget::onSelected(QPointF) {}
