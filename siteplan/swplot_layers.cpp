// The fixed parts of the site: background image, reference-length line and
// the sensors with their detection beam.

#include "swplot.h"

#include <QFile>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QRadialGradient>
#include <QTransform>

#include <cmath>
#include <memory>
#include <mutex>

#include "prompts.h"

namespace {

// Points 1 to 121 form the far arc, one per degree of bearing from -60 to +60. Points 0 and 122
// are the two near corners, so changing the count means changing the loop in buildBeamOutlines
// too.
constexpr int kBeamPoints = 123;
constexpr int kBeamOutlines = 11;
// Range straight ahead and distance of the near points, per whole degree of
// elevation.
const float kRangeAhead[kBeamOutlines] = {350, 346, 341, 334, 328, 320, 311, 301, 288, 274, 250};
const float kNearDistance[kBeamOutlines] = {19, 17, 16.2f, 15.5f, 14.7f, 14, 13.4f, 12.8f, 12.2f, 11.6f, 11};

// Outline points in metres with the sensor at the origin: y runs straight ahead, x is positive for
// positive bearings. Both tables are filled together, so go through swBeamOutlineX and
// swBeamOutlineY, which make sure that has happened.
float g_beamX[kBeamOutlines][kBeamPoints];
float g_beamY[kBeamOutlines][kBeamPoints];

// A smooth detection outline: the range falls off with the bearing as
// cos^0.73, which puts the widest point near +-50 degrees at 0.555 of the
// range ahead; the left side reaches 2.6 % further, as the antenna does.
void buildBeamOutlines()
{
    const double deg = 3.14159265358979323846 / 180.0;
    for (int e = 0; e < kBeamOutlines; ++e) {
        const double r0 = kRangeAhead[e];
        const double near = kNearDistance[e];
        g_beamX[e][0] = float(near * std::sin(-60 * deg));
        g_beamY[e][0] = float(near * std::cos(-60 * deg));
        // Index 61 is straight ahead: i = 1 gives bearing -60, i = 61 gives 0 and i = 121 gives
        // +60. The cosine stays at 0.5 or more over this range, so the power below is well
        // defined.
        for (int i = 1; i <= 121; ++i) {
            const double b = double(i - 61);
            // The extra reach fades in over the first ten degrees to the left, so the arc has no
            // step at the centre: bearing -5 gives about 1.013, -10 and beyond 1.0257, and the
            // right side stays at 1.
            const double side = 1.0 + 0.0257 * qBound(0.0, -b / 10.0, 1.0);
            // For elevation 0 the far range at +60 degrees is 350 * 0.603, about 211; at -60
            // degrees the side factor lifts it to about 216.
            const double r = r0 * std::pow(std::cos(b * deg), 0.73) * side;
            g_beamX[e][i] = float(r * std::sin(b * deg));
            g_beamY[e][i] = float(r * std::cos(b * deg));
        }
        g_beamX[e][122] = float(near * std::sin(60 * deg));
        g_beamY[e][122] = float(near * std::cos(60 * deg));
    }
}

void ensureBeamOutlines()
{
    // The tables are built on first use. With call_once, callers arriving at the same time wait
    // until both are complete, so a half-filled outline is not handed out.
    static std::once_flag once;
    std::call_once(once, buildBeamOutlines);
}

// Positions on these layers are image pixels times the zoom, truncated to
// whole screen pixels; only the beam keeps its fractions.
QPoint planPoint(float x, float y, float zoom)
{
    // The cast truncates towards zero: 10.9 becomes 10, and -0.5 becomes 0.
    return QPoint(int(x * zoom), int(y * zoom));
}

// `shape` moved by (cx, cy) image pixels, at whole screen pixels.
QPolygon planPolygon(const QPolygonF &shape, float cx, float cy, float zoom)
{
    // The shift is added before scaling and truncating, so each vertex is cut to a whole pixel
    // once, not once for the shape and again for its position.
    QPolygon out;
    out.reserve(shape.size());
    for (const QPointF &pt : shape)
        out << QPoint(int((pt.x() + cx) * zoom), int((pt.y() + cy) * zoom));
    return out;
}

} // namespace

const float *swBeamOutlineX(int elevation)
{
    ensureBeamOutlines();
    // Elevations outside the table use the nearest outline, 0 or 10. The result points to
    // kBeamPoints floats in static storage, so the caller must not free it.
    return g_beamX[qBound(0, elevation, kBeamOutlines - 1)];
}

const float *swBeamOutlineY(int elevation)
{
    ensureBeamOutlines();
    return g_beamY[qBound(0, elevation, kBeamOutlines - 1)];
}

void swplot::slotSetBackgroundImage(QString Path)
{
    setBackgroundImageFile(Path);
}

bool swplot::setBackgroundImageFile(const QString &Path, QString *problem)
{
    if (problem)
        problem->clear();
    clearEventFilter();
    // An empty path reads no file: the layer is rebuilt from the picture already held, with the
    // current scale and rotation, and this counts as success.
    if (Path.isEmpty()) {
        *backgroundImage = *backgroundSource;
        drawBackgroundLayer(true);
        composeLayers();
        return true;
    }
    if (!QFileInfo::exists(Path)) {
        if (problem)
            *problem = QStringLiteral("the file is missing.");
        else
            Prompts::instance().information(this, QString(),
                                            QStringLiteral("Could not find Backgroundimage: ") + Path);
        return false;
    }
    // Read and decoded in a worker (a large picture takes seconds); Cancel
    // keeps the picture shown. A PNG's bytes are kept for the project file,
    // which stores the picture as PNG.
    struct Picked {
        QString path;
        QByteArray bytes;
        QImage image;
        QString problem;
        bool png = false;
    };
    // The worker's lambda holds its own reference, so the result object stays alive for as long as
    // either side still uses it.
    auto picked = std::make_shared<Picked>();
    picked->path = Path;
    // Leaving here returns false with *problem still empty, as cleared at the top, unlike the
    // failures further down, which fill it in.
    if (!Prompts::instance().runCancellable(this, QStringLiteral("Verdanta SE"), tr("Opening the picture..."),
            [picked](const std::function<void(int)> &report, const std::function<bool()> &) {
                report(1);
                QFile file(picked->path);
                if (!file.open(QIODevice::ReadOnly)) {
                    // The image stays null on this path, so the check after the worker reports the
                    // text; the worker itself shows no message.
                    picked->problem = QStringLiteral("it cannot be opened (%1).").arg(file.errorString());
                    return;
                }
                picked->bytes = file.readAll();
                // The file's leading signature decides, not its name, so a PNG with another
                // extension still has its bytes kept. For other content the null format below lets
                // Qt detect the type.
                picked->png = picked->bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"));
                picked->image.loadFromData(picked->bytes, picked->png ? "PNG" : nullptr);
                if (!picked->image.isNull())
                    return;
                if (picked->bytes.isEmpty())
                    picked->problem = QStringLiteral("the file is empty.");
                else if (picked->png)
                    picked->problem = QStringLiteral("its PNG picture cannot be decoded.");
                else
                    picked->problem = QStringLiteral("its %1 bytes are no PNG or JPEG picture.")
                                          .arg(picked->bytes.size());
            }))
        return false;
    // A file that is no picture must not take the place of the one shown:
    // the plan would lose its background and the next save would store none.
    if (picked->image.isNull()) {
        // A caller that passes problem gets the reason and no dialog; without it the user is told
        // directly.
        if (problem) {
            *problem = picked->problem;
            return false;
        }
        Prompts::instance().warning(this, QStringLiteral("Verdanta SE"),
                                    QStringLiteral("The background image was not changed.\n%1\n"
                                                   "The picture cannot be read: %2")
                                        .arg(QDir::toNativeSeparators(Path), picked->problem));
        return false;
    }
    *backgroundSource = QPixmap::fromImage(picked->image);
    // Cleared for other formats, or the bytes of an earlier PNG would remain beside the new
    // picture.
    backgroundPng = picked->png ? picked->bytes : QByteArray();
    // Must follow the assignment of backgroundSource: the key identifies that pixmap's content and
    // ties the kept bytes to it.
    backgroundPngKey = backgroundSource->cacheKey();
    *backgroundImage = *backgroundSource;
    // Centres the unscaled picture on the first sensor. The halves are whole numbers, so a width
    // of 801 moves it left by 400.
    backgroundPosX = sensors[0].positionX - float(backgroundSource->width() / 2);
    backgroundPosY = sensors[0].positionY - float(backgroundSource->height() / 2);
    drawBackgroundLayer(true);
    composeLayers();
    return true;
}

void swplot::drawBackgroundLayer(bool rebuild)
{
    prepareLayer(backgroundLayer);
    // Scaling and rotating start from backgroundSource each time, so repeated changes do not add
    // up losses. Without rebuild the prepared image is reused, which is enough when just zoom or
    // position changed.
    if (rebuild) {
        if (backgroundSource->isNull()) {
            *backgroundImage = QPixmap();
        } else {
            *backgroundImage = backgroundSource->scaled(
                int(backgroundSource->width() * backgroundScale / 100.0f),
                int(backgroundSource->height() * backgroundScale / 100.0f), Qt::KeepAspectRatio,
                Qt::FastTransformation);
            if (backgroundRotation != 0.0f)
                *backgroundImage = backgroundImage->transformed(
                    QTransform().rotate(double(backgroundRotation)), Qt::FastTransformation);
        }
    }
    QPainter p(backgroundLayer);
    if (!backgroundImage->isNull())
        p.drawPixmap(QRect(int(backgroundPosX * zoom), int(backgroundPosY * zoom),
                           int(backgroundImage->width() * zoom), int(backgroundImage->height() * zoom)),
                     *backgroundImage);

    const float halfW = float(backgroundSource->width() / 2);
    const float halfH = float(backgroundSource->height() / 2);
    // The handle sits 60 image pixels from the anchor. At rotation 0 the half turn puts it above,
    // at (0, -60); at 180 it is below. It is updated on each draw, whatever the edit mode, and
    // stored without zoom.
    float h[2] = {0.0f, 60.0f};
    rotatePoint(h, backgroundRotation - 180.0f);
    backgroundRotationHandle.x = halfW + backgroundPosX + h[0];
    backgroundRotationHandle.y = halfH + backgroundPosY + h[1];

    if (editMode == EDIT_MODE_BACKGROUND) {
        const float cx = halfW + backgroundPosX;
        const float cy = halfH + backgroundPosY;
        p.setPen(QPen(Qt::red, 2));
        p.setBrush(Qt::NoBrush);
        p.drawLine(planPoint(cx, cy, zoom),
                   planPoint(backgroundRotationHandle.x, backgroundRotationHandle.y, zoom));
        p.drawEllipse(QRect(planPoint(backgroundRotationHandle.x - 12, backgroundRotationHandle.y - 12, zoom),
                            QSize(int(25 * zoom), int(25 * zoom))));
        // The tip at (0, 60) is the handle's own offset and gets the same turn, so the arrow ends
        // at the centre of the circle.
        QPolygonF arrow({QPointF(0, 60), QPointF(-10, 40), QPointF(10, 40)});
        rotatePolygon(backgroundRotation - 180.0f, arrow);
        p.setBrush(QBrush(Qt::red, Qt::SolidPattern));
        p.drawPolygon(planPolygon(arrow, cx, cy, zoom), Qt::OddEvenFill);
    }
}

void swplot::drawReferenceLengthLayer()
{
    prepareLayer(referenceLayer);
    QPainter p(referenceLayer);
    QColor clear(Qt::red);
    clear.setAlpha(0);
    p.setBrush(clear);
    p.setPen(QPen(QBrush(Qt::red), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const int side = int(6 * zoom);
    p.drawEllipse(QRect(planPoint(referenceLine[0], referenceLine[1], zoom), QSize(side, side)));
    p.drawEllipse(QRect(planPoint(referenceLine[2], referenceLine[3], zoom), QSize(side, side)));

    QFont font = swPlanFont();
    font.setWeight(75);
    // Qt needs a pixel size above zero; at zoom 0.1 the product truncates to 0 and is raised to 1.
    font.setPixelSize(qMax(1, int(8 * zoom)));
    p.setFont(font);
    const QString text = referenceLengthText();
    p.drawText(QPoint(int(zoom * (referenceLine[0] + referenceLine[2]) * 0.5f),
                      int(zoom * (referenceLine[1] + referenceLine[3]) * 0.5f)),
               text);
    // The end circles are 6 image pixels wide and placed by their top left corner, so adding 3
    // joins their centres.
    p.drawLine(planPoint(referenceLine[0] + 3, referenceLine[1] + 3, zoom),
               planPoint(referenceLine[2] + 3, referenceLine[3] + 3, zoom));
}

QString swplot::referenceLengthText() const
{
    // Metres use up to six significant digits without trailing zeros, so 12.5 reads "12.5 m"; feet
    // have two fixed decimals, so 10 metres read "32.81 feet".
    return (distanceUnit == 2)
        ? QString::number(double(referenceLength) * 3.28084, 'f', 2) + QStringLiteral(" feet")
        : QString::number(double(referenceLength), 'g', 6) + QStringLiteral(" m");
}

void swplot::drawSensorLayer()
{
    prepareLayer(sensorLayer);
    QPainter p(sensorLayer);
    for (int s = 0; s < nrOfSensors && s < SW_MAX_SENSORS; ++s) {
        sw_sensor_t &sen = sensors[s];
        if (!sen.present)
            continue;
        // positionX and positionY are the top left corner of the 6 pixel symbol; beam, handle and
        // arrow start from its centre.
        const float cx = sen.positionX + 3.0f;
        const float cy = sen.positionY + 3.0f;

        p.setPen(QPen(Qt::black, 1));
        QColor symbol(Qt::red);
        symbol.setAlpha(100);
        p.setBrush(symbol);
        p.drawEllipse(QRect(planPoint(sen.positionX, sen.positionY, zoom), QSize(int(6 * zoom), int(6 * zoom))));

        p.setPen(QPen(QColor(255, 255, 0), 3));
        p.drawText(planPoint(sen.positionX, sen.positionY, zoom), QStringLiteral("Sensor ") + QString::number(s + 1));

        // The outline points down the screen, along positive y, so azimuth 180 on an unrotated
        // background needs no turn and azimuth 0 a half turn.
        const float turn = sen.azimuthAngle - 180.0f - backgroundRotation;
        if (!hideSensorBeam) {
            // The sign is dropped and the fraction cut: -7.8 uses outline 7, and 10 or more uses
            // outline 10.
            const int e = qMin(10, int(std::fabs(sen.elevationAngle)));
            const float *bx = swBeamOutlineX(e);
            const float *by = swBeamOutlineY(e);
            QPolygonF beam;
            beam.reserve(kBeamPoints);
            // Metres become image pixels here: 350 at 0.5 metres per pixel gives 700. The turn
            // must come next, while the sensor is still the origin; after the move the beam would
            // swing round the plan's corner.
            for (int i = 0; i < kBeamPoints; ++i)
                beam << QPointF(double(bx[i] / meterPerPixel), double(by[i] / meterPerPixel));
            rotatePolygon(turn, beam);
            for (QPointF &pt : beam)
                pt = QPointF((cx + pt.x()) * zoom, (cy + pt.y()) * zoom);
            QColor pen(0, 0, 180, 120);
            p.setPen(QPen(pen, 1));
            // The gradient's radius is 100 metres on the plan. Past its last stop, at 90 metres,
            // the colour stays the same out to the edge of the beam.
            QRadialGradient g(QPointF(cx * zoom, cy * zoom), (100.0 / meterPerPixel) * zoom);
            g.setColorAt(0.0, QColor(160, 0, 0, 50));
            g.setColorAt(0.5, QColor(0, 160, 0, 50));
            g.setColorAt(0.9, QColor(0, 0, 160, 50));
            p.setBrush(QBrush(g));
            p.drawPolygon(beam, Qt::OddEvenFill);
        }

        // Worked out even when the beam is hidden or another sensor is selected, so rotationHandle
        // follows each present sensor, in image pixels without zoom.
        float h[2] = {0.0f, 20.0f};
        rotatePoint(h, turn);
        sen.rotationHandle.x = cx + h[0];
        sen.rotationHandle.y = cy + h[1];

        if (editMode == EDIT_MODE_SENSOR_POSITION && selectedSensor == s) {
            p.setPen(QPen(Qt::red, 2));
            p.setBrush(Qt::NoBrush);
            p.drawLine(planPoint(cx, cy, zoom), planPoint(sen.rotationHandle.x, sen.rotationHandle.y, zoom));
            p.drawEllipse(QRect(planPoint(sen.rotationHandle.x - 2, sen.rotationHandle.y - 2, zoom),
                                QSize(int(4 * zoom), int(4 * zoom))));
            QPolygonF arrow({QPointF(0, 20), QPointF(-2, 15), QPointF(2, 15)});
            rotatePolygon(turn, arrow);
            p.setBrush(QBrush(Qt::red, Qt::SolidPattern));
            p.drawPolygon(planPolygon(arrow, cx, cy, zoom), Qt::OddEvenFill);
            p.setPen(QPen(Qt::black, 1));
        }
    }
    if (brandingVariant == 1 && logoPixmap && !logoPixmap->isNull()) {
        // The logo keeps its size and place at any zoom. A frame 1280 wide puts its left edge at
        // 985; the cap holds it at 2260 for frames wider than 2555.
        const int v = qMin(frameSize().width() + 5, 2560);
        p.drawPixmap(QRect(v - 300, 20, logoPixmap->width() / 9, logoPixmap->height() / 9),
                     *logoPixmap);
    }
}
