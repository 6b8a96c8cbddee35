// The raw targets: display scales and the target layer.

#include "swplot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStaticText>
#include <climits>
#include <cstring>
#include <cmath>

void swplot::targetStyle(float level, float speed, QPainter *painter, double *size, int *moving) const
{
    int band;
    const float L = level;
    if (L < -45) band = 0;
    else if (L <= -25) band = 1;
    else if (L <= 0) band = 2;
    else if (L <= 1) band = 3;
    else if (L <= 5) band = 4;
    else if (L <= 10) band = 5;
    else if (L <= 20) band = 6;
    else if (L <= 25) band = 7;
    else if (L <= 30) band = 8;
    else if (L <= 35) band = 9;
    else if (L <= 40) band = 10;
    else if (L <= 45) band = 11;
    else if (L <= 50) band = 12;
    else if (L <= 55) band = 13;
    else if (L <= 60) band = 14;
    else band = 15;
    if (size)
        *size = band < targetSizeByLevel.size() ? targetSizeByLevel.at(band) : 28.0;

    const float s = std::fabs(speed);
    if (float(staticMin) <= s && s <= float(staticMax)) {
        if (painter)
            painter->setBrush(QBrush(Qt::black, Qt::SolidPattern));
        if (moving)
            *moving = 0;
        return;
    }
    if (moving)
        *moving = 1;
    const QStringList &colours = (speed > 0.0f) ? coloursPositiveVelocity : coloursNegativeVelocity;
    int index;
    if (s >= 0.01f && s <= 0.5f) index = 0;
    else if (s >= 0.5f && s <= 1.0f) index = 1;
    else if (s >= 1.0f && s <= 1.5f) index = 2;
    else if (s >= 1.5f && s <= 2.0f) index = 3;
    else if (s >= 2.0f && s <= 2.5f) index = 4;
    else if (s >= 2.5f && s <= 3.0f) index = 5;
    else index = 6;
    if (painter && index < colours.size())
        painter->setBrush(QBrush(QColor(colours.at(index)), Qt::SolidPattern));
}

const VMR6400_TargetList_t &swplot::noTargetList()
{
    // An empty frame: only its target count (0) is read. One for the plan,
    // since a frame is 660 KiB.
    static const VMR6400_TargetList_t empty{};
    return empty;
}

void swplot::drawTargetLayer(const VMR6400_TargetList_t *targetList, QList<tt_target_list_xy_t> *xyTargets,
                             bool xyMode)
{
    if (hideTargets)
        return;
    if (targetList && !hideTargetsXY)
        return;
    if (!targetList && !xyMode)
        return;
    if (xyMode && !xyTargets)
        return;

    const QSize size = layerSize();
    if (!targetLayer || targetLayer->size() != size) {
        if (targetPainter && targetPainter->isActive())
            targetPainter->end();
        delete targetLayer;
        targetLayer = new QPixmap(size);
        targetLayer->fill(Qt::transparent);
        targetContent = QRect();
        targetSpans.clear();
        delete targetPainter;
        targetPainter = new QPainter;
    }
    if (!targetPainter)
        targetPainter = new QPainter;
    // The painter stays on the layer from one list to the next (the
    // composition only reads the layer): beginning one costs more than
    // the dots of a list. Whatever fills or drops the layer ends it first.
    if (!targetPainter->isActive())
        targetPainter->begin(targetLayer);
    // Only what the last run drew needs clearing: outside the spans the
    // layer is transparent already.
    targetPainter->setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect &r : bandRects(targetSpans))
        targetPainter->fillRect(r, Qt::transparent);
    targetPainter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    targetContent = QRect();
    QPainter &p = *targetPainter;

    if (!redrawTargets) {
        targetHistory.clear();
        int n;
        if (xyMode) {
            n = xyTargets->size();
        } else {
            // A frame never holds more than its 512 records, whatever its
            // count says.
            n = qMin<int>(swFrameCount(targetList), SW_MAX_TARGETS_PER_FRAME);
        }
        const float yMin = float(distanceYMin), yMax = float(distanceYMax);
        const float xMin = float(distanceXMin), xMax = float(distanceXMax);
        for (int k = 0; k < n; ++k) {
            float x, y, speed, level;
            if (xyMode) {
                const tt_target_list_xy_t &t = xyTargets->at(k);
                x = t.x;
                y = t.y;
                speed = t.vy;
                level = t.amplitude;
            } else {
                const tt_target_list_rv_t t = swFrameRecord<tt_target_list_rv_t>(targetList, k);
                const float a = t.azimuth / 180.0f * 3.1415927f;
                x = -t.range * std::sin(a);
                y = t.range * std::cos(a);
                speed = t.radial_velocity;
                level = t.signal;
            }
            if (!(yMin <= y && y <= yMax && xMin <= x && x <= xMax))
                continue;
            double dotSize = 0.0;
            int moving = 0;
            targetStyle(level, speed, &p, &dotSize, &moving);
            bool keep;
            if (hideStaticTargets)
                keep = moving && !hideMovingTargets;
            else
                keep = !hideMovingTargets || !moving;
            if (!keep)
                continue;
            sw_drawn_target_t d;
            d.x = x;
            d.y = y;
            d.textColour = (std::fabs(speed) > 2.5f) ? QColor("black") : QColor("white");
            d.fillColour = p.brush().color();
            d.size = dotSize;
            d.level = level;
            d.speed = speed;
            targetHistory.append(d);
            if (targetHistory.size() > 5000)
                targetHistory.removeFirst();
        }
    }

    const sw_sensor_t &sen = sensors[dataSensor < SW_MAX_SENSORS ? dataSensor : 0];
    const float turn = backgroundRotation - sen.azimuthAngle;
    const float r = turn * 0.017453292f;
    const double c = std::cos(double(r));
    const double sn = std::sin(double(r));
    QFont font = swPlanFont();
    font.setWeight(50);
    const int pixelSize = qMax(1, int(5 * pointSize * zoom));
    font.setPixelSize(pixelSize);
    p.setFont(font);
    if (pixelSize != levelTextPixelSize) {
        levelSprites.clear();
        dotSprites.clear();
        levelTextPixelSize = pixelSize;
    }
    const bool withText = pointSize > 0.001;
    const QFontMetrics fm(font);
    const QRect layerRect = targetLayer->rect();
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    // What the layer holds, as spans of bands of rows: clearing and
    // composing then touch little more than the dots themselves.
    constexpr int kBand = kTargetBand;
    const int bandCount = (layerRect.height() + kBand - 1) / kBand;
    QVector<QPair<int, int>> spans(bandCount, qMakePair(INT_MAX, INT_MIN));

    // Dots and level texts repeat with few variants: each variant is painted
    // once, exactly as it would be painted in place, and then copied to
    // whole-pixel positions, which gives the same pixels. A dot is one of 16
    // sizes in one of a few colours; a level text is what is printed (one
    // decimal below 1, none above), so live levels share the few hundred
    // texts of the sensor's range however their fractions differ. Both
    // caches live until the text size changes; a full one keeps what it
    // holds and paints further variants in place.
    auto dotSprite = [&](int dd, const QColor &fill) -> const TextSprite * {
        const quint64 key = (quint64(uint32_t(dd)) << 32) | fill.rgba();
        auto it = dotSprites.constFind(key);
        if (it != dotSprites.constEnd())
            return &it.value();
        if (dotSprites.size() >= kSpriteCacheLimit)
            return nullptr;
        QImage img(dd + 4, dd + 4, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter sp(&img);
        sp.setPen(QPen(Qt::black));
        sp.setBrush(QBrush(fill, Qt::SolidPattern));
        sp.drawEllipse(QRect(2, 2, dd, dd));
        sp.end();
        return &dotSprites.insert(key, {img, QPoint(-2, -2)}).value();
    };
    QString text;
    auto levelSprite = [&](const QString &shown, const QColor &colour) -> const TextSprite * {
        const QPair<QString, QRgb> key(shown, colour.rgba());
        auto it = levelSprites.constFind(key);
        if (it != levelSprites.constEnd())
            return &it.value();
        if (levelSprites.size() >= kSpriteCacheLimit)
            return nullptr;
        const QRect box = fm.boundingRect(shown).adjusted(-2, -2, 2, 2);
        QImage img(qMax(1, box.width()), qMax(1, box.height()), QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter sp(&img);
        sp.setFont(font);
        sp.setPen(colour);
        sp.drawText(-box.topLeft(), shown);
        sp.end();
        return &levelSprites.insert(key, {img, box.topLeft()}).value();
    };

    for (const sw_drawn_target_t &d : qAsConst(targetHistory)) {
        // The same rotation as rotatePoint, inlined for the hot path.
        const float px0 = float(d.x), py0 = float(d.y);
        const float px = float(double(px0) * c + double(py0) * sn);
        const float py = float(double(py0) * c - double(px0) * sn);
        const double X = zoom * (px / meterPerPixel + sen.positionX + 3.0f);
        const double Y = zoom * (sen.positionY + 3.0f - py / meterPerPixel);
        const double f = d.size * pointSize * zoom;
        const int dd = int(0.5 * f);
        const QPoint corner(int(X - 0.25 * f), int(Y - 0.25 * f));
        QRect drawn;
        const TextSprite *dot = dd < 200 ? dotSprite(dd, d.fillColour) : nullptr;
        if (dot) {
            p.drawImage(corner + dot->offset, dot->image);
            drawn = QRect(corner + dot->offset, dot->image.size());
        } else {
            p.setPen(QPen(Qt::black));
            p.setBrush(QBrush(d.fillColour, Qt::SolidPattern));
            p.drawEllipse(QRect(corner, QSize(dd, dd)));
            drawn = QRect(corner, QSize(dd, dd)).adjusted(-2, -2, 2, 2);
        }
        if (withText) {
            text = (d.level < 1.0f) ? QString::number(double(d.level), 'f', 1)
                                    : QString::number(double(d.level), 'f', 0);
            const QPoint base(int(X - 4), int(Y + 4));
            if (const TextSprite *t = levelSprite(text, d.textColour)) {
                const QPoint at = base + t->offset;
                p.drawImage(at, t->image);
                drawn |= QRect(at, t->image.size());
            } else {
                p.setPen(d.textColour);
                p.drawText(base, text);
                drawn |= fm.boundingRect(text).adjusted(-2, -2, 2, 2).translated(base);
            }
        }
        drawn = drawn.intersected(layerRect);
        if (!drawn.isEmpty()) {
            for (int b = drawn.top() / kBand; b <= drawn.bottom() / kBand && b < bandCount; ++b) {
                spans[b].first = qMin(spans[b].first, drawn.left());
                spans[b].second = qMax(spans[b].second, drawn.right());
            }
            minX = qMin(minX, drawn.left());
            minY = qMin(minY, drawn.top());
            maxX = qMax(maxX, drawn.right());
            maxY = qMax(maxY, drawn.bottom());
        }
    }
    if (minX <= maxX)
        targetContent = QRect(QPoint(minX, minY), QPoint(maxX, maxY)).intersected(layerRect);
    targetSpans = spans;
    redrawTargets = 0;
}

void swplot::slotPlotTargetData(const VMR6400_TargetList_t *targetListAdv)
{
    if (!targetListAdv)
        return;
    // A new frame is drawn from its own targets even when a history redraw
    // was left pending while the gate held it back.
    redrawTargets = 0;
    drawTargetLayer(targetListAdv, nullptr, false);
    composeLiveFrame();
}

void swplot::slotPlotTargetListXy(QList<tt_target_list_xy_t> Targetdata)
{
    if (hideTargetsXY)
        return;
    redrawTargets = 0;
    drawTargetLayer(nullptr, &Targetdata, true);
    composeLiveFrame();
}

void swplot::slotChangePointSize(double size)
{
    redrawTargets = 1;
    pointSize = size;
    drawTargetLayer(&noTargetList(), nullptr, false);
    composeLayers();
}

void swplot::slotChangeTrackSize(double size)
{
    redrawTargets = 1;
    trackSize = size;
    drawTargetLayer(&noTargetList(), nullptr, false);
    composeLayers();
}

void swplot::slotHideTargets(bool enable)
{
    redrawTargets = 0;
    drawTargetLayer(&noTargetList(), nullptr, false);
    composeLayers();
    hideTargets = enable;
}

void swplot::slotHideTargetsXY(bool enable)
{
    redrawTargets = 0;
    QList<tt_target_list_xy_t> empty;
    drawTargetLayer(nullptr, &empty, true);
    composeLayers();
    hideTargetsXY = enable;
}

void swplot::slotDistanceYMin(double min) { distanceYMin = min; }
void swplot::slotDistanceYMax(double max) { distanceYMax = max; }
void swplot::slotDistanceXMin(double min) { distanceXMin = min; }
void swplot::slotDistanceXMax(double max) { distanceXMax = max; }
void swplot::slotDefineStaticMin(double min) { staticMin = min; }
void swplot::slotDefineStaticMax(double max) { staticMax = max; }

QVector<QRect> swplot::bandRects(const QVector<QPair<int, int>> &spans) const
{
    QVector<QRect> rects;
    QRect run;
    int runArea = 0; // the pixels of the spans in `run`
    int runLast = -2;
    for (int b = 0; b < spans.size(); ++b) {
        if (spans[b].first > spans[b].second)
            continue;
        const QRect band = targetBandRect(b, spans[b].first, spans[b].second);
        const int bandArea = band.width() * band.height();
        if (runLast == b - 1) {
            const QRect joined = run | band;
            if (joined.width() * joined.height() - runArea - bandArea <= kBandMergeSlack) {
                run = joined;
                runArea += bandArea;
                runLast = b;
                continue;
            }
        }
        if (!run.isEmpty())
            rects.append(run);
        run = band;
        runArea = bandArea;
        runLast = b;
    }
    if (!run.isEmpty())
        rects.append(run);
    return rects;
}

QRect swplot::targetBandRect(int band, int left, int right) const
{
    const int top = band * kTargetBand;
    // Every live layer has the layer size, whichever of them exist.
    const int bottom = qMin(layerSize().height() - 1, top + kTargetBand - 1);
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
