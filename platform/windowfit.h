#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// Shrinks a top-level window that would open larger than the available area
// of its screen (task bars left out, room kept for the window frame) to that
// area; a window's own minimum size still holds. Windows whose content is
// taller than a laptop screen carry a scroll area, so they stay usable at the
// smaller size. Each time the window is shown, once its frame is known, the
// whole frame is moved (and if need be shrunk) into the available area.
// GUI thread only.
void fitToAvailableScreen(QWidget *window);

// Where a window's frame must go so that it lies inside `available`: the
// frame `frame` (its outer rectangle) with `margins` between frame and
// client area, keeping the client area at least `minimum`. Returns `frame`
// when it already fits.
QRect frameInside(const QRect &frame, const QMargins &margins, const QSize &minimum, const QRect &available);

} // namespace platform
