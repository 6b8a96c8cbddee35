#pragma once
// plottingWidget: a fixed grid of Qwt plots ("subplots") addressed by row and
// column (from 1), each holding named graphs, scatters, histograms, a
// spectrogram, shapes, item texts and labels. Slots return 1 when done, -1 for
// a bad address or unknown name (addGraph, addHistogram: 0 when created).
// Thread contract: the widget lives in the GUI thread. `mutex` (non-recursive)
// serialises every slot that touches `records` or a plot; no slot calls a
// locking slot while holding it. The GUI thread paints without it, each shown
// curve from its own copy of the data. Other threads call directly only the
// data slots listed below; everything else goes through queued signals, and
// the slots marked "no lock" belong to the GUI thread alone.

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QGradient>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QPolygon>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <qwt_date_scale_draw.h>
#include <qwt_color_map.h>
#include <qwt_legend_data.h>
#include <qwt_plot_zoomer.h>
#include <qwt_text.h>

#include <vector>

class QGridLayout;
class QwtPlot;
class QwtPlotCurve;
class QwtSymbol;
class QwtPlotHistogram;
class QwtPlotMarker;
class QwtPlotTextLabel;
class QwtPlotShapeItem;
class QwtPlotLegendItem;
class QwtPlotGrid;
class QwtPlotMagnifier;
class QwtPlotPanner;
class QwtPlotSpectrogram;
class QwtMatrixRasterData;
class QwtScaleWidget;

// Line of a graph. Values outside the named ones are allowed (solid line).
enum lineStyle_t : int {
    lineStyleNone = 0,
    lineStyleSolid = 1,
    lineStyleDot = 2,
    lineStyleDash = 3,
    lineStyleDashDot = 4,
    lineStyleDashDotDot = 5,
    lineStyleSticks = 10
};

// Point symbol of a graph; 0 and unknown values draw no symbol.
enum scatterStyle_t : int {
    scatterStyleNone = 0,
    scatterStyleEllipse = 1,
    scatterStyleXCross = 2,
    scatterStyleCross = 3,
    scatterStyleCircle = 4,
    scatterStyleDisc = 5,
    scatterStyleRect = 6,
    scatterStyleDiamond = 7,
    scatterStyleStar = 8,
    scatterStyleTriangle = 9,
    scatterStyleUTriangle = 10,
    scatterStyleHexagon = 11,
    scatterStylePentagon = 12,
    scatterStyleStar1 = 13,
    scatterStyleStar2 = 14,
    scatterStyleVLine = 15
};

// Where a label sits relative to its anchor; 0 and unknown values: bottom.
enum itemTextAlignment_t : int {
    itemTextAlignBottom = 0,
    itemTextAlignTop = 1,
    itemTextAlignRight = 2,
    itemTextAlignLeft = 3,
    itemTextAlignBottomRight = 4,
    itemTextAlignBottomLeft = 5,
    itemTextAlignTopRight = 6,
    itemTextAlignTopLeft = 7,
    itemTextAlignCenterTop = 8,
    itemTextAlignCenterBottom = 9,
    itemTextAlignCenter = 10
};

// Marker line of an item text; unknown values: no line.
enum itemTextPositionStyle_t : int {
    itemTextHLine = 0,
    itemTextVLine = 1,
    itemTextCross = 2,
    itemTextNoLine = 3
};

// Spectrogram colour map presets 0..5; other values keep the base map.
enum predefinedColorMap_t : int {
    colorMapRainbow = 0,
    colorMapWhiteRainbowBlack = 1,
    colorMapWhiteBlack = 2,
    colorMapWhiteDarkBlue = 3,
    colorMapBlackDarkGreen = 4,
    colorMapBlackBlueRedWhite = 5
};

// Accepted by addSpectrogram and ignored: data is always resampled bilinearly.
enum resamplingMode_t : int {
    resamplingNearestNeighbour = 0,
    resamplingBilinear = 1
};

// 2 fixes an axis range; every other value scales automatically.
enum axisProperty_t : int {
    axisPropertyAuto = 1,
    axisPropertyFixed = 2
};

// Which axis a setting applies to.
enum axisType_t : int {
    axisTypeX = 0,
    axisTypeY = 1,
    axisTypeBoth = 4
};

// 1: a graph's legend entry shows its line; any other value its symbol.
enum legendStyle_t : int {
    legendStyleSymbol = 0,
    legendStyleLine = 1
};

struct spectroData_t {
    QVector<double> values;    // raster values, row after row
    int numberOfColumns = 0;   // values per row
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
};

struct plotAxes_t {
    double xMin = 0.0;
    double xMax = 0.0;
    double yMin = 0.0;
    double yMax = 0.0;
};

// Rubber-band zoomer whose tracker text shows the cursor position with one
// decimal on a translucent white background.
class MyZoomer : public QwtPlotZoomer
{
public:
    explicit MyZoomer(QWidget* canvas, bool doReplot = true);
    QwtText trackerTextF(const QPointF& pos) const override;
};

// Date-time scale draw of the bottom axis (axis values are ms since the epoch).
class DateScaleDraw : public QwtDateScaleDraw
{
public:
    explicit DateScaleDraw(Qt::TimeSpec timeSpec = Qt::LocalTime)
        : QwtDateScaleDraw(timeSpec) {}
};

// Linear RGB colour map with the spectrogram presets.
class ColorMap : public QwtLinearColorMap
{
public:
    explicit ColorMap(predefinedColorMap_t preset);
};

// Name -> position of the first item of that name in one list of items.
// A removal shifts the later positions in place (no rehash).
class plotNameIndex
{
public:
    int find(const QString& name) const { return index.value(name, -1); }
    void appended(const QString& name, int position)
    {
        if (!index.contains(name))
            index.insert(name, position);
    }
    // The first item of `name` was removed from `position`; `names` is the
    // list after the removal. Later items move down by one, and a further
    // item of the same name becomes the one found.
    void removed(const QString& name, int position, const QStringList& names)
    {
        for (auto it = index.begin(); it != index.end(); ++it)
            if (it.value() > position)
                --it.value();
        if (index.value(name, -1) == position) {
            index.remove(name);
            const int next = names.indexOf(name, position);
            if (next >= 0)
                index.insert(name, next);
        }
    }
    void rebuild(const QStringList& names)
    {
        index.clear();
        index.reserve(names.size());
        for (int i = 0; i < names.size(); ++i)
            if (!index.contains(names.at(i)))
                index.insert(names.at(i), i);
    }
    void clear() { index.clear(); }

private:
    QHash<QString, int> index;
};

// One step of a batch of graph and shape changes (applyUpdates); each does
// what the single request named beside it does.
// A graph step names its graph either by `graph`, a handle from
// graphHandle() (when >= 0; then `name` is not looked at), or by `name`. A
// caller that feeds thousands of graphs every cycle keeps their handles: no
// text is copied per point and no name is looked up. A shape goes by name.
struct plotUpdate_t {
    enum Kind : quint8 {
        ClearData,   // clearData(name)
        SetData,     // addData(name, xs, ys): the graph's points replaced
        AddPoint,    // addData(name, x, y, flag): flag = clear first
        SetShape,    // setShapeItem(name, xs, ys, flag): flag = visible
        SetVisible,  // setGraphVisible(name, flag)
        AddPoints    // addData(graphs[i] by handle, x, ys[i], false) for every i
    };
    Kind kind = ClearData;
    bool flag = false;
    int graph = -1;
    QString name;
    double x = 0.0;
    double y = 0.0;
    QVector<double> xs;
    QVector<double> ys;
    // AddPoints: graph handles, one per value of ys, all of whose points
    // take the same x (the curves of one object over its age). A caller may
    // keep the list and hand it on every cycle without copying it. Unknown
    // handles are passed over (the step counts as failed); with fewer
    // values than handles nothing is stored.
    QVector<int> graphs;
};
using plotUpdateList = QVector<plotUpdate_t>;

// The stored points of one graph and what appending a point to it reads,
// side by side for the thousands of graphs fed every cycle: an append
// touches this record and the ends of its two arrays, not the curve.
// `shown` and `holdsSamples` copy the curve's own flags; `samplesStale`:
// the points changed since the curve was last handed them.
struct graphStore_t {
    std::vector<double> x;
    std::vector<double> y;
    unsigned int limit = 20000u;  // the buffer rule's limit
    bool shown = true;
    bool holdsSamples = false;
    bool samplesStale = false;
};

// The record of one subplot. Lists described as parallel hold one entry per
// graph (or per item of their kind) at the same position.
struct subplot_t {
    QList<QwtPlotCurve*> curves;
    QList<QwtSymbol*> symbols;               // owned by their curves
    QList<QwtPlotHistogram*> histograms;
    std::vector<graphStore_t> stores;  // one per graph
    QList<QwtPlotMarker*> graphItemTexts;
    QList<QwtPlotMarker*> extraItemTexts;
    QStringList extraItemTextNames;
    QList<QwtText> extraItemTextLabels;
    QList<QwtPlotTextLabel*> textLabels;
    QStringList textLabelNames;
    QList<QwtText> textLabelTexts;
    QList<QwtPlotShapeItem*> shapeItems;
    QwtPlotLegendItem* legendItem = nullptr;
    QwtPlotGrid* grid = nullptr;
    MyZoomer* zoomer = nullptr;
    QwtPlotMagnifier* magnifier = nullptr;
    QwtPlotPanner* panner = nullptr;
    QwtPlotSpectrogram* spectrogram = nullptr;
    QwtMatrixRasterData* spectrogramData = nullptr;
    QStringList graphNames;
    QStringList shapeItemNames;
    QStringList histogramNames;
    bool xAxisSelected = false;
    bool yAxisSelected = false;
    bool zoomBothAxes = true;
    bool pickGraphPoints = false;
    bool measurementMode = false;
    quint8 measurementClicks = 0;
    double measureFirstX = 0.0;
    double measureFirstY = 0.0;
    double measureSecondX = 0.0;
    double measureSecondY = 0.0;

    // Lookup indexes, kept in step with the name lists above.
    plotNameIndex graphIndex;
    plotNameIndex shapeItemIndex;
    plotNameIndex histogramIndex;
    plotNameIndex extraItemTextIndex;
    plotNameIndex textLabelIndex;

    // Graph positions by the address of a name's characters, for names that
    // share their characters with the stored name (a caller that keeps the
    // QString it created a graph with): such a lookup costs no hashing of
    // text. An entry is used only while the stored name at its position
    // still shares those characters.
    QHash<const void*, int> sharedNameIndex;
    // Where the last such lookup found its graph (-1: none yet).
    int lastSharedGraph = -1;

    // Graph handles (graphHandle): the handle of the graph at each position
    // (parallel to `curves`), and the position of every handle ever given
    // out, -1 once its graph was deleted. Handles are never reused.
    QVector<int> graphHandles;
    QVector<int> handlePositions;

    // Something shown changed since the last replot; a replot of a subplot
    // that did not change leaves its canvas as it is.
    bool stale = true;
    // Curves whose stored data changed since their last replot (the
    // positions of the graphs whose store has samplesStale set, each once).
    QVector<int> staleCurves;
};

class plottingWidget : public QWidget
{
    Q_OBJECT

public:
    plottingWidget(int rows, int cols);
    ~plottingWidget() override;

    int subplotIndex(int row, int col) const;
    bool isValidSubplot(int row, int col) const;

    // Contents margins of the grid layout; no lock, no subplot address.
    void setBorderMargin(int left, int top, int right, int bottom);

    // Takes the mutex only for mouse presses, and lets it go before it calls
    // slots or emits signals.
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void signalMouseMove(double x, double y);
    void signalSendXyCoordinates(int row, int col, double x, double y);
    void signalSendXyPointsFromGraph(int row, int col, QVector<double> x, QVector<double> y,
                                     QVector<double> distance, QStringList graphName,
                                     double originPointX, double originPointY);

public slots:
    // ---- graphs ---------------------------------------------------------
    int addGraph(int row, int col, QString graphName = QString(), QColor color = QColor("black"),
                 lineStyle_t lStyle = lineStyle_t(1), double lineSize = 1.0,
                 scatterStyle_t sStyle = scatterStyle_t(0), double scatterSize = 6.0,
                 itemTextAlignment_t itemTextAlign = itemTextAlignment_t(5),
                 itemTextPositionStyle_t itemTextPos = itemTextPositionStyle_t(3),
                 QColor itemTextColor = QColor(Qt::black), uchar itemTextSize = 8,
                 bool legendEntry = false);
    void slotAddGraph(int row, int col, QString graphName, QColor color);
    void slotAddGraph(int row, int col, QString graphName, QColor color, lineStyle_t lStyle,
                      double lineSize);
    void slotAddGraph(int row, int col, QString graphName, QColor color, lineStyle_t lStyle,
                      double size, scatterStyle_t sStyle, double scatterSize);
    void slotAddGraph(int row, int col, QString graphName, QColor color, lineStyle_t lStyle,
                      double size, scatterStyle_t sStyle, double scatterSize,
                      itemTextAlignment_t itemTextAlign, itemTextPositionStyle_t itemTextPos,
                      QColor itemTextColor, uchar itemTextSize, bool legendEntry);
    // addGraph, then setScatterFullBrush, without holding the mutex between.
    int addScatter(int row, int col, QString graphName, QColor colorPen, QColor colorBrush,
                   scatterStyle_t style = scatterStyle_t(5), double size = 12.0,
                   bool fullBrush = true, bool legendEntry = false);
    int deleteGraph(int row, int col, QString graphName);
    int deleteGraph(int row, int col, int graphIndex);
    int getNumberOfGraphs(int row, int col, int* nrOfGraphs); // any thread

    // ---- data -----------------------------------------------------------
    // Any thread may call these directly, as they touch only stored data:
    // every addData but the speedText form, addDataPoints, clearData,
    // clearAllData, getGraphData, graphHandle, setMaxDataBufferSize.
    int addData(int row, int col, int graphIndex, double xValue, double yValue,
                bool clearDataFirst = true);
    int addData(int row, int col, QString graphName, double xValue, double yValue,
                bool clearDataFirst = true);
    int addData(int row, int col, QString graphName, double xValue, double yValue,
                QString speedText, bool clearDataFirst);
    int addData(int row, int col, QString graphName, QDateTime xValue, double yValues,
                bool clearDataFirst = true);
    int addData(int row, int col, QString graphName, QVector<double> xValues,
                QVector<double> yValues, bool clearDataFirst = true);
    // Appends point i (xValues[i], yValues[i]) to the graph named
    // graphNames[i], in list order and under the same buffer rule as the
    // single-point forms; a name may repeat to append several points to one
    // graph. One request carries what would otherwise be many queued calls.
    // -1 when the three lists differ in length (nothing is stored) or when a
    // name is unknown (the points of the known names are stored).
    int addDataPoints(int row, int col, QStringList graphNames, QVector<double> xValues,
                      QVector<double> yValues);
    // The steps in list order under one lock: one queued request per cycle
    // instead of one per graph. -1 when a name is unknown or a shape's
    // vectors do not fit (the other steps are applied).
    // Changes shapes and visibility too: GUI thread (queued) only.
    int applyUpdates(int row, int col, plotUpdateList updates);
    int clearData(int row, int col, QString graphName);
    int clearData(int row, int col, int graphNumber);
    int clearAllData(int row, int col);
    int getGraphData(int row, int col, QString graphName, QVector<double>* x, QVector<double>* y);
    // A handle of the graph for plotUpdate_t::graph (>= 0), or -1 when no
    // graph has that name. It stays with its graph while other graphs are
    // added or deleted; once the graph is deleted it addresses nothing (a
    // graph made again under the same name gets a new handle).
    int graphHandle(int row, int col, QString graphName);
    int setMaxDataBufferSize(int row, int col, QString graphName, uint dataBufferSize);
    // Hands new points only to shown curves whose data changed, and redraws a
    // subplot only when something shown changed (any non-data slot counts).
    // Hidden graphs' curves hold no data and are detached until shown.
    int replot(int row, int col);

    // ---- graph style, visibility, item text ------------------------------
    int changeGraphLineStyle(int row, int col, QString graphName, lineStyle_t style, double size);
    int changeGraphLineSize(int row, int col, QString graphName, double size);
    int changeGraphColor(int row, int col, QString graphName, QColor color);
    int getGraphColor(int row, int col, QString graphName, QColor* color);
    int changeScatterStyle(int row, int col, QString name, scatterStyle_t scatter);
    int changeScatterSize(int row, int col, QString name, int size);
    int setScatterFullBrush(int row, int col, QString graphName, QColor color);
    int setScatterStylePixmap(int row, int col, QString name, QPixmap pixmap);
    int setScatterStyle(int row, int col, QString name, QPainterPath path, QPointF pinPoint);
    int setGraphVisible(int row, int col, QString graphName, bool visible = true);
    int setLegendEntryVisible(int row, int col, QString graphName, bool visible = true);
    int setLegendSymbol(int row, int col, QString graphName,
                        legendStyle_t legend = legendStyle_t(0));
    int setGraphItemText(int row, int col, QString graphName, double xPos = 0, double yPos = 0,
                         QString text = QString(), bool visible = false);
    int setGraphItemTextVisible(int row, int col, QString graphName, bool visible = false);

    // ---- axes -------------------------------------------------------------
    int setXYAxisScale(int row, int col, axisProperty_t xProperty = axisProperty_t(1),
                       axisProperty_t yProperty = axisProperty_t(1), float xMin = 0,
                       float xMax = 0, float yMin = 0, float yMax = 0);
    int setXAxisScale(int row, int col, axisProperty_t property = axisProperty_t(1),
                      float xMin = 0, float xMax = 0);
    int setYAxisScale(int row, int col, axisProperty_t property = axisProperty_t(1),
                      float yMin = 0, float yMax = 0);
    int getAxes(int row, int col, plotAxes_t* axesRange); // no lock
    int setXLabel(int row, int col, bool visible = false, QString xLabelString = QString());
    int setYLabel(int row, int col, bool visible = false, QString yLabelString = QString());
    int setTitle(int row, int column, bool visible = false, QString titleString = QString(),
                 int textSize = 12);
    int getTitleOfSubplot(int row, int col, QString* title); // no lock
    int setXTickLabelSize(int row, int col, int size, bool setAxisLabelSizeToo = true);
    int setYTickLabelSize(int row, int col, int size, bool setAxisLabelSizeToo = true);
    int setAxisLabelSize(int row, int col, axisType_t axis, int size);
    int setAxisVisible(int row, int col, bool visible = false);
    int setXaxisVisible(int row, int col, bool visible = false);
    int setYaxisVisible(int row, int col, bool visible = false);
    int setGridAxis(int row, int col, bool visible = false);
    int setGridXaxis(int row, int col, bool visible = false);
    int setGridYaxis(int row, int col, bool visible = false);
    int setXAxisSelectable(int row, int col, bool selectable);
    int setYAxisSelectable(int row, int col, bool selectable);
    int setXYAxisSelectable(int row, int col, bool selectable);
    int setXAxisTimebase(int row, int col, QString timebaseFormat = QString("hh:mm:ss"));
    int setXAxisTimeBaseScale(int row, int col, QDateTime time, double rangeInSeconds);
    int setXAxisTimeBaseScale(int row, int col, double xmin, double xmax);

    // ---- zoom and pan -------------------------------------------------------
    int setDefaultZoomingRange(int row, int col);
    int setDefaultZoomingRange(int row, int col, float xMin, float xMax, float yMin, float yMax);
    int changeZoomingByMouse(int row, int col, bool active);
    int setZoomingOnRightMouseEnable(int row, int col, bool enable); // no lock
    int changePlotZoomingByWheel(int row, int col, axisType_t type, bool active);
    int changePlotMoving(int row, int col, axisType_t type, bool active);

    // ---- legend -------------------------------------------------------------
    int setLegendVisible(int row, int col, bool visible = true);
    int setLegendAlignment(int row, int col, Qt::Alignment align);
    int setLegendFont(int row, int col, QFont font);
    int setLegendBackgroundColor(int row, int col, QColor color);

    // ---- canvas, visibility, export ----------------------------------------
    int setBackgroundColor(int row, int col, QColor color);
    int setBackgroundColorGradient(int row, int col, QGradient color);
    int setBackgroundImage(int row, int col, QImage* image);
    int setBackroundTransparent(int row, int col);
    int setBoxLayout(int row, int col, int lineWidth);
    int setPlotVisible(int row, int col, bool hide = true); // no lock
    // Writes the subplot as a 300 mm x 300 mm document at 85 dpi in the
    // format named by the suffix (pdf, svg or an image format). The file is
    // replaced only when it was written completely; -1 when it was not.
    int savePlotAsImage(int row, int col, QString fileName);

    // ---- spectrograms and histograms ---------------------------------------
    int addSpectrogram(int row, int col, QString name = QString(),
                       predefinedColorMap_t cMap = predefinedColorMap_t(0),
                       resamplingMode_t myMode = resamplingMode_t(0));
    int setSpectrogram(int row, int col, QString name, spectroData_t spectroData);
    int addHistogram(int row, int col, QString graphName = QString(),
                     QColor color = QColor("black"), bool legendEntry = true);
    int addDataHist(int row, int col, QString graphName, QVector<double> minLimits,
                    QVector<double> maxLimits, QVector<double> yValue);

    // ---- shapes -------------------------------------------------------------
    int addShapeItem(int row, int col, QString name, QPen pen, QBrush brush, bool visible = true);
    int setShapeItem(int row, int col, QString name, QVector<double> x, QVector<double> y,
                     bool visible = true);
    int setShapeItemValues(int row, int col, QString name, QVector<double> x, QVector<double> y);
    int setShapeItemVisible(int row, int col, QString name, bool visible = true);
    int setShapeItemColor(int row, int col, QString name, QPen pen, QBrush brush, bool visible);
    int setShapeItemColor(int row, int col, QString name, QPen pen, QBrush brush);
    int deleteShapeItem(int row, int col, QString name);

    // ---- item texts ---------------------------------------------------------
    int addExtraItemText(int row, int col, QString name,
                         itemTextAlignment_t itemTextAlign = itemTextAlignment_t(5),
                         itemTextPositionStyle_t pos = itemTextPositionStyle_t(3),
                         QColor itemTextColor = QColor(Qt::black), uchar size = 8,
                         bool visible = false, QString text = QString(), double xPos = 0,
                         double yPos = 0);
    int setExtraItemTextVisible(int row, int col, QString name, bool visible = true);
    int setExtraItemText(int row, int col, QString name, double xPos = 0, double yPos = 0,
                         QString text = QString(), bool visible = true);
    int setExtraItemText(int row, int col, QString name, QString text);
    int setExtraItemTextPosition(int row, int col, QString name, double xPos = 0,
                                 double yPos = 0);
    int setExtraItemTextColor(int row, int col, QString name, QColor color);
    int setExtraItemTextBackground(int row, int col, QString name, QColor color);
    int deleteExtraItemText(int row, int col, QString name);
    int deleteExtraItemTextAll(int row, int col);
    int getExtraItemTextHandles(int row, int col, QList<QString>* pExtraItemTextHandles);

    // ---- text labels --------------------------------------------------------
    int addExtraTextLabel(int row, int col, QString name,
                          itemTextAlignment_t itemTextAlign = itemTextAlignment_t(5),
                          QColor itemTextColor = QColor(Qt::black), uchar size = 8,
                          bool visible = false, QString text = QString());
    int setExtraTextLabelVisible(int row, int col, QString name, bool visible = true);
    int setExtraTextLabel(int row, int col, QString name, QString text = QString(),
                          bool visible = true);
    int setExtraTextLabelColor(int row, int col, QString name, QColor itemColor);
    int setExtraTextLabelSize(int row, int col, QString name, int size);
    int setExtraTextLabelBackground(int row, int col, QString name, QColor color);
    int setExtraTextLabelBackground(int row, int col, QString name, QBrush brush);

    // ---- mouse interaction --------------------------------------------------
    int setXyGraphPointByMouseClickEnable(int row, int col, bool enable); // no lock
    int setXyCoordinatesByMouseClickEnable(int row, int col, bool enable); // no lock
    void getSelectedPoint(QPolygon polygon);
    void onSelected(QPointF point);

    // ---- accepted for compatibility; they change nothing (no lock) ----------
    int setTickLabelsXaxis(int row, int col, bool Visible = true);
    int setTickLabelsYaxis(int row, int col, bool Visible = true);
    int setTickStepXaxis(int row, int col, double step);
    int setTickStepYaxis(int row, int col, double step);
    int setTickStepXaxis2(int row, int col, double step);
    int setTickStepYaxis2(int row, int col, double step);
    int setAutoTickStepXaxis(int row, int col, bool autoTick = true);
    int setAutoTickStepYaxis(int row, int col, bool autoTick = true);
    int setAxisNumberPrecision(int row, int col, int precision);
    int setXAxisNumberFormat(int row, int col, int precision);
    int setYAxisNumberFormat(int row, int col, int precision);
    int setAxis2Visible(int row, int col, bool visible = false);
    int setXaxis2Visible(int row, int col, bool visible = false);
    int setYaxis2Visible(int row, int col, bool visible = false);
    int removeDataBefore(int row, int col, double key);

private:
    // Helpers; all expect the mutex held by the caller where they touch records.
    int findGraph(const subplot_t& rec, const QString& name) const;
    int findGraphShared(subplot_t& rec, const QString& name);
    int appendPoint(int index, int graph, double x, double y, bool clearDataFirst);
    void markDataChanged(subplot_t& rec, int graph);
    bool setGraphVisibleAt(subplot_t& rec, int graph, bool visible);
    void clearDataAt(subplot_t& rec, int graph);
    void setDataAt(subplot_t& rec, int graph, const QVector<double>& x, const QVector<double>& y);
    bool setShapeAt(subplot_t& rec, int shape, const QVector<double>& x, const QVector<double>& y,
                    bool visible);
    void removeGraphAt(subplot_t& rec, int k);
    void setAxisFixedOrAuto(QwtPlot* plot, int axis, int property, double lo, double hi);
    void updateBorderDistances(QwtPlot* plot);
    void highlightAxisTitle(QwtScaleWidget* widget, bool selected);
    int subplotOfCanvas(const QObject* canvas) const;
    int subplotOfAxisWidget(const QObject* widget, int* axis) const;
    void toggleMeasurementMode(int index);
    void measurementClick(int index, double x, double y);

    QGridLayout* gridLayout = nullptr;
    int rows = 0;
    int cols = 0;
    std::vector<subplot_t> records;
    QMutex mutex;
    QwtPlot** subplots = nullptr;
};

Q_DECLARE_METATYPE(lineStyle_t)
Q_DECLARE_METATYPE(scatterStyle_t)
Q_DECLARE_METATYPE(itemTextAlignment_t)
Q_DECLARE_METATYPE(itemTextPositionStyle_t)
Q_DECLARE_METATYPE(predefinedColorMap_t)
Q_DECLARE_METATYPE(resamplingMode_t)
Q_DECLARE_METATYPE(axisProperty_t)
Q_DECLARE_METATYPE(axisType_t)
Q_DECLARE_METATYPE(legendStyle_t)
Q_DECLARE_METATYPE(spectroData_t)
Q_DECLARE_METATYPE(plotAxes_t)
Q_DECLARE_METATYPE(QList<QwtLegendData>)
Q_DECLARE_METATYPE(plotUpdateList)
