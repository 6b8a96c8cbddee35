#pragma once
// The bird's-eye site plan: the whole configuration of a site (background,
// scale, reference line, two sensors with their zones, lineals, labels) and
// the live drawing of targets, objects and tracks over it, composed from
// eight layer pixmaps, each repainted only when its content changes.
// Thread contract: GUI thread only. Other threads reach the slots queued
// (object, track and x/y lists by value). The wizard, project files and main
// window read and write the public records in place, in the GUI thread,
// keeping the invariants of swtypes.h; the slots range-check every index.

#include <algorithm>

#include <QColor>
#include <QHash>
#include <QRect>
#include <QStaticText>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QPolygonF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "heatmapgenerator.h"
#include "swtypes.h"

class LegendStrip;
class QPainter;
class QMouseEvent;
class QWheelEvent;
class QEvent;

namespace Ui {
class swplot;
}

// One target as the target layer last drew it (metres in the data sensor's
// frame).
struct sw_drawn_target_t {
    double x;
    double y;
    QColor textColour;
    QColor fillColour;
    double size;
    float level;
    float speed;
};

class swplot : public QWidget
{
    Q_OBJECT

public:
    swplot(QWidget *parent, int productCode, int brandingVariant);
    ~swplot() override;

    bool eventFilter(QObject *watched, QEvent *event) override;

    // ---- frame and layers -------------------------------------------------
    // Rebuilds the underlay when one of its layers changed and has the
    // label repaint where the frame differs from the one on show.
    void composeLayers();
    // Paints the frame's pixels inside `region` (frame coordinates): the
    // label's paint, straight into the window.
    void paintComposition(QPainter &p, const QRegion &region) const;
    // The whole frame as the label paints it (tests, tools).
    QImage composedFrame() const;
    // When on, the live lists (targets, objects, tracks) draw their layers at
    // once but compose the shown frame once per event-loop turn: one
    // acquisition cycle delivers its lists as separate queued calls. Until
    // the turn ends, the screen may lag the layers. Off (the default), every
    // slot composes before it returns.
    void setCoalesceLiveFrames(bool on);
    bool coalesceLiveFrames() const { return coalesceLive; }
    void drawBackgroundLayer(bool rebuild);
    void drawSensorLayer();
    void drawReferenceLengthLayer();
    // A frame without targets: redraws the layer from the history alone.
    static const VMR6400_TargetList_t &noTargetList();
    void drawTargetLayer(const VMR6400_TargetList_t *targetList, QList<tt_target_list_xy_t> *xyTargets,
                         bool xyMode);
    void drawObjectLayer(QList<VMR6400_ObjectList_t> lists);
    void drawEventZoneLayer();
    void drawIgnoreZoneLayer();
    void drawLabelLayer(int8_t highlight);
    // Until this is called, every resize of the view places sensor 1 for
    // the view's new size: start-up resizes come in no fixed number or
    // order. The wizard, a background image, a project, the wheel zoom and
    // a press on the plan call it, so that a placed site stays put.
    void clearEventFilter();
    // Forgets the live data shown (targets, objects, their histories) and
    // shows the plan without them; the object tables get empty lists.
    void clearLiveData();
    int countLineals() const;
    // Moves all site content by (dx, dy) image pixels.
    void shiftSite(float dx, float dy);
    // The same on records held elsewhere (a copy of the site): the arrays
    // have the plan's sizes; sensors and zones from `sensorCount` on stay.
    static void shiftSiteRecords(float dx, float dy, float &backgroundX, float &backgroundY, float *reference,
                                 int sensorCount, sw_sensor_t *sensorRecords, sw_lineal_t *linealRecords,
                                 sw_label_t *labelRecords);

    // ---- the site in view ---------------------------------------------------
    // Positions are kept in image pixels and shown at `zoom`, so a site laid
    // out on a larger screen may lie outside a smaller plan. This moves the
    // view (and zooms out, only when the site cannot fit at the zoom it has)
    // so that the placed sensors and the zones stand in the visible part of
    // the plan, beside `covered` (a window over the plan, global
    // coordinates) where that leaves room. It does nothing when they are in
    // view already or there is none; a plan not shown yet does it when it is
    // shown. True when the view moved.
    bool bringSiteIntoView(const QRect &covered = QRect());
    // What the plan's own moves of the view changed since the site was
    // loaded: the records are shown shifted by viewShift() image pixels, and
    // storedZoom() is the zoom the site holds. A copy of the site for a file
    // takes both back out, so that a file written after a load holds what it
    // was loaded with. The operator's own panning moves the site as it
    // always did; his wheel zoom is the site's zoom from then on.
    QPointF viewShift() const { return viewShiftTotal; }
    float storedZoom() const { return zoomMovedForView ? zoomAsStored : zoom; }
    // The records now hold a site as stored (a load): no view move is left.
    void forgetViewMoves();
    // The part of the plan in view (drawing-surface pixels), less the largest
    // part `covered` (global coordinates) hides; empty when the plan is not
    // shown.
    QRect visiblePlanBeside(const QRect &covered) const;
    // Sets the zoom factor (widget pixels per image pixel). A factor that is
    // not a finite number above 0 is refused and the zoom kept: every
    // conversion between screen and site divides by it. True when taken.
    bool setZoom(float factor);

    // ---- scale and transform ----------------------------------------------
    // Takes the scale the reference line and length give; a result that is
    // no number above 0 (a line longer than a float holds) is refused,
    // keeping the scale, and answered false.
    bool updateMeterPerPixel();
    // Whether slotSetMeterPerPixel can take `value` with the background's
    // left edge at x = `cornerX`: a number above 0 whose 10 m reference
    // line ends at a finite pixel (a project holding the end as "inf"
    // could not be opened again).
    static bool meterPerPixelFits(float value, float cornerX);
    static int rotatePoint(float *point, float angle);
    static int rotatePolygon(float angle, QPolygonF &polygon);
    // Image pixels to the metre frame of sensor s, and back (no zoom).
    sw_point_t pixelToMetres(int s, float px, float py) const;
    sw_point_t metresToPixel(int s, float mx, float my) const;

    // ---- zones (also used by the mouse editing) --------------------------
    void removeEventZoneVertex(uint8_t sensorNumber, uint8_t zoneIndex, uint8_t vertexIndex);
    void removeIgnoreZoneVertex(uint8_t sensorNumber, uint8_t zoneIndex, uint8_t vertexIndex);
    // A copy lies 5 m right of and below its zone; at a scale where that
    // leaves the positions a float holds, it is refused with a box.
    void copyEventZone(uint8_t sensorNumber, uint8_t zoneIndex);
    void copyIgnoreZone(uint8_t sensorNumber, uint8_t zoneIndex);

    // The heat map of sensor s over the object layer (part of drawObjectLayer).
    void drawHeatMapOverlay(QPainter &p, int s);

    // ---- lane adjustment --------------------------------------------------
    static int pointInPolygon(float px, float py, const sw_point_t *points, int n);
    void adjustToLane(tt_ext_track_list_t &object, int sensor);

    // ---- data layer scales ------------------------------------------------
    void targetStyle(float level, float speed, QPainter *painter, double *size, int *moving) const;

    // ---- hit tests --------------------------------------------------------
    static bool pointNearSegment(float x1, float y1, float x2, float y2, float px, float py,
                                 double tolerance);
    bool pointInZone(float px, float py, const sw_point_t *points, int count) const;

    // ---- helpers ----------------------------------------------------------
    int firstFreeEventZone(int sensor) const;
    int firstFreeIgnoreZone(int sensor) const;
    int firstFreeLabel() const;
    static bool valueInSpan(float v, float a, float b);
    QColor nextHueColour();
    static QColor zoneTypeColour(int16_t type, bool transparent);
    static float crossProduct(QPointF a, QPointF b, QPointF c);

    // The texts the label and reference layers show for a lineal's length
    // and the reference length, in the display unit.
    QString linealLengthText(int index) const;
    QString referenceLengthText() const;

    // The label the frame is shown on (tests and the outer window).
    QWidget *drawingSurface() const;
    // The strip below the drawing surface with the object legend and, while
    // zones are edited, the mouse help: outside the surface, it hides
    // nothing the plan draws.
    LegendStrip *legendStrip() const { return legendBar; }
    // The size every layer is painted at (capped at 2555 x 1435).
    QSize layerSize() const;
    QSize frameSize() const;

signals:
    void signalUpdateBackgroundRotationValue(float32_it angle);
    void signalUpdateRadarAzimuthAngle(float32_it angle);
    void signalSendTextlabelSettings(sw_label_t TextLabel, uint8_it LabelIndex);
    void signalSendEventZoneSettings(sw_eventzones_t EventZone, uint8_it EventZoneIndex);
    void signalSendIgnoreZoneSettings(sw_ignorezones_t IgnoreZone, uint8_it IgnoreZoneIndex);
    void signalSetDataGrid(uint8_it sensorNumber, const VMR6400_ObjectList_t &list, const QList<QColor> &colors);
    void signalSetIgnoreZone(tt_ignore_zone_t *, uint16_it);
    void signalGetIgnoreZone(tt_ignore_zone_t *);
    void signalIgnoreZoneChangeFlag();
    void signalSetEventZone(tt_event_zone_t *, uint16_it);
    void signalSetUnitTypes(tt_UnitType_t distanceUnit, tt_UnitType_t velocityUnit);
    void signalGetEventZone(tt_event_zone_t *);
    void signalDataMessageReceived(uint8_it sensorNumber, QString DataMessage);
    void signalSetInstallationHeight(float32_it installationHeight);
    void signalSetMaxStopTime(uint16_it maxtime);
    void signalSetHighwayMode(uint8_it enable);
    void signalSetSimulationMode(uint8_it enable);
    void signalSetElevationAngle(float32_it angle);
    void signalAddNewIgnoreZone(bool ComboBoxOnly, QString ComboBoxName, uint8_it ZoneIndex);
    void signalAddNewEventZone(bool ComboBoxOnly, QString ComboBoxName, uint8_it ZoneIndex);
    void signalNewTrackColor(QColor, uint32_it);
    void signalRemoveTrackColor(uint32_it);
    void signalSetReadyForNextFrameFlag(bool state);

private slots:
    void slotMouseDoubleClick(QMouseEvent *event);
    void slotMousePressed(QMouseEvent *event);
    void slotMouseMove(QMouseEvent *event);
    void slotMouseRelease(QMouseEvent *event);
    void slotMouseWheel(QWheelEvent *event);

public:
    // Reads the picture at `Path` (behind a progress prompt with Cancel) and
    // makes it the background, centred on sensor 1; an empty path shows the
    // background the plan holds. A file that is missing or no picture this
    // program reads keeps the background shown and tells the operator why;
    // with `problem`, the operator is not told here: *problem gets the why
    // (the end of a sentence, "the file is empty."; empty after Cancel). True
    // when the picture was taken (or the empty path shown).
    bool setBackgroundImageFile(const QString &Path, QString *problem = nullptr);

public slots:
    // setBackgroundImageFile without its result.
    void slotSetBackgroundImage(QString Path);
    void slotSetEditMode(uint8_it sensorNumber, edit_mode_t Mode);
    void slotAddTextlabel(QString LabelName);
    void slotAddEventZone(uint8_it sensorNumber, QString ZoneName);
    void slotAddIgnoreZone(uint8_it sensorNumber, QString ZoneName);
    void slotGetTextLabelSettings(uint8_it TextLabelIndex);
    void slotGetEventZoneSettings(uint8_it sensorNumber, uint8_it EventZoneIndex);
    void slotGetIgnoreZoneSettings(uint8_it sensorNumber, uint8_it IgnoreZoneIndex);
    void slotRemoveTextLabel(uint8_it TextLabelIndex);
    void slotRemoveEventZone(uint8_it sensorNumber, uint8_it EventZoneIndex);
    void slotRemoveIgnoreZone(uint8_it sensorNumber, uint8_it IgnoreZoneIndex);
    void slotRemoveEventZoneSubPoint(uint8_it sensorNumber, uint8_it SubPointIndex, uint8_it ZoneIndex);
    void slotRemoveIgnoreZoneSubPoint(uint8_it sensorNumber, uint8_it SubPointIndex, uint8_it ZoneIndex);
    void slotPlotTrackData(QList<tt_ext_track_list_t> TrackList);
    void slotPlotTargetListXy(QList<tt_target_list_xy_t> Targetdata);
    void slotObjectList(QList<VMR6400_ObjectList_t> objectlist);
    void slotAdjustTrackToLane(bool enable);
    void slotHideSensorBeam(bool enable);
    void slotHideStaticTargets(bool enable);
    void slotHideMovingTargets(bool enable);
    void slotHideTracks(bool enable);
    void slotHideTargets(bool enable);
    void slotHideTargetsXY(bool enable);
    void slotHideClass(bool enable);
    void slotShowObjectID(bool enable);
    void slotShowVertexPoints(bool enable);
    void slotHideBackgroundImage(bool enable);
    void slotFpsCounter();
    // Reads the frame during the call only (keeping what it draws in
    // targetHistory); the sender keeps it unchanged until the slot returns.
    void slotPlotTargetData(const VMR6400_TargetList_t *targetListAdv);
    void slotChangePointSize(double size);
    void slotChangeTrackSize(double size);
    void slotDistanceYMin(double min);
    void slotDistanceYMax(double max);
    void slotDistanceXMin(double min);
    void slotDistanceXMax(double max);
    void slotDefineStaticMin(double min);
    void slotDefineStaticMax(double max);
    void slotSendIgnoreZonesToTracker();
    void slotSetEnableScreenshots(bool enable, QString path);
    void slotSendEventZonesToTracker();
    void slotSendInstallationHeightToTracker(float32_it height);
    void slotSendMaxStopTimeToTracker(uint16_it maxtime);
    void slotSendHighwayModeToTracker(uint8_it enable);
    void slotSendSimulationModeToTracker(uint8_it enable);
    void slotSendElevationAngleToTracker(float32_it angle);
    void slotAddLineal();
    void slotRemoveLineal(uint8_it index);
    // The map capture's scale and a 10 m reference line at the background's
    // corner; a scale that does not fit (meterPerPixelFits) changes nothing
    // and is answered false.
    bool slotSetMeterPerPixel(float32_it value);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

public:
    // ---- records and state, read and written in place by the wizard, the
    // project files and the main window (GUI thread) ------------------------
    Ui::swplot *ui = nullptr;
    QPixmap *logoPixmap = nullptr;
    QPixmap *backgroundLayer = nullptr;
    QPixmap *sensorLayer = nullptr;
    QPixmap *eventZoneLayer = nullptr;
    QPixmap *ignoreZoneLayer = nullptr;
    QPixmap *objectLayer = nullptr;
    QPixmap *targetLayer = nullptr;
    QPixmap *referenceLayer = nullptr;
    QPixmap *labelLayer = nullptr;
    QPixmap *backgroundSource = nullptr;
    // The background's PNG bytes as they were read (project file, picked
    // file), so saving needs no encoder: valid only while
    // backgroundSource->cacheKey() equals backgroundPngKey (any new picture
    // changes the key). A cache: a save of a new picture fills it.
    mutable QByteArray backgroundPng;
    mutable qint64 backgroundPngKey = 0;
    QPixmap *backgroundImage = nullptr;
    heatMapGenerator *heatMaps[SW_MAX_SENSORS] = {nullptr, nullptr};
    float backgroundPosX = 0.0f;
    float backgroundPosY = 0.0f;
    float backgroundRotation = 0.0f;
    float backgroundScale = 100.0f;
    float zoom = 1.0f;
    sw_point_t backgroundRotationHandle = {SW_UNSET, SW_UNSET};
    int32_t editMode = EDIT_MODE_NONE;
    uint8_t selectedSensor = 0;
    float referenceLine[4] = {SW_UNSET, SW_UNSET, SW_UNSET, SW_UNSET};
    float lastMousePos[2] = {0.0f, 0.0f};
    float mousePos[2] = {0.0f, 0.0f};
    sw_sensor_t sensors[SW_MAX_SENSORS];
    uint8_t nrOfSensors = 1;
    float meterPerPixel = 0.25f;
    float referenceLength = 10.0f;
    int32_t selectedItem = -1;
    int32_t selectedSubItem = -1;
    int32_t vertexDrag = -1;
    int32_t etaDrag = -1;
    // Where in the sensor symbol it was taken (image pixels from its
    // centre), so that a drag moves it without a jump.
    sw_point_t sensorGrab = {0.0f, 0.0f};
    uint8_t showReference = 0;
    uint8_t showRadar = 1;
    uint8_t adjustTrackToLane = 0;
    uint8_t hideSensorBeam = 0;
    uint8_t hideStaticTargets = 0;
    uint8_t hideMovingTargets = 0;
    uint8_t hideTargets = 1;
    uint8_t hideTargetsXY = 1;
    uint8_t hideTracks = 0;
    uint8_t hideClass = 0;
    uint8_t showObjectID = 0;
    uint8_t showVertexPoints = 0;
    uint8_t hideBackgroundImage = 0;
    uint8_t heatMapObjects = 0;
    uint8_t heatMapTargets = 0;
    uint8_t heatMapInObjectLayer = 0;
    uint8_t screenshotsEnabled = 0;
    QString screenshotPath;
    double pointSize = 1.0;
    double trackSize = 3.0;
    double distanceYMin = 0.0;
    double distanceYMax = 360.0;
    double distanceXMin = -360.0;
    double distanceXMax = 360.0;
    double staticMin = 0.0;
    double staticMax = 0.01;
    int32_t velocityUnit = 1;
    int32_t distanceUnit = 0;
    int32_t productCode = 0;
    QVector<tt_ext_track_list_t> objectHistory[SW_MAX_SENSORS];
    QVector<sw_drawn_target_t> targetHistory;
    sw_lineal_t lineals[SW_MAX_LINEALS];
    sw_label_t labels[SW_MAX_LABELS];
    QList<VMR6400_ObjectList_t> objectLists;
    uint8_t dataSensor = 0;
    int32_t playbackFrameCounter = 0;
    uint8_t redrawObjects = 0;
    uint8_t redrawTargets = 0;
    uint32_t fpsFrameCount = 0;
    QList<double> targetSizeByLevel;
    QStringList coloursPositiveVelocity;
    QStringList coloursNegativeVelocity;
    QPainter *targetPainter = nullptr;
    uint8_t objectListCounter = 0;
    uint8_t resizeCount = 0;
    bool followsView = true;
    int32_t brandingVariant = 0;

    // A window that may lie over the plan (the configuration wizard): new
    // zones and labels are placed in the part of the plan it leaves in view.
    // GUI thread only, as the rest of the plan.
    // The legend strip keeps its entries beside it.
    void setCoveringWindow(QWidget *window);
    // Top-left corner, in layer pixels, for a new item of `size` pixels: in
    // the largest part of the plan's visible area that no covering window
    // hides; `usual` (the zones' usual corner when not given) where an item
    // there stays in that part.
    QPointF newItemOrigin(int size) const;
    QPointF newItemOrigin(int size, const QPointF &usual) const;

private:
    // Tells that a zone copy 5 m away would lie at no position.
    void refuseZoneCopy();
    QPointer<QWidget> coveringWindow;
    QPointF viewShiftTotal;
    float zoomAsStored = 1.0f;
    bool zoomMovedForView = false;
    bool viewFitPending = false;
    QRect pendingCover;
    // The placed sensors and the zones in use, in image pixels; empty when
    // there is none.
    QRectF siteExtent() const;
    bool coalesceLive = false;
    bool composePending = false;
    // composeLayers() now, or at the end of this event-loop turn when live
    // frames are coalesced.
    void composeLiveFrame();
    // Makes *layer a transparent pixmap of the layer size, reusing it when
    // the size is unchanged.
    void prepareLayer(QPixmap *&layer);
    void redrawAllLayers();
    void redrawGeometryLayers();
    void redrawSensorSet();
    void redrawObjectsFromHistory();
    void redrawTargetsFromHistory();
    bool sensorPlaced(int s) const;
    QPointF metresToScreen(int s, double x, double y) const;
    void drawOneObject(QPainter &p, int s, const tt_ext_track_list_t &o, QList<QColor> &tableColours);
    QString zoneText(int s, const tt_ext_track_list_t &o) const;
    QRect drawMarkerSprite(QPainter &p, const QRect &rect, const QColor &colour);
    QRect drawTextSprite(QPainter &p, const QPoint &baseline, const QString &text);
    void noteObjectRect(const QRect &r) { objectRects.append(r); }
    QVector<QRect> objectRects;     // what the running object-layer pass drew
    void zonePressed(QMouseEvent *event, int x, int y, bool eventZones);
    void zoneDragged(Qt::MouseButtons buttons, int mx, int my, bool eventZones);
    void doubleClickZone(int cx, int cy, bool eventZones);
    void addEventZone(int s, const QString &name, bool emitSettings);
    void addIgnoreZone(int s, const QString &name, bool emitSettings);
    void zoomNotch(int direction, int px, int py);

    // Composition: the five layers below the live data are stacked into one
    // underlay, rebuilt only when one of them (or a flag that hides one)
    // changed; the live layers are blended only where they hold content.
    quint64 staticLayerGeneration = 0;
    // What the underlay was stacked from: compared on every frame.
    struct UnderlayKey {
        quint64 generation = 0;
        QSize size;
        bool hideBackground = false;
        bool showRadar = false;
        const QPixmap *layers[5] = {};
        bool operator==(const UnderlayKey &o) const
        {
            return generation == o.generation && size == o.size && hideBackground == o.hideBackground
                && showRadar == o.showRadar && std::equal(layers, layers + 5, o.layers);
        }
        bool operator!=(const UnderlayKey &o) const { return !(*this == o); }
    };
    UnderlayKey underlayKey;
    QPixmap *underlay = nullptr;
    QRect targetContent;        // what the target layer holds, in layer pixels
    // The same, as the span of columns [first, second] of each band of
    // kTargetBand rows (first > second: nothing in that band).
    static constexpr int kTargetBand = 16;
    QVector<QPair<int, int>> targetSpans;
    QVector<QPair<int, int>> objectSpans;     // the object layer, alike
    QRect targetBandRect(int band, int left, int right) const;
    // The same spans as few rectangles: a band joins the rectangle above it
    // while widening that to the band's columns adds fewer pixels than
    // kBandMergeSlack (a drawing call and a screen update of their own cost
    // more). Every band's span lies inside one of the rectangles.
    static constexpr int kBandMergeSlack = 2048;
    QVector<QRect> bandRects(const QVector<QPair<int, int>> &spans) const;
    // Counts repaints of the layers above the underlay (objects, reference)
    // that are not followed band by band: a whole redraw of the object layer,
    // or of the reference line.
    quint64 liveLayerGeneration = 0;
    // What the frame on show was composed from, so that when only the
    // targets and the live objects moved, only the bands that differ from
    // it are repainted on screen.
    struct FrameState {
        bool valid = false;
        UnderlayKey underlayKey;
        quint64 liveGeneration = 0;
        uint8_t showReference = 0;
        QVector<QPair<int, int>> spans;
        QVector<QPair<int, int>> objectSpans;
    } frameState;
    QSize composedSize;  // of the frame on show
    // True while a new object list is drawn: the object layer is cleared
    // where it held objects (not wholly), and the event zones are drawn again
    // only when their occupancy changed.
    bool liveObjectPass = false;
    QRect objectContent;        // what the object layer holds
    LegendStrip *legendBar = nullptr;
    bool legendRefitPending = false;
    // Shows the mouse help beside the legend while zones are edited.
    void updateMouseHelp();
    // Tells the legend strip where the covering window lies.
    void updateLegendCover();
    struct TextSprite {
        QImage image;
        QPoint offset;      // of the image's top-left from where it is placed
    };
    // Painted dots by size and colour, and level texts by what they print and
    // their colour; at most kSpriteCacheLimit of each (see drawTargetLayer).
    static constexpr int kSpriteCacheLimit = 4096;
    QHash<quint64, TextSprite> dotSprites;
    QHash<QPair<QString, QRgb>, TextSprite> levelSprites;
    QHash<quint64, QImage> markerSprites;
    QHash<QString, TextSprite> textSprites;
    int levelTextPixelSize = -1;

    int wheelAccumulator = 0;
    double hueAccumulator = 0.0;
    // The heat-map overlay is drawn into an image per sensor and redrawn only
    // when the grid or the view geometry changed.
    struct HeatCache {
        QImage image;
        // The faint outline of the drawn cells, in cell units, one list of
        // merged runs per grid line (rows + 1 horizontal, cols + 1 vertical
        // lines): an edge is drawn when a cell on either side of it is.
        QVector<QVector<QLineF>> rowLines, colLines;
        quint64 revision = ~quint64(0);
        const heatMapGenerator *generator = nullptr;
        QByteArray geometryKey;
    } heatCache[SW_MAX_SENSORS];
};

// The metre frame of the beam outlines: 11 outlines (elevation 0..10 degrees)
// of 123 points each.
const float *swBeamOutlineX(int elevation);
const float *swBeamOutlineY(int elevation);
