#pragma once
// Holds the operator's input away from every window of the program while a
// wait runs the event loop before its progress dialog shows, so that a click
// cannot start a second road meanwhile. The quit key (Ctrl+Q) goes through
// as a key press (never as the Quit shortcut, which would end the program
// under the wait), and the window system's close as it is, to whoever keeps
// a quit (the QuitLatch). Qt's ExcludeUserInputEvents would hold those too,
// and hand them later to a window the progress dialog blocks, which drops them.

// Thread contract: GUI thread only; installed on the application object for
// as long as it lives.

#include <QObject>

namespace platform {

class InputHold : public QObject
{
public:
    InputHold();
    ~InputHold() override;
    InputHold(const InputHold &) = delete;
    InputHold &operator=(const InputHold &) = delete;

    // Ctrl+Q, the program's quit wherever it is pressed.
    static bool isQuitKey(const QEvent *event);
    // A hold is in place: a wait runs before its progress dialog shows.
    static bool active();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace platform
