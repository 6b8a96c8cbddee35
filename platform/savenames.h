#pragma once
// Names of files the program saves under a name the operator types: the name
// always ends in the file's own suffix ("site.v2" becomes "site.v2.bin",
// "run.BIN" becomes "run.bin"), and before anything is written the operator
// is asked about every existing file the save will replace (a recording
// replaces its video and project file too).
//
// Thread contract: GUI thread (askSaveName asks through Prompts); the name
// functions are pure and may run in any thread.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace platform {

// `name` with `suffix` (no dot) as its last suffix: kept when it ends in
// "." + suffix in any case (the suffix then written in lower case), else
// "." + suffix appended ("a.b.c" -> "a.b.c.bin").
QString withSuffix(const QString &name, const QString &suffix);

// `name` with its last suffix replaced by `suffix` ("site.v2.bin" ->
// "site.v2.kprj"; a name without a suffix gets it appended), never `name`
// itself.
QString besideWithSuffix(const QString &name, const QString &suffix);

// Asks for a name with the save dialog (caption, start `dir`, `filter`,
// default suffix `suffix`), gives it `suffix` as withSuffix() does, and when
// one of `filesWritten(name)` (the name itself among them) exists, asks once
// whether to replace them all (the dialog itself asks nothing); No brings
// the dialog back. "" when the operator cancels.
QString askSaveName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                    const QString &suffix,
                    const std::function<QStringList(const QString &)> &filesWritten = nullptr);

} // namespace platform
