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

void labelclass::setFramePainter(FramePainter paint)
{
    paint_ = std::move(paint);
}

void labelclass::showComposition(const QSize &size, const QRegion &changed)
{
    // A scaling label draws its picture otherwise: it keeps the ordinary road.
    if (size.isEmpty() || !paint_ || hasScaledContents()) {
        QPixmap frame;
        if (!size.isEmpty() && paint_) {
            frameSize_ = size;
            frame = shownFrame();
        }
        frameSize_ = QSize();
        updateOpaquePainting();
        setPixmap(frame);
        return;
    }
    if (frameSize_ != size) {
        // Ask the label what it needs for a picture of this size, then let
        // it hold none: the frame is painted by paint_.
        setPixmap(QPixmap(size));
        hint_ = QLabel::sizeHint();
        minimumHint_ = QLabel::minimumSizeHint();
        frameSize_ = size;
        updateOpaquePainting();
        setPixmap(QPixmap());
        updateGeometry();
        update();
        return;
    }
    const QRegion dirty = changed.translated(frameOrigin()) & contentsRect();
    if (!dirty.isEmpty())
        update(dirty);
}

QPixmap labelclass::shownFrame() const
{
    if (!composing())
        return pixmap(Qt::ReturnByValue);
    QPixmap frame(frameSize_);
    QPainter p(&frame);
    paint_(p, QRegion(QRect(QPoint(0, 0), frameSize_)));
    return frame;
}

QSize labelclass::sizeHint() const
{
    return composing() ? hint_ : QLabel::sizeHint();
}

QSize labelclass::minimumSizeHint() const
{
    return composing() ? minimumHint_ : QLabel::minimumSizeHint();
}

QPoint labelclass::frameOrigin() const
{
    QRect cr = contentsRect();
    cr.adjust(margin(), margin(), -margin(), -margin());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    return QStyle::alignedRect(layoutDirection(), align, frameSize_, cr).topLeft();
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
    const bool opaque = composing() && isEnabled() && testAttribute(Qt::WA_StyledBackground)
        && palette().brush(backgroundRole()).isOpaque();
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void labelclass::paintEvent(QPaintEvent *event)
{
    if (!composing()) {
        QLabel::paintEvent(event);
        return;
    }
    // Where QLabel would draw a picture, limited to what is to be repainted.
    QPainter painter(this);
    QRect cr = contentsRect();
    cr.adjust(margin(), margin(), -margin(), -margin());
    const QRect picture = QRect(frameOrigin(), frameSize_) & cr;
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Qt paints no background for an opaque widget: the styled one,
        // wherever the frame does not cover it.
        const QRegion bare = event->region() - picture;
        if (!bare.isEmpty()) {
            painter.save();
            painter.setClipRegion(bare);
            QStyleOption opt;
            opt.initFrom(this);
            style()->drawPrimitive(QStyle::PE_Widget, &opt, &painter, this);
            painter.restore();
        }
    }
    // The frame is opaque: a repaint inside it (a live frame's changed
    // bands) needs neither the label's frame nor the style's work to find
    // that there is none to draw.
    const bool covered = isEnabled() && picture.contains(event->region().boundingRect());
    if (!covered)
        drawFrame(&painter);
    if (!isEnabled()) {
        QStyleOption opt;
        opt.initFrom(this);
        const QPixmap pix = style()->generatedIconPixmap(QIcon::Disabled, shownFrame(), &opt);
        style()->drawItemPixmap(&painter, cr, QStyle::visualAlignment(layoutDirection(), alignment()), pix);
        return;
    }
    const QRegion region = (event->region() & picture).translated(-frameOrigin());
    if (region.isEmpty())
        return;
    painter.translate(frameOrigin());
    paint_(painter, region);
}
