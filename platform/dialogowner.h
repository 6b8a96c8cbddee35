#pragma once
// Where a dialog of the program opens, and how a progress dialog is set up,
// decided in one place for every message box, question, file dialog and
// progress dialog. A dialog opens over the window the operator works in: a
// wizard that stays on top, or a tool window beside the main window, would
// otherwise cover it, and with it the Cancel of the work started there.
// Dialogs made elsewhere (a form with no parent, a box the main window makes
// while the wizard is up) are covered by keepDialogsInFront() as they show.
// Thread contract: GUI thread only, like the dialogs themselves.

#include <QString>

class QDialog;
class QProgressDialog;
class QWidget;

namespace platform {

// The widget to give a dialog as its parent, for a caller that asked for
// `asked` (or for none). A modal dialog that is up takes it: a dialog under
// it would be blocked there. Else the window the operator works in, when the
// asked one is not that window or is hidden; else the asked one.
QWidget *dialogOwner(QWidget *asked);

// The least width that shows `title` whole in the window manager's title
// bar beside its icon and buttons, for a dialog whose contents are narrower.
int titleRoom(const QWidget &dialog, const QString &title);

// A progress dialog titled `title`, at least as wide as its title needs.
// Its Cancel (when it has one) is no default button: a Return meant for the
// window below, typed as the dialog appears, must not cancel the work
// unseen. Cancel takes a click, Space on the focused button or Escape.
void setUpProgressDialog(QProgressDialog &dialog, const QString &title);

// Sees to every dialog (a dialog or sheet, or any window shown modal) as it
// opens, whoever made it, from now on:
// - In front: while a window that stays on top is up (the wizard), a dialog
//   not already above it is made transient for it, so that the window
//   manager keeps it above (a modal dialog under it looks like a hang); a
//   modal plain window stays on top itself until hidden.
// - On its screen: fitted as fitToAvailableScreen() does, buttons in reach.
// Installing it again does nothing. GUI thread only.
void keepDialogsInFront();

// Keeps `tool` (a panel the operator works with, a plain window of its own)
// in reach of a window of the program that stays on top (the wizard), from
// now on while `tool` lives: while such a window is up (shown and not
// minimised), the tool stays on top beside it, moved off it where the screen
// has room, and is raised whenever that window is activated; once that
// window hides or is minimised, the tool stops staying on top and is
// raised above the program's other windows.
// Calling it again for the same tool does nothing. GUI thread only.
void keepInReachOfTop(QWidget *tool);

// The window of the program that stays on top (shown, not minimised), other than
// `besides` and the windows it owns; null when there is none.
QWidget *windowOnTop(const QWidget *besides = nullptr);

} // namespace platform
