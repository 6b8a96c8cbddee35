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

void labelclass::paintEvent(QPaintEvent *event)
{
    if (frame_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    // As QLabel draws a picture, limited to what is to be repainted.
    QPainter painter(this);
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
