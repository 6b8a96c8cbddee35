#pragma once

class QWidget;

namespace platform {

// Brings a top-level window the operator asks for again to the front of the
// program's windows: shown, taken out of the task bar when minimised (a
// maximised window comes back maximised), raised and made the active window.
// The window stays an ordinary top-level window: a later click on another
// window may cover it again, and the same call brings it back.
// GUI thread only.
void bringToFront(QWidget *window);

} // namespace platform
