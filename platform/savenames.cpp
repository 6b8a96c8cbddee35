/*
 * Builds the names a save writes to and settles the question of replacing before the caller writes
 * anything. askSaveName() loops between the file dialog and one question, and passes each typed
 * name through withSuffix() first, so that the existence check sees the name that is returned and
 * not the one typed. besideWithSuffix() stands apart and names a companion file in the same
 * folder.
 */
#include "savenames.h"

#include "prompts.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString withSuffix(const QString &name, const QString &suffix)
{
    const QString dotted = QLatin1Char('.') + suffix;
    const QString file = QFileInfo(name).fileName();
    // The size test keeps a bare ".bin" from passing as a name that already has its suffix: it
    // becomes ".bin.bin".
    if (file.size() > dotted.size() && file.endsWith(dotted, Qt::CaseInsensitive))
        return name.left(name.size() - dotted.size()) + dotted.toLower();
    return name + dotted;
}

QString besideWithSuffix(const QString &name, const QString &suffix)
{
    const QFileInfo info(name);
    const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
    const QString beside = info.dir().filePath(base + QLatin1Char('.') + suffix);
    // For "/data/site.kprj" and "kprj" the replaced name would be the input again, so the suffix
    // is added once more: "/data/site.kprj.kprj".
    return beside == info.filePath() ? beside + QLatin1Char('.') + suffix : beside;
}

QString askSaveName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                    const QString &suffix, const std::function<QStringList(const QString &)> &filesWritten)
{
    QString start = dir;
    for (;;) {
        // The dialog asks nothing: one question below covers the name and
        // every file beside it that the save replaces.
        const QString typed = Prompts::instance().saveFileName(parent, caption, start, filter, suffix,
                                                               nullptr, false);
        if (typed.isEmpty())
            return QString();
        const QString name = withSuffix(typed, suffix);
        QStringList files = filesWritten ? filesWritten(name) : QStringList();
        // The callback may be null or leave the name itself out; putting it in front has it
        // checked in either case.
        if (!files.contains(name))
            files.prepend(name);
        QStringList existing;
        for (const QString &f : files) {
            if (QFileInfo::exists(f))
                existing << QFileInfo(f).fileName();
        }
        if (existing.isEmpty())
            return name;
        const QString text = existing.size() == 1
            ? QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(existing.first())
            : QStringLiteral("These files already exist:\n%1\nDo you want to replace them?")
                  .arg(existing.join(QLatin1Char('\n')));
        // A warning, in the words of the file dialog's own question.
        if (Prompts::instance().warning(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::No)
            == QMessageBox::Yes)
            return name;
        start = name; // the dialog comes back with the name preselected
    }
}

} // namespace platform
