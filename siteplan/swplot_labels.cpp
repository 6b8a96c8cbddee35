// Lineals (measuring lines) and text labels, drawn together into the label
// layer.

#include "swplot.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextCodec>
#include <QTransform>
#include <cmath>
#include <cstring>

#include "platform.h"

namespace {

// The pixel size of a lineal's texts at the least: the plan's own texts
// (legend, help, sensor names) are 10 to 12 pixels.
constexpr int kLeastLinealTextPixels = 12;
// The largest size a new label gets (the wizard's size field offers 120).
constexpr int kLargestNewLabelPixels = 120;
// A new lineal's length on screen, in layer pixels.
constexpr int kNewLinealLength = 100;

float linealLength(const sw_lineal_t &l, float meterPerPixel)
{
    const float dx = l.point0X - l.point1X;
    const float dy = l.point0Y - l.point1Y;
    float d = std::sqrt(dx * dx + dy * dy);
    // Ends a hair apart still measure one pixel.
    if (d > 0.0f && d < 0.001f)
        d = 1.0f;
    return d * meterPerPixel;
}

} // namespace

QString swplot::linealLengthText(int index) const
{
    if (index < 0 || index >= SW_MAX_LINEALS)
        return QString();
    const sw_lineal_t &l = lineals[index];
    return (distanceUnit == 2)
        ? QString::number(double(l.lengthMetres) * 3.28084, 'f', 2) + QStringLiteral(" feet")
        : QString::number(double(l.lengthMetres), 'f', 2) + QStringLiteral(" m");
}

void swplot::slotAddLineal()
{
    const int j = countLineals();
    if (j >= SW_MAX_LINEALS)
        return;
    sw_lineal_t &l = lineals[j];
    l.enable = 1;
    // Where zones and labels go: not under a window that covers the plan.
    const QPointF at = newItemOrigin(kNewLinealLength, QPointF(300, 300));
    l.point0X = float(at.x() / zoom);
    l.point0Y = float(at.y() / zoom);
    l.point1X = float((at.x() + kNewLinealLength) / zoom);
    l.point1Y = l.point0Y;
    drawLabelLayer(1);
    composeLayers();
}

void swplot::slotRemoveLineal(uint8_it index)
{
    if (index >= SW_MAX_LINEALS)
        return;
    sw_lineal_t &l = lineals[index];
    l.enable = 0;
    l.point0X = l.point0Y = l.point1X = l.point1Y = 0.0f;
    l.lengthMetres = 0.0f;
    drawLabelLayer(1);
    composeLayers();
}

void swplot::slotAddTextlabel(QString LabelName)
{
    Q_UNUSED(LabelName);
    const int i = firstFreeLabel();
    sw_label_t &l = labels[i];
    l.enable = 1;
    l.textcolorRed = l.textcolorGreen = l.textcolorBlue = 255;
    // The size is kept in pixels at zoom 1: a label made on a plan shown
    // smaller gets the size that reads like the plan's other texts now.
    l.fontSize = uint8_t(qBound(12, qRound(12.0f / (zoom > 0.0f ? zoom : 1.0f)), kLargestNewLabelPixels));
    l.fontBold = l.fontUnderline = l.fontItalic = 0;
    l.rotationAngle = 0.0f;
    const QPointF at = newItemOrigin(100);
    l.positionX = float(at.x() / zoom);
    l.positionY = float(at.y() / zoom);
    std::memcpy(l.text, "TEXTLABEL", 9);
    l.textLength = 9;
    drawLabelLayer(-1);
    composeLayers();
    emit signalSendTextlabelSettings(l, uint8_it(i));
}

void swplot::slotRemoveTextLabel(uint8_it TextLabelIndex)
{
    if (TextLabelIndex >= SW_MAX_LABELS)
        return;
    std::memset(&labels[TextLabelIndex], 0, sizeof(sw_label_t));
    drawLabelLayer(-1);
    composeLayers();
}

void swplot::drawLabelLayer(int8_t highlight)
{
    prepareLayer(labelLayer);
    QPainter p(labelLayer);
    QColor clear(255, 255, 255, 0);
    p.setBrush(clear);
    const QPen white(QBrush(QColor(255, 255, 255)), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    p.setPen(white);

    for (int j = 0; j < SW_MAX_LINEALS; ++j) {
        sw_lineal_t &l = lineals[j];
        if (!l.enable)
            continue;
        l.lengthMetres = linealLength(l, meterPerPixel);
        if (editMode == EDIT_MODE_MEASURE_DISTANCE) {
            auto circle = [&](float x, float y, bool big) {
                const int r = big ? 10 : 5;
                p.setPen(QPen(big ? QColor(0, 255, 255) : QColor(255, 255, 255), 2));
                p.drawEllipse(QRect(int(x * zoom - r), int(y * zoom - r), 2 * r, 2 * r));
            };
            const bool mine = (j == selectedSubItem);
            if ((highlight == 1 || highlight == 2) && mine) {
                circle(l.point0X, l.point0Y, highlight == 1);
                circle(l.point1X, l.point1Y, highlight == 2);
            } else if (highlight == -1 || highlight == 1 || highlight == 2) {
                circle(l.point0X, l.point0Y, false);
                circle(l.point1X, l.point1Y, false);
            }
        }
        p.setPen(white);
        QFont font = swPlanFont();
        font.setWeight(75);
        // Grows with the zoom, but never below the plan's other texts: at
        // the zoom a plan opens with it would be a few pixels high.
        font.setPixelSize(qMax(kLeastLinealTextPixels, int(zoom * 12)));
        p.setFont(font);
        p.drawText(QPoint(int(l.point0X * zoom + 10), int(l.point0Y * zoom)), linealLengthText(j));
        font.setWeight(50);
        p.setFont(font);
        p.drawText(QPoint(int(l.point1X * zoom + 5), int(l.point1Y * zoom)), QString::number(j + 1));
        p.drawLine(QPoint(int(l.point0X * zoom), int(l.point0Y * zoom)),
                   QPoint(int(l.point1X * zoom), int(l.point1Y * zoom)));
    }

    for (int i = 0; i < SW_MAX_LABELS; ++i) {
        const sw_label_t &l = labels[i];
        if (!l.enable)
            continue;
        QFont font(QStringLiteral("arial"));
        font.setWeight(l.fontBold ? 75 : 50);
        const int pixel = int(l.fontSize * zoom);
        font.setPixelSize(pixel <= 1 ? 1 : pixel);
        font.setUnderline(l.fontUnderline != 0);
        font.setItalic(l.fontItalic == 1);
        const QString text =
            platform::localCodec()->toUnicode(l.text, qMin<int>(l.textLength, SW_LABEL_TEXT_SIZE));
        const QFontMetrics fm(font);
        const int w = fm.horizontalAdvance(text);
        const int h = fm.height();
        if (w > 0 && h > 0) {
            QPixmap textPixmap(w, h);
            textPixmap.fill(Qt::transparent);
            QPainter tp(&textPixmap);
            tp.setFont(font);
            tp.setPen(QColor(qBound(0, int(l.textcolorRed), 255), qBound(0, int(l.textcolorGreen), 255),
                             qBound(0, int(l.textcolorBlue), 255), 255));
            tp.drawText(QPoint(0, int(h / 1.5)), text);
            tp.end();
            const QPixmap turned = textPixmap.transformed(QTransform().rotate(double(l.rotationAngle)),
                                                          Qt::SmoothTransformation);
            p.drawPixmap(int(l.positionX * zoom), int(l.positionY * zoom), turned);
        }
        if (editMode == EDIT_MODE_TEXT_LABEL) {
            const QColor c = (selectedItem == i) ? QColor(0, 255, 0) : QColor(255, 0, 0);
            p.setPen(QPen(c, 2));
            p.setBrush(QBrush(c, Qt::SolidPattern));
            p.drawRect(QRect(int((l.positionX - 2) * zoom), int((l.positionY - 2) * zoom), int(4 * zoom),
                             int(4 * zoom)));
            p.setBrush(clear);
        }
    }
}
