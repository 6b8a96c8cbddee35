#include "labelclass.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QStyle>
#include <QStyleOption>
#include <QIcon>
#include <QWheelEvent>

labelclass::labelclass(QWidget *parent)
    : QLabel(parent)
{
}

void labelclass::mousePressEvent(QMouseEvent *event) { emit signalMousePressed(event); }
void labelclass::mouseReleaseEvent(QMouseEvent *event) { emit signalMouseRelease(event); }
void labelclass::mouseDoubleClickEvent(QMouseEvent *event) { emit signalMouseDoubleClick(event); }
void labelclass::mouseMoveEvent(QMouseEvent *event) { emit signalMouseMove(event); }
void labelclass::wheelEvent(QWheelEvent *event) { emit signalMouseWheel(event); }
void labelclass::enterEvent(QEvent *event) { emit signalMouseEnterEvent(event); }
void labelclass::leaveEvent(QEvent *event) { emit signalMouseLeaveEvent(event); }

void labelclass::showFrame(const QPixmap &frame, const QRegion &changed)
{
    // A scaling label draws its picture otherwise: it keeps the ordinary road.
    if (frame.isNull() || hasScaledContents()) {
        frame_ = QPixmap();
        updateOpaquePainting();
        setPixmap(frame);
        return;
    }
    if (frame_.isNull() || frame_.size() != frame.size()
        || frame_.devicePixelRatio() != frame.devicePixelRatio()) {
        // Ask the label what it needs for a picture of this size, then let
        // it hold none: the frame is painted from frame_.
        setPixmap(frame);
        hint_ = QLabel::sizeHint();
        minimumHint_ = QLabel::minimumSizeHint();
        frame_ = frame;
        updateOpaquePainting();
        setPixmap(QPixmap());
        updateGeometry();
        update();
        return;
    }
    frame_ = frame;
    const QRegion dirty = changed.translated(frameOrigin()) & contentsRect();
    if (!dirty.isEmpty())
        update(dirty);
}

QPixmap labelclass::shownFrame() const
{
    return frame_.isNull() ? pixmap(Qt::ReturnByValue) : frame_;
}

QSize labelclass::sizeHint() const
{
    return frame_.isNull() ? QLabel::sizeHint() : hint_;
}

QSize labelclass::minimumSizeHint() const
{
    return frame_.isNull() ? QLabel::minimumSizeHint() : minimumHint_;
}

QPoint labelclass::frameOrigin() const
{
    QRect cr = contentsRect();
    cr.adjust(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const QSize size = frame_.size() / frame_.devicePixelRatio();
    return QStyle::alignedRect(layoutDirection(), align, size, cr).topLeft();
}

void labelclass::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    switch (event->type()) {
    case QEvent::EnabledChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
        updateOpaquePainting();
        break;
    default:
        break;
    }
}

void labelclass::updateOpaquePainting()
{
    // The styled background is drawn here, under the frame; an opaque one
    // hides whatever lies beneath. A disabled frame may be translucent.
    const bool opaque = !frame_.isNull() && isEnabled() && testAttribute(Qt::WA_StyledBackground)
        && palette().brush(backgroundRole()).isOpaque();
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void labelclass::paintEvent(QPaintEvent *event)
{
    if (frame_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    // As QLabel draws a picture, limited to what is to be repainted.
    QPainter painter(this);
    const QRect picture(frameOrigin(), frame_.size() / frame_.devicePixelRatio());
    const bool opaquePicture = !frame_.hasAlphaChannel();
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Qt paints no background for an opaque widget: the styled one,
        // wherever the frame does not cover it with opaque pixels.
        const QRegion bare = opaquePicture ? event->region() - picture : event->region();
        if (!bare.isEmpty()) {
            painter.save();
            painter.setClipRegion(bare);
            QStyleOption opt;
            opt.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
            painter.restore();
        }
    }
    // An opaque frame covers all it is drawn over: a repaint inside it (a
    // live frame's changed bands) needs neither the label's frame nor the
    // style's work to find that there is none to draw.
    const bool covered = isEnabled() && opaquePicture && picture.contains(event->region().boundingRect());
    if (!covered)
        drawFrame(&painter);
    QRect cr = contentsRect();
    cr.adjust(margin(), margin(), -margin(), -margin());
    QPixmap pix = frame_;
    if (!isEnabled()) {
        QStyleOption opt;
        opt.initFrom(this);
        pix = style()->generatedIconPixmap(QIcon::Disabled, pix, &opt);
    }
    style()->drawItemPixmap(&painter, cr, QStyle::visualAlignment(layoutDirection(), alignment()), pix);
}
