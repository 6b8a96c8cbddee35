// Painting of a subplot's canvas (see plotCanvas in plottingwidget_p.h).

#include "plottingwidget_p.h"

#include <QPaintEvent>
#include <QPainter>

#include <qwt_painter.h>

bool plotCanvas::redrawsKeptPixmap() const
{
    const QPixmap* store = backingStore();
    if (!store || !testPaintAttribute(QwtPlotCanvas::BackingStore))
        return false;  // Qwt draws onto the widget
    // Qwt's pixmap is still valid: Qwt copies it.
    if (!store->isNull() && store->size() == size())
        return false;
    // The kept pixmap's old contents must vanish under the background.
    return !testAttribute(Qt::WA_StyledBackground) && borderRadius() <= 0.0 && autoFillBackground()
           && palette().brush(backgroundRole()).isOpaque() && devicePixelRatioF() == 1.0;
}

void plotCanvas::paintEvent(QPaintEvent* event)
{
    // A replot asks for the contents (the frame stays); a paint that leaves
    // part of them out is one under an overlay or after an expose, which
    // Qwt's valid pixmap serves.
    if (!QRegion(contentsRect()).subtracted(event->region()).isEmpty() || !redrawsKeptPixmap()) {
        QwtPlotCanvas::paintEvent(event);
        return;
    }
    // What Qwt does in its paint event, into the kept pixmap instead of a
    // new one: the background, the items clipped to the contents, the frame,
    // the copy to the widget and the focus indicator over it.
    if (kept.size() != size())
        kept = QwtPainter::backingStore(this, size());
    QwtPainter::fillPixmap(this, kept);
    {
        QPainter p(&kept);
        if (QwtPlot* owner = plot()) {
            p.save();
            p.setClipRect(contentsRect(), Qt::IntersectClip);
            owner->drawCanvas(&p);
            p.restore();
        }
        if (frameWidth() > 0)
            drawBorder(&p);
    }
    // Qwt's pixmap shares the drawn pixels, so that paints of parts (an
    // overlay moving) copy them as before. Qwt lets go of them at the next
    // replot (invalidateBackingStore), and only then is the kept pixmap
    // drawn into again, unshared. The pixmap is Qwt's own, not a constant.
    *const_cast<QPixmap*>(backingStore()) = kept;

    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawPixmap(0, 0, kept);
    if (hasFocus() && focusIndicator() == CanvasFocusIndicator)
        drawFocusIndicator(&painter);
}
