#pragma once
// The drawing surface of the site plan (and the title-bar buttons of the
// outer window): a label that hands its mouse events to whoever listens,
// without its own handling.
//
// Thread contract: GUI thread only. The event pointers are valid only during
// the emission; receivers are connected directly.

#include <QLabel>

class QMouseEvent;
class QWheelEvent;
class QEvent;

class labelclass : public QLabel
{
    Q_OBJECT
public:
    explicit labelclass(QWidget *parent = nullptr);

signals:
    void signalMouseDoubleClick(QMouseEvent *event);
    void signalMousePressed(QMouseEvent *event);
    void signalMouseMove(QMouseEvent *event);
    void signalMouseWheel(QWheelEvent *event);
    void signalMouseRelease(QMouseEvent *event);
    void signalMouseEnterEvent(QEvent *event);
    void signalMouseLeaveEvent(QEvent *event);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};
