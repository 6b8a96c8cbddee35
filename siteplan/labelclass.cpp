#include "labelclass.h"

#include <QMouseEvent>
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
