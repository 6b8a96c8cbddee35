#pragma once
// The drawing surface of the site plan (and the title-bar buttons of the
// outer window): a label that hands its mouse events to whoever listens,
// without its own handling. A composed frame is painted where it is shown:
// showComposition() repaints only what changed (setPixmap() would repaint the
// whole label), laying itself out as setPixmap() would, and the frame
// painter paints the repainted part straight into the window, with no frame
// image between; over an opaque styled background the label paints every
// pixel it repaints, so the widgets under it are not painted first.
// Thread contract: GUI thread only. The event pointers are valid only during
// the emission; receivers are connected directly.

#include <QLabel>
#include <QPixmap>

#include <functional>

class QMouseEvent;
class QWheelEvent;
class QEvent;

class labelclass : public QLabel
{
    Q_OBJECT
public:
    explicit labelclass(QWidget *parent = nullptr);

    // Paints the rectangles of `region` (frame pixels, inside the frame)
    // of the frame on show, every pixel opaque.
    using FramePainter = std::function<void(QPainter &painter, const QRegion &region)>;
    void setFramePainter(FramePainter paint);
    // Shows the painter's frame of `size` in place of what was shown;
    // `changed` (frame pixels) is where it differs from what was shown
    // before. A frame of another size, or the first one, repaints everything.
    // An empty size shows the label's own picture again.
    void showComposition(const QSize &size, const QRegion &changed);
    // The frame on show (showComposition), else the label's own picture.
    QPixmap shownFrame() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void signalMouseDoubleClick(QMouseEvent *event);
    void signalMousePressed(QMouseEvent *event);
    void signalMouseMove(QMouseEvent *event);
    void signalMouseWheel(QWheelEvent *event);
    void signalMouseRelease(QMouseEvent *event);
    void signalMouseEnterEvent(QEvent *event);
    void signalMouseLeaveEvent(QEvent *event);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // Sets WA_OpaquePaintEvent when paintEvent covers all it repaints.
    void updateOpaquePainting();
    // Where the frame's top-left sits in the label, as QLabel places a picture.
    QPoint frameOrigin() const;
    bool composing() const { return !frameSize_.isEmpty() && paint_; }

    FramePainter paint_;
    QSize frameSize_;          // of the frame on show, empty when none
    QSize hint_, minimumHint_; // what QLabel asks for with a picture of that size
};
