#pragma once
// Showing a stored value in a field that offers a narrower range than the
// value's record holds (a project file or a sensor may carry an event-message
// delay of 300 s where the box offers 0 to 20). The value is shown as it is:
// the box's range is widened to hold it, and the box says so in its tooltip
// and with a yellow background, until it holds a value of its usual range
// again. The record changes only when the user edits the field; the caller's
// update guard keeps the showing itself from being written back.
//
// Thread contract: GUI thread only, like the widgets.

#include <QString>

class QComboBox;
class QDoubleSpinBox;
class QSpinBox;
class QWidget;

namespace storedvalue {

// The range the box offers for new values (by default the range the form
// gave it).
void setUsualRange(QSpinBox *box, int lo, int hi);
void setUsualRange(QDoubleSpinBox *box, double lo, double hi);

// Sets the box to `value`, widening its range where the usual one does not
// hold it.
void show(QSpinBox *box, int value);
void show(QDoubleSpinBox *box, double value);

// A combo box whose first `usual` items stand for the codes first, first + 1,
// ...: selects the item of `code`, or, for a code outside them, an extra item
// `text` that carries the code as its item data. codeOf() answers the code of
// an item (its data where it has some).
void showCode(QComboBox *box, int usual, int first, int code, const QString &text);
int codeOf(const QComboBox *box, int index, int first);

// Whether the box shows a value outside its usual range.
bool isMarked(const QWidget *box);

} // namespace storedvalue
