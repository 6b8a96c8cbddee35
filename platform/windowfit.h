#pragma once

class QWidget;

namespace platform {

// Shrinks a top-level window that would open larger than the available area
// of its screen (task bars left out, room kept for the window frame) to that
// area; a window's own minimum size still holds. Windows whose content is
// taller than a laptop screen carry a scroll area, so they stay usable at the
// smaller size. GUI thread only.
void fitToAvailableScreen(QWidget *window);

} // namespace platform
