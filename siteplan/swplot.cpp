// The frame of the site plan: construction, layers and their composition,
// resize handling, wheel zoom, moving the site, view options, settings
// getters and small helpers.

#include "swplot.h"
#include "legendstrip.h"
#include "siteplanlog.h"
#include "ui_swplot.h"

#include <QDebug>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QWheelEvent>

#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Gives a sensor record its starting state. An unplaced sensor is marked by SW_UNSET in its
// coordinates, which isSet() looks for.
void initSensor(sw_sensor_t &s, bool present)
{
    // The wipe has to come first, since the fields below need values other than zero. It also
    // clears the enable mark of every zone in the record.
    std::memset(&s, 0, sizeof(s));
    s.present = present ? 1 : 0;
    s.positionX = SW_UNSET;
    s.positionY = SW_UNSET;
    s.rotationHandle = {SW_UNSET, SW_UNSET};
    s.installationHeight = 1.0f;
    s.maxStopTime = 300;
    s.frequencyChannel = 1;
}

// Compares for exact equality, so it recognises only a marker that was never altered. Code that
// moves coordinates must test before adding an offset, or an unset position would turn into a
// placed one.
bool isSet(float v) { return v != SW_UNSET; }

} // namespace

swplot::swplot(QWidget *parent, int productCode_, int brandingVariant_)
    : QWidget(parent)
{
    ui = new Ui::swplot;
    ui->setupUi(this);

    // Queued slot calls copy their arguments through Qt's meta-type system, so these types are
    // registered under the names that the slot signatures use.
    qRegisterMetaType<sw_eventzones_t>("sw_eventzones_t");
    qRegisterMetaType<sw_ignorezones_t>("sw_ignorezones_t");
    qRegisterMetaType<sw_label_t>("sw_label_t");
    qRegisterMetaType<edit_mode_t>("edit_mode_t");
    qRegisterMetaType<uint8_it>("uint8_it");
    qRegisterMetaType<uint16_it>("uint16_it");
    qRegisterMetaType<uint32_it>("uint32_it");
    qRegisterMetaType<float32_it>("float32_it");
    qRegisterMetaType<VMR6400_ObjectList_t>("VMR6400_ObjectList_t");
    qRegisterMetaType<QList<VMR6400_ObjectList_t>>("QList<VMR6400_ObjectList_t>");
    qRegisterMetaType<QList<tt_ext_track_list_t>>("QList<tt_ext_track_list_t>");
    qRegisterMetaType<QList<tt_target_list_xy_t>>("QList<tt_target_list_xy_t>");
    qRegisterMetaType<QList<QColor>>("QList<QColor>");
    qRegisterMetaType<tt_UnitType_t>("tt_UnitType_t");

    productCode = productCode_;
    brandingVariant = brandingVariant_;
    initSensor(sensors[0], true);
    initSensor(sensors[1], false);
    for (sw_lineal_t &l : lineals) {
        std::memset(&l, 0, sizeof(l));
        l.point0X = l.point0Y = l.point1X = l.point1Y = SW_UNSET;
    }
    for (sw_label_t &l : labels) {
        std::memset(&l, 0, sizeof(l));
        l.positionX = l.positionY = SW_UNSET;
    }
    // Two zeroed lists are stored from the start, so a redraw from history has entries to read
    // before any live list has arrived.
    VMR6400_ObjectList_t empty;
    std::memset(&empty, 0, sizeof(empty));
    objectLists << empty << empty;
    targetSizeByLevel = {28, 29, 30, 31, 34, 38, 42, 44, 46, 48, 49, 50, 51, 52, 53, 54};
    coloursPositiveVelocity = QStringList{QStringLiteral("#6A0000"), QStringLiteral("#9D0000"),
                               QStringLiteral("#BF0000"), QStringLiteral("#EF2500"),
                               QStringLiteral("#FF4010"), QStringLiteral("#FF5020"),
                               QStringLiteral("#FF6030")};
    coloursNegativeVelocity = QStringList{QStringLiteral("#144600"), QStringLiteral("#147200"),
                               QStringLiteral("#14A000"), QStringLiteral("#42D600"),
                               QStringLiteral("#67EF30"), QStringLiteral("#80EF40"),
                               QStringLiteral("#A0EF60")};

    ui->label_2->hide();
    ui->label_3->hide();
    ui->labelEditMode->hide();
    // Below the scroll area, across its width, above the edit mode: the
    // legend takes a strip of its own instead of a corner of the plan. The
    // mouse help it adds while zones are edited takes room from the plan's
    // lower edge, so the plan does not move under the mouse.
    legendBar = new LegendStrip(this);
    // The strip's resize events reach eventFilter(), which refits the plan above it.
    legendBar->installEventFilter(this);
    ui->gridLayout->removeWidget(ui->labelEditMode);
    ui->gridLayout->addWidget(legendBar, 4, 0, 1, 2);
    ui->gridLayout->addWidget(ui->labelEditMode, 5, 0, 1, 2);

    backgroundSource = new QPixmap;
    backgroundImage = new QPixmap;

    // The label calls back into this object to paint. paintComposition() returns at once until
    // composeLayers() has built the first underlay.
    ui->label->setFramePainter([this](QPainter &p, const QRegion &region) { paintComposition(p, region); });
    connect(ui->label, &labelclass::signalMouseMove, this, &swplot::slotMouseMove);
    connect(ui->label, &labelclass::signalMousePressed, this, &swplot::slotMousePressed);
    connect(ui->label, &labelclass::signalMouseDoubleClick, this, &swplot::slotMouseDoubleClick);
    connect(ui->label, &labelclass::signalMouseWheel, this, &swplot::slotMouseWheel);
    connect(ui->label, &labelclass::signalMouseRelease, this, &swplot::slotMouseRelease);

    if (brandingVariant == 1)
        logoPixmap = new QPixmap(QStringLiteral(":/icons/Zal_LogoBox.png"));

    // This is the filter that clearEventFilter() takes away again; the one on the legend strip
    // stays.
    ui->scrollArea->installEventFilter(this);
}

swplot::~swplot()
{
    // A painter must not outlive the device it paints on, so it is ended and deleted before the
    // layer pixmaps.
    if (targetPainter && targetPainter->isActive())
        targetPainter->end();
    delete targetPainter;
    delete underlay;
    delete backgroundLayer;
    delete sensorLayer;
    delete eventZoneLayer;
    delete ignoreZoneLayer;
    delete objectLayer;
    delete targetLayer;
    delete referenceLayer;
    delete labelLayer;
    delete logoPixmap;
    delete backgroundSource;
    delete backgroundImage;
    delete heatMaps[0];
    delete heatMaps[1];
    // Frees only the struct of pointers. The widgets themselves are children of this one and are
    // deleted by the QWidget destructor.
    delete ui;
}

QWidget *swplot::drawingSurface() const
{
    return ui->label;
}

// Leaves 5 pixels off the scroll area's width and height, but never goes below 1, so a pixmap can
// be made of the result. An area of 805 x 3 gives 800 x 1.
QSize swplot::frameSize() const
{
    const int w = ui->scrollArea->width() - 5;
    const int h = ui->scrollArea->height() - 5;
    return QSize(qMax(1, w), qMax(1, h));
}

// Caps each side on its own: a frame of 3000 x 1000 gives layers of 2555 x 1000, and the columns
// beyond them show only the grey of the underlay.
QSize swplot::layerSize() const
{
    const QSize f = frameSize();
    return QSize(qMin(f.width(), 2555), qMin(f.height(), 1435));
}

// Recognises the layer by the address of the pointer passed in. Callers must therefore pass the
// member itself; with a local copy of the pointer, no generation would be counted up and the frame
// would keep stale content.
void swplot::prepareLayer(QPixmap *&layer)
{
    const QSize size = layerSize();
    if (!layer || layer->size() != size) {
        delete layer;
        layer = new QPixmap(size);
    }
    // A new QPixmap has undefined content and a reused one still holds the last drawing; the fill
    // clears both.
    layer->fill(Qt::transparent);
    // A reused pixmap keeps its address, so the pointers in UnderlayKey do not show that it was
    // repainted. The generation does, and makes composeLayers() stack the underlay again.
    if (&layer == &backgroundLayer || &layer == &ignoreZoneLayer || &layer == &eventZoneLayer
        || &layer == &sensorLayer || &layer == &labelLayer)
        ++staticLayerGeneration;
    if (&layer == &objectLayer) {
        // Until its painter says otherwise, the whole layer counts.
        objectContent = QRect(QPoint(0, 0), size);
        // The band count is rounded up so that a last, partial band is included: 100 rows give
        // (100 + 15) / 16 = 7 bands, each spanning the full width.
        objectSpans.fill(qMakePair(0, size.width() - 1), (size.height() + kTargetBand - 1) / kTargetBand);
    }
    // The target layer is left out because composeLayers() follows its changes through
    // targetSpans. A new generation here forces a repaint of the whole frame.
    if (&layer == &objectLayer || &layer == &referenceLayer)
        ++liveLayerGeneration;
}

// Switching off composes a waiting frame at once. That clears composePending, so the call still in
// the event queue finds nothing to do.
void swplot::setCoalesceLiveFrames(bool on)
{
    coalesceLive = on;
    if (!on && composePending)
        composeLayers();
}

void swplot::composeLiveFrame()
{
    if (!coalesceLive) {
        composeLayers();
        return;
    }
    if (composePending)
        return;
    // Marks the frame as requested, so that further lists in this turn return above instead of
    // posting a call each.
    composePending = true;
    // Queued behind the lists already posted, so that they share one frame.
    QMetaObject::invokeMethod(this, [this] {
        // Any direct composeLayers() in the meantime has cleared the flag and already shown the
        // layers, so the frame is not composed twice.
        if (composePending)
            composeLayers();
    }, Qt::QueuedConnection);
}

// Works in three steps: restack the underlay if its key changed, record the state of the new
// frame, and derive from the old and new states which region the label must repaint.
void swplot::composeLayers()
{
    composePending = false;
    const QSize size = frameSize();
    // What the label shows now: the new frame is repainted on screen only
    // where it differs from it. The label paints the composition itself
    // (paintComposition), so no frame image is kept.
    const FrameState shown = composedSize == size ? frameState : FrameState();
    // Set only after the comparison above. A different size leaves `shown` invalid, which leads to
    // a full repaint below.
    composedSize = size;

    // The underlay: grey, then background, ignore zones, event zones,
    // sensors and labels.
    const UnderlayKey key{staticLayerGeneration, size, hideBackgroundImage != 0, showRadar != 0,
                          {backgroundLayer, ignoreZoneLayer, eventZoneLayer, sensorLayer, labelLayer}};
    if (!underlay || underlay->size() != size || key != underlayKey) {
        if (!underlay || underlay->size() != size) {
            delete underlay;
            underlay = new QPixmap(size);
        }
        // The grey stays visible wherever the layers are transparent, hidden or smaller than the
        // frame.
        underlay->fill(Qt::gray);
        QPainter u(underlay);
        const struct {
            QPixmap *layer;
            bool shown;
        } order[] = {
            {backgroundLayer, hideBackgroundImage == 0},
            {ignoreZoneLayer, true},
            {eventZoneLayer, true},
            {sensorLayer, showRadar != 0},
            {labelLayer, true},
        };
        // The array order is the stacking order, lowest first. Layers not created yet are skipped.
        for (const auto &o : order) {
            if (o.layer && o.shown)
                u.drawPixmap(0, 0, *o.layer);
        }
        u.end();
        underlayKey = key;
    }

    // The columns of band b that held targets or objects in state `f`, or
    // hold them now. A live layer that does not exist (targets never shown,
    // objects not drawn yet) has no spans and holds nothing, so any set of
    // layers is followed band by band.
    auto spanAt = [](const QVector<QPair<int, int>> &spans, int b) {
        // The pair (INT_MAX, INT_MIN) is neutral for the minimum and maximum taken in bandReach,
        // so an absent band adds no columns.
        return b < spans.size() ? spans[b] : qMakePair(INT_MAX, INT_MIN);
    };
    // Old and new columns are joined so that the old place is erased as well as the new one drawn.
    // A target at columns 100 to 120 before and 130 to 150 now gives 100 to 150.
    auto bandReach = [&](const FrameState &f, int b) {
        QPair<int, int> reach = spanAt(targetSpans, b);
        using Spans = const QVector<QPair<int, int>> *;
        for (Spans spans : {Spans(&objectSpans), Spans(&f.spans), Spans(&f.objectSpans)}) {
            const QPair<int, int> s = spanAt(*spans, b);
            reach.first = qMin(reach.first, s.first);
            reach.second = qMax(reach.second, s.second);
        }
        return reach;
    };
    // Covers everything that is not tracked by bands. If any of it differs, the spans cannot
    // describe the change.
    auto sameLiveState = [&](const FrameState &f) {
        return f.valid && f.underlayKey == underlayKey && f.liveGeneration == liveLayerGeneration
            && f.showReference == showReference;
    };
    // The stored state is overwritten before the comparison, so `shown` must be a copy and not a
    // reference.
    FrameState &st = frameState;
    st.valid = true;
    st.underlayKey = underlayKey;
    st.liveGeneration = liveLayerGeneration;
    st.showReference = showReference;
    st.spans = targetSpans;
    st.objectSpans = objectSpans;
    QRegion changed;
    if (sameLiveState(shown)) {
        // Only the targets and the objects changed since the frame on show:
        // what held them then or holds them now, band by band, in a few
        // rectangles.
        const int bands = int(qMax(qMax(targetSpans.size(), objectSpans.size()),
                                   qMax(shown.spans.size(), shown.objectSpans.size())));
        // The count is the largest of the old and new ones, so bands that existed only in the
        // previous frame are still cleared.
        QVector<QPair<int, int>> reach(bands);
        for (int b = 0; b < bands; ++b)
            reach[b] = bandReach(shown, b);
        for (const QRect &r : bandRects(reach))
            changed += r;
    } else {
        changed = QRect(QPoint(0, 0), size);
    }
    ui->label->showComposition(size, changed);
    // Counts composed frames, not paint events of the label; slotFpsCounter() reads and resets it.
    ++fpsFrameCount;
}

// For each rectangle, copies the underlay and then blends objects, targets and the reference line
// in that order. The label and composedFrame() both come through here, so they get the same
// pixels.
void swplot::paintComposition(QPainter &p, const QRegion &region) const
{
    if (!underlay)
        return;
    // Blends `layer` over the frame inside `r`, limited to where its spans
    // within r's bands hold anything (elsewhere it is transparent).
    auto blendWithin = [&](const QPixmap *layer, const QVector<QPair<int, int>> &spans, const QRect &r) {
        if (!layer)
            return;
        QRect held;
        // Joins the held columns of the bands that r touches. Rows 20 to 40 meet bands 1 and 2;
        // bands past the end of the spans hold nothing.
        for (int b = r.top() / kTargetBand; b <= r.bottom() / kTargetBand && b < spans.size(); ++b)
            if (spans[b].first <= spans[b].second)
                held |= targetBandRect(b, spans[b].first, spans[b].second);
        // Clipping to r matters because pixels outside it may not have been reset to the underlay;
        // blending there again would thicken half-transparent colours.
        held &= r & layer->rect();
        if (!held.isEmpty())
            p.drawPixmap(held.topLeft(), *layer, held);
    };
    const QRect frame(QPoint(0, 0), composedSize);
    for (const QRect &r0 : region) {
        const QRect r = r0 & frame & underlay->rect();
        if (r.isEmpty())
            continue;
        // Source mode replaces whatever the target held, without blending. SourceOver must be set
        // again before the live layers, or their transparent pixels would erase the underlay.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawPixmap(r.topLeft(), *underlay, r);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        blendWithin(objectLayer, objectSpans, r);
        blendWithin(targetLayer, targetSpans, r);
        // The reference layer keeps no spans, so all of r is blended.
        if (referenceLayer && showReference)
            p.drawPixmap(r.topLeft(), *referenceLayer, r);
    }
}

QImage swplot::composedFrame() const
{
    QPixmap frame(composedSize);
    // Before the first composeLayers() the size is invalid and the pixmap null; the caller then
    // gets a null image.
    if (frame.isNull())
        return QImage();
    QPainter p(&frame);
    paintComposition(p, QRect(QPoint(0, 0), composedSize));
    p.end();
    return frame.toImage();
}

// Reacts to three watched objects: the scroll area, the legend strip and the covering window.
// Events are passed on to the base class and not swallowed here.
bool swplot::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->scrollArea && event->type() == QEvent::Resize) {
        auto *re = static_cast<QResizeEvent *>(event);
        if (productCode == 6400) {
            zoom = 0.5f;
            // Positions are image pixels and the zoom is 0.5, hence the factor 2. A view of 801 x
            // 600 gives x = 800 and y = 1100, shown at 400 and 550: the middle, 50 pixels above
            // the lower edge.
            sensors[0].positionX = float(2 * (re->size().width() / 2));
            sensors[0].positionY = float(2 * (re->size().height() - 50));
        }
        // A resize must not wipe the objects on show: the layer is redrawn
        // from what it drew last.
        redrawObjectsFromHistory();
        drawSensorLayer();
        drawBackgroundLayer(false);
        composeLayers();
        // Stops at 255, because the 8-bit counter would otherwise wrap to 0.
        if (resizeCount < 255)
            ++resizeCount;
        qCDebug(lcSitePlan) << "Eventfilter " << resizeCount;
    }
    if (watched == legendBar && event->type() == QEvent::Resize && !legendRefitPending) {
        // The strip took or gave back rows (the mouse help, a covering
        // window, another width): the plan above it is laid out anew once
        // the layout has placed both, and drawn at its new size.
        legendRefitPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                legendRefitPending = false;
                // Nothing is redrawn if another path has already composed a frame of the final
                // size.
                if (composedSize != frameSize())
                    redrawAllLayers();
            },
            Qt::QueuedConnection);
    }
    if (watched == coveringWindow) {
        switch (event->type()) {
        // The cover is cleared directly with an empty rectangle, without asking the window for its
        // state.
        case QEvent::Hide: legendBar->setCovered(QRect()); break;
        case QEvent::Show:
        case QEvent::Move:
        case QEvent::Resize: updateLegendCover(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Accepts null, which ends the covering. The old window loses its filter first, so its moves no
// longer reach this plan. The QPointer becomes null by itself when the window is destroyed.
void swplot::setCoveringWindow(QWidget *window)
{
    if (coveringWindow)
        coveringWindow->removeEventFilter(this);
    coveringWindow = window;
    if (window)
        window->installEventFilter(this);
    updateLegendCover();
}

void swplot::updateLegendCover()
{
    QRect cover;
    // A widget inside the plan's own top-level window does not count as covering; only a visible
    // separate window does.
    if (coveringWindow && coveringWindow->isVisible() && coveringWindow->window() != window())
        cover = coveringWindow->frameGeometry();
    legendBar->setCovered(cover);
}

void swplot::clearEventFilter()
{
    // Later calls return here, so callers need not know whether the filter is still installed.
    if (!followsView)
        return;
    followsView = false;
    ui->scrollArea->removeEventFilter(this);
    qCDebug(lcSitePlan) << "Eventfilter cleared";
}

void swplot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    drawBackgroundLayer(false);
    composeLayers();
    if (viewFitPending) {
        // Once the layout has given the plan its size.
        QTimer::singleShot(0, this, [this] {
            // Asked again because the flag may have been cleared between posting the timer and its
            // run.
            if (viewFitPending)
                bringSiteIntoView(pendingCover);
        });
    }
}

void swplot::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Without a background layer nothing has been drawn yet; showEvent() makes the first one.
    if (backgroundLayer) {
        drawBackgroundLayer(false);
        composeLayers();
    }
}

// ---- wheel zoom ------------------------------------------------------------

bool swplot::setZoom(float factor)
{
    // NaN and both infinities fail the first test, zero and negative factors the second.
    if (!std::isfinite(factor) || !(factor > 0.0f)) {
        qCDebug(lcSitePlan) << "zoom factor" << factor << "refused; kept" << zoom;
        return false;
    }
    zoom = factor;
    return true;
}

void swplot::zoomNotch(int direction, int px, int py)
{
    // A zoom that reached the plan without setZoom is not stepped from:
    // shifting the site by a ratio to it would write NaN or infinities into
    // every stored coordinate. The plan starts over at 1.
    if (!std::isfinite(zoom) || !(zoom > 0.0f)) {
        zoom = 1.0f;
        return;
    }
    const float z0 = zoom;
    float z1 = z0;
    // Steps grow with the zoom: 0.01 below 0.2, 0.2 below 4 and 0.4 from there on, so 2.0 goes to
    // 2.2 and 4.0 to 4.4.
    if (direction > 0) {
        if (z0 < 0.2f)
            z1 = z0 + 0.01f;
        else if (z0 < 4.0f)
            z1 = z0 + 0.2f;
        else
            z1 = z0 + 0.4f;
    } else {
        // The coarse step is taken only if it ends above 0.2: 0.5 goes to 0.3, but 0.3 goes to
        // 0.29. Fine steps end at about 0.02, so the zoom stays above zero.
        if (z0 - 0.2f > 0.2f)
            z1 = (z0 >= 4.0f) ? z0 - 0.4f : z0 - 0.2f;
        else if (z0 - 0.01f > 0.01f)
            z1 = z0 - 0.01f;
    }
    if (z1 == z0)
        return;
    zoom = z1;
    // Keep the image point under the mouse where it is.
    const float dx = (float(px) - float(px) * z1 / z0) / z1;
    // Each offset equals p / z1 - p / z0. With the mouse at 100 and the zoom going from 1 to 1.2,
    // it is -16.67: image point 100 moves to 83.33, which is shown at 100 again.
    const float dy = (float(py) - float(py) * z1 / z0) / z1;
    shiftSite(dx, dy);
}

void swplot::slotMouseWheel(QWheelEvent *event)
{
    if (!event)
        return;
    // Must come before the zoom changes, or a later resize of the view could put the zoom and
    // sensor 1 back to their start-up values.
    clearEventFilter();
    // High-resolution wheels and touchpads deliver fractions of a notch:
    // collect them and act once per whole notch.
    wheelAccumulator += event->angleDelta().y();
    // Integer division cuts towards zero, so the remainder keeps its sign: 300 gives 2 notches and
    // leaves 60, -150 gives -1 and leaves -30.
    const int notches = wheelAccumulator / 120;
    wheelAccumulator -= notches * 120;
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < std::abs(notches); ++i)
        zoomNotch(notches > 0 ? 1 : -1, pos.x(), pos.y());
    // From here storedZoom() returns the current zoom instead of the one kept from before the
    // plan's own move.
    if (notches != 0)
        zoomMovedForView = false; // the operator's zoom is the site's

    drawBackgroundLayer(false);
    drawSensorLayer();
    drawReferenceLengthLayer();
    drawLabelLayer(-1);
    redrawObjectsFromHistory();
    redrawTargetsFromHistory();
    drawEventZoneLayer();
    drawIgnoreZoneLayer();
    composeLayers();
}

// Changes the records only; the caller has to redraw the layers. Drawn targets are kept in metres
// relative to a sensor and need no shift.
void swplot::shiftSite(float dx, float dy)
{
    shiftSiteRecords(dx, dy, backgroundPosX, backgroundPosY, referenceLine, nrOfSensors, sensors, lineals,
                     labels);
}

void swplot::shiftSiteRecords(float dx, float dy, float &backgroundX, float &backgroundY, float *reference,
                              int sensorCount, sw_sensor_t *sensorRecords, sw_lineal_t *linealRecords,
                              sw_label_t *labelRecords)
{
    backgroundX += dx;
    backgroundY += dy;
    // Bounded by the array size as well, in case the count given is larger.
    for (int s = 0; s < sensorCount && s < SW_MAX_SENSORS; ++s) {
        sw_sensor_t &sen = sensorRecords[s];
        if (isSet(sen.positionX) && isSet(sen.positionY)) {
            sen.positionX += dx;
            sen.positionY += dy;
            sen.rotationHandle.x += dx;
            sen.rotationHandle.y += dy;
        }
    }
    // The four values are x0, y0, x1, y1. An axis moves only when both of its ends are set, so the
    // line is never stretched.
    if (isSet(reference[0]) && isSet(reference[2])) {
        reference[0] += dx;
        reference[2] += dx;
    }
    if (isSet(reference[1]) && isSet(reference[3])) {
        reference[1] += dy;
        reference[3] += dy;
    }
    for (int i = 0; i < SW_MAX_LINEALS; ++i) {
        sw_lineal_t &l = linealRecords[i];
        if (!l.enable)
            continue;
        if (isSet(l.point0X) && isSet(l.point1X)) {
            l.point0X += dx;
            l.point1X += dx;
        }
        if (isSet(l.point0Y) && isSet(l.point1Y)) {
            l.point0Y += dy;
            l.point1Y += dy;
        }
    }
    for (int i = 0; i < SW_MAX_LABELS; ++i) {
        sw_label_t &l = labelRecords[i];
        if (!l.enable)
            continue;
        if (isSet(l.positionX))
            l.positionX += dx;
        if (isSet(l.positionY))
            l.positionY += dy;
    }
    // Zones move even if their sensor has no position, which is why this loop is separate from the
    // one over the sensors.
    for (int s = 0; s < sensorCount && s < SW_MAX_SENSORS; ++s) {
        for (sw_eventzones_t &z : sensorRecords[s].eventZones) {
            if (!z.enable)
                continue;
            // The stored count is forced into the array's range: a negative one gives no points,
            // one that is too large stops at the last element.
            const int n = qBound(0, int(z.nrOfZonePoints), int(SW_MAX_EVENT_ZONE_POINTS));
            for (int k = 0; k < n; ++k) {
                z.zonePoints[k].x += dx;
                z.zonePoints[k].y += dy;
            }
            // The ETA point is stored apart from the corners and has to move with them to keep its
            // place in the zone.
            z.etaPointX += dx;
            z.etaPointY += dy;
        }
        for (sw_ignorezones_t &z : sensorRecords[s].ignoreZones) {
            if (!z.enable)
                continue;
            const int n = qBound(0, int(z.nrOfZonePoints), int(SW_MAX_IGNORE_ZONE_POINTS));
            for (int k = 0; k < n; ++k) {
                z.zonePoints[k].x += dx;
                z.zonePoints[k].y += dy;
            }
        }
    }
}

// ---- redraw sets -------------------------------------------------------------

void swplot::redrawObjectsFromHistory()
{
    // The flag is set before the call so that the stored lists are drawn as a redraw. The layer
    // alone changes; callers follow up with composeLayers().
    redrawObjects = 1;
    drawObjectLayer(objectLists);
}

void swplot::redrawTargetsFromHistory()
{
    // Passes an empty frame along with the flag, so the layer is rebuilt from targetHistory.
    redrawTargets = 1;
    drawTargetLayer(&noTargetList(), nullptr, false);
}

void swplot::redrawAllLayers()
{
    drawBackgroundLayer(false);
    drawSensorLayer();
    drawReferenceLengthLayer();
    drawLabelLayer(-1);
    redrawTargetsFromHistory();
    drawEventZoneLayer();
    drawIgnoreZoneLayer();
    redrawObjectsFromHistory();
    // Composing once, after the last layer, avoids showing a mix of old and new geometry.
    composeLayers();
}

// For changes that leave the background and the labels as they are; those two layers are not drawn
// again.
void swplot::redrawGeometryLayers()
{
    drawSensorLayer();
    drawReferenceLengthLayer();
    drawEventZoneLayer();
    drawIgnoreZoneLayer();
    redrawTargetsFromHistory();
    redrawObjectsFromHistory();
    composeLayers();
}

void swplot::redrawSensorSet()
{
    drawSensorLayer();
    drawReferenceLengthLayer();
    // Only for this product code are the live layers drawn again along with the sensors.
    if (productCode == 6400) {
        redrawObjectsFromHistory();
        redrawTargetsFromHistory();
    }
    composeLayers();
}

// ---- view options ----------------------------------------------------------

void swplot::slotAdjustTrackToLane(bool enable) { adjustTrackToLane = enable; }
// Just stores the choice. Unlike the object options below, it triggers no redraw.
void swplot::slotHideStaticTargets(bool enable) { hideStaticTargets = enable; }
void swplot::slotHideMovingTargets(bool enable) { hideMovingTargets = enable; }

// The object view options redraw the objects at once from what was drawn
// last, so that no redraw request is left pending to swallow the next list.
void swplot::slotHideTracks(bool enable)
{
    hideTracks = enable;
    redrawObjectsFromHistory();
    composeLayers();
}

void swplot::slotHideClass(bool enable)
{
    hideClass = enable;
    redrawObjectsFromHistory();
    composeLayers();
}

void swplot::slotShowObjectID(bool enable)
{
    showObjectID = enable;
    redrawObjectsFromHistory();
    composeLayers();
}

void swplot::slotShowVertexPoints(bool enable)
{
    showVertexPoints = enable;
    redrawObjectsFromHistory();
    composeLayers();
}

void swplot::slotHideBackgroundImage(bool enable)
{
    hideBackgroundImage = enable;
    // No layer needs drawing: the flag is part of UnderlayKey, so composeLayers() restacks the
    // underlay with or without the background.
    composeLayers();
}

void swplot::slotHideSensorBeam(bool enable)
{
    hideSensorBeam = enable;
    // Unlike the background flag, this one is not in the key. Redrawing the sensor layer raises
    // the generation, and that gets the underlay rebuilt.
    drawSensorLayer();
    composeLayers();
}

// ---- settings getters --------------------------------------------------------

void swplot::slotGetEventZoneSettings(uint8_it sensorNumber, uint8_it EventZoneIndex)
{
    // An index out of range produces no signal at all, so a requester must not count on an answer.
    if (sensorNumber >= SW_MAX_SENSORS || EventZoneIndex >= SW_MAX_EVENT_ZONES)
        return;
    emit signalSendEventZoneSettings(sensors[sensorNumber].eventZones[EventZoneIndex], EventZoneIndex);
}

void swplot::slotGetIgnoreZoneSettings(uint8_it sensorNumber, uint8_it IgnoreZoneIndex)
{
    if (sensorNumber >= SW_MAX_SENSORS || IgnoreZoneIndex >= SW_MAX_IGNORE_ZONES)
        return;
    emit signalSendIgnoreZoneSettings(sensors[sensorNumber].ignoreZones[IgnoreZoneIndex],
                                      IgnoreZoneIndex);
}

void swplot::slotGetTextLabelSettings(uint8_it TextLabelIndex)
{
    if (TextLabelIndex >= SW_MAX_LABELS)
        return;
    emit signalSendTextlabelSettings(labels[TextLabelIndex], TextLabelIndex);
}

// ---- diagnostics -------------------------------------------------------------

void swplot::slotFpsCounter()
{
    // The number is the frames since the previous call, so it is a rate per second only if the
    // slot is called once a second.
    qCDebug(lcSitePlan) << "FPS: " << fpsFrameCount;
    fpsFrameCount = 0;
}

void swplot::slotSetEnableScreenshots(bool enable, QString path)
{
    qCDebug(lcSitePlan) << "slotSetEnableScreenshots " << (enable ? "true" : "false");
    screenshotsEnabled = enable;
    screenshotPath = path;
}

// ---- helpers -----------------------------------------------------------------

int swplot::firstFreeEventZone(int sensor) const
{
    // A bad sensor index gives -1, while a full table gives the last index. Callers must handle -1
    // before indexing, and the result alone does not prove that the slot is free.
    if (sensor < 0 || sensor >= SW_MAX_SENSORS)
        return -1;
    for (int i = 0; i < SW_MAX_EVENT_ZONES; ++i)
        if (!sensors[sensor].eventZones[i].enable)
            return i;
    return SW_MAX_EVENT_ZONES - 1;
}

int swplot::firstFreeIgnoreZone(int sensor) const
{
    if (sensor < 0 || sensor >= SW_MAX_SENSORS)
        return -1;
    for (int i = 0; i < SW_MAX_IGNORE_ZONES; ++i)
        if (!sensors[sensor].ignoreZones[i].enable)
            return i;
    return SW_MAX_IGNORE_ZONES - 1;
}

int swplot::firstFreeLabel() const
{
    for (int i = 0; i < SW_MAX_LABELS; ++i)
        if (!labels[i].enable)
            return i;
    // As with the zones, a full table yields the last index and not an error value.
    return SW_MAX_LABELS - 1;
}

// Counts up to the first disabled entry, so it is the true number only while lineals fill the
// array without gaps. With 0, 1 and 3 enabled it returns 2.
int swplot::countLineals() const
{
    for (int i = 0; i < SW_MAX_LINEALS; ++i)
        if (!lineals[i].enable)
            return i;
    return SW_MAX_LINEALS;
}

// Takes the ends in either order and allows 0.001 of slack outside them.
bool swplot::valueInSpan(float v, float a, float b)
{
    if (a == b)
        return true;
    const float lo = qMin(a, b);
    const float hi = qMax(a, b);
    // A span under 0.3 accepts any value, so it cannot rule a point out: for 10 and 10.2, even 50
    // passes. Callers need a further test for such narrow spans.
    if (hi - lo < 0.3f)
        return true;
    return lo - 0.001f <= v && v <= hi + 0.001f;
}

QColor swplot::nextHueColour()
{
    // The fixed step, wrapped at 1, keeps successive hues well apart: starting from 0 it gives 78,
    // 157, 236 and then 60.
    hueAccumulator = std::fmod(hueAccumulator + 0.3090169943749475, 1.0);
    return QColor::fromHsv(int(hueAccumulator * 255), 229, 229, 255);
}

QColor swplot::zoneTypeColour(int16_t type, bool transparent)
{
    QColor c;
    if (type == 1)
        c = QColor(0, 202, 132);
    else if (type == 2)
        c = QColor(255, 128, 0);
    else
        c = QColor(0, 162, 232);
    // An alpha of 77 out of 255 is about 30 percent, which lets the layers below show through.
    c.setAlpha(transparent ? 77 : 255);
    return c;
}

// The sign tells on which side of the line from a to b the point c lies, and 0 means all three are
// in line. For (0,0), (1,0) and (0,1) the result is 1, twice the triangle's area.
float swplot::crossProduct(QPointF a, QPointF b, QPointF c)
{
    return float((b.x() - a.x()) * (c.y() - a.y()) - (c.x() - a.x()) * (b.y() - a.y()));
}
