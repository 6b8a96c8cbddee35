#pragma once
// A small form with one or two widgets of every kind a parameter file can
// set, named like the workbench's inputs. The ".kpf" harness applies files to
// it, and the seed writer saves it, so both speak of the same names.
//
// Thread contract: GUI thread.

#include <QWidget>

namespace fuzz {

// The form; the caller owns it.
QWidget *makeParameterForm();

} // namespace fuzz
