#pragma once
// Where a dialog of the program opens, and how a progress dialog is set up,
// decided in one place for every message box, question, file dialog and
// progress dialog. A dialog opens over the window the operator works in: a
// wizard that stays on top, or a tool window beside the main window, would
// otherwise cover a dialog that belongs to the main window, and with it the
// Cancel of the work the operator started there.
//
// Dialogs made elsewhere (a form with no parent, a box the main window
// makes while the wizard stays on top of it) are covered by
// keepDialogsInFront(), which every dialog passes as it is shown.
//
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

// Watches every window the application shows, from now on until it ends,
// and sees to each dialog (a dialog or sheet, or any window shown modal)
// as it opens, whoever made it:
// - In front: while a window of the program that stays on top is up (the
//   wizard), a dialog that belongs to no window above it is made transient
//   for it, so that the window manager keeps the dialog above it (a modal
//   dialog under it would leave the program looking hung). A modal window
//   the window manager would not keep above an owner stays on top itself
//   until it is hidden.
// - On its screen: fitted into the screen's available area, as
//   fitToAvailableScreen() does, so that its buttons can be reached.
// Installing it again does nothing. GUI thread only.
void keepDialogsInFront();

// The window of the program that stays on top (visible), other than
// `besides` and the windows it owns; null when there is none.
QWidget *windowOnTop(const QWidget *besides = nullptr);

} // namespace platform
