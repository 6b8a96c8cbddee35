#include "prompts.h"
#include "dialogowner.h"
#include "inputhold.h"

#include "detachedend.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

namespace {
Prompts g_defaultPrompts;
Prompts *g_prompts = nullptr;
void runInThreadFlags(const Prompts::ProgressWork &work, const std::function<void(int)> &tick,
    QEventLoop::ProcessEventsFlags flags, const std::function<bool()> &inputOpen = {});
}

Prompts &Prompts::instance()
{
    return g_prompts ? *g_prompts : g_defaultPrompts;
}

void Prompts::install(Prompts *prompts)
{
    g_prompts = prompts;
}

namespace {

// A box as wide as its title needs: a window manager cuts a title that is
// longer than the box's text ("Verdanta Recording" over "Discard this
// recording?").
QMessageBox::StandardButton showBox(QMessageBox::Icon icon, QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, platform::dialogOwner(parent));
    box.setDefaultButton(defaultButton);
    const int width = platform::titleRoom(box, title);
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    if (box.exec() == -1)
        return QMessageBox::Cancel;
    return QMessageBox::StandardButton(box.standardButton(box.clickedButton()));
}

} // namespace

QMessageBox::StandardButton Prompts::information(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompts::warning(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompts::critical(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton Prompts::question(QWidget *parent, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    return showBox(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

namespace {
// The folder a file dialog starts in for `dir`, and the name it preselects.
QString startFolderOf(const QString &dir)
{
    const QFileInfo info(dir);
    return dir.isEmpty() || info.isDir() ? dir : info.absolutePath();
}

// Qt's file dialog writes its own settings (history, side bar, view) as it
// is destroyed, and syncs that file in the GUI thread, where a busy disk
// holds it for up to a second. One dialog is kept and set up afresh for
// each question, so closing it writes nothing; it goes at the program's
// end (or with the window it was last shown over).
QFileDialog &keptFileDialog(QWidget *asked, const QString &caption, const QString &dir, const QString &filter,
                            QFileDialog::FileMode mode, QFileDialog::AcceptMode accept,
                            QFileDialog::Options options)
{
    static QPointer<QFileDialog> kept;
    QWidget *parent = platform::dialogOwner(asked);
    if (!kept) {
        kept = new QFileDialog(parent);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, kept.data(), [] { delete kept.data(); });
    } else if (kept->parentWidget() != parent) {
        kept->setParent(parent, kept->windowFlags());
    }
    QFileDialog &d = *kept;
    d.setWindowTitle(caption);
    d.setOptions(options);
    d.setFileMode(mode);
    d.setAcceptMode(accept);
    d.setDefaultSuffix(QString());
    d.setNameFilter(filter);
    d.setDirectory(startFolderOf(dir));
    d.selectFile(!dir.isEmpty() && !QFileInfo(dir).isDir() ? QFileInfo(dir).fileName() : QString());
    return d;
}

QStringList askFiles(QFileDialog &d, QString *selectedFilter)
{
    if (selectedFilter && !selectedFilter->isEmpty())
        d.selectNameFilter(*selectedFilter);
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty())
        return {};
    if (selectedFilter)
        *selectedFilter = d.selectedNameFilter();
    return d.selectedFiles();
}

QString withDefaultSuffix(const QString &name, const QString &defaultSuffix)
{
    if (defaultSuffix.isEmpty() || QFileInfo(name).fileName().contains(QLatin1Char('.')))
        return name;
    return name + QLatin1Char('.') + defaultSuffix;
}
} // namespace

QString Prompts::openFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, QString *selectedFilter)
{
    QFileDialog &d = keptFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen,
                                    QFileDialog::Options());
    return askFiles(d, selectedFilter).value(0);
}

QStringList Prompts::openFileNames(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter)
{
    QFileDialog &d = keptFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen,
                                    QFileDialog::Options());
    return askFiles(d, nullptr);
}

QString Prompts::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &filter, const QString &defaultSuffix, QString *selectedFilter, bool askOverwrite)
{
    QFileDialog::Options options = askOverwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
    // A desktop's own dialog asks about overwriting before Qt adds the
    // suffix, so "run" would be checked while "run.bin" is replaced; Qt's
    // dialog adds the suffix first and asks about the file it returns.
    if (!defaultSuffix.isEmpty())
        options |= QFileDialog::DontUseNativeDialog;
    QFileDialog &d = keptFileDialog(parent, caption, dir, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave, options);
    d.setDefaultSuffix(defaultSuffix);
    return askFiles(d, selectedFilter).value(0);
}

QString Prompts::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    QFileDialog &d = keptFileDialog(parent, caption, dir, QString(), QFileDialog::Directory, QFileDialog::AcceptOpen,
                                    QFileDialog::ShowDirsOnly);
    return askFiles(d, nullptr).value(0);
}

QColor Prompts::color(const QColor &initial, QWidget *parent, const QString &title,
    QColorDialog::ColorDialogOptions options)
{
    return QColorDialog::getColor(initial, platform::dialogOwner(parent), title, options);
}

QString Prompts::text(QWidget *parent, const QString &title, const QString &label,
    QLineEdit::EchoMode mode, const QString &text, bool *ok)
{
    return QInputDialog::getText(platform::dialogOwner(parent), title, label, mode, text, ok);
}

int Prompts::integer(QWidget *parent, const QString &title, const QString &label, int value,
    int min, int max, int step, bool *ok)
{
    return QInputDialog::getInt(platform::dialogOwner(parent), title, label, value, min, max, step, ok);
}

double Prompts::doubleValue(QWidget *parent, const QString &title, const QString &label,
    double value, double min, double max, int decimals, bool *ok)
{
    return QInputDialog::getDouble(platform::dialogOwner(parent), title, label, value, min, max, decimals, ok);
}

QString Prompts::item(QWidget *parent, const QString &title, const QString &label,
    const QStringList &items, int current, bool editable, bool *ok)
{
    return QInputDialog::getItem(platform::dialogOwner(parent), title, label, items, current, editable, ok);
}

void Prompts::runInThread(const ProgressWork &work, const std::function<void(int)> &tick)
{
    runInThreadFlags(work, tick, QEventLoop::ExcludeUserInputEvents);
}

void Prompts::runInThreadWithInput(const ProgressWork &work, const std::function<void(int)> &tick)
{
    runInThreadFlags(work, tick, QEventLoop::AllEvents);
}

namespace {
void runInThreadFlags(const Prompts::ProgressWork &work, const std::function<void(int)> &tick,
    QEventLoop::ProcessEventsFlags flags, const std::function<bool()> &inputOpen)
{
    std::atomic<int> percent{-1}; // -1 until the work reports
    std::atomic<bool> done{false};
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(50);
    bool letInput = false;
    bool told = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (tick && percent.load() >= 0)
            tick(percent.load());
        if (done.load()) {
            loop.quit();
        } else if (!letInput && inputOpen && inputOpen()) {
            // The modal progress dialog shows: input may come now (it can
            // reach only the dialog), so a key pressed meanwhile, Quit among
            // them, is not held for a window that is gone when it arrives.
            letInput = true;
            told = true;
            loop.quit();
        }
    });
    std::thread worker([&] {
        work([&](int p) { percent.store(p); });
        done.store(true);
        // Wake the loop at once: waiting for the next progress tick would
        // add up to a whole tick to every short job (a rename takes well
        // under a millisecond). Posted before exec() runs, it is still seen.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    poll.start();
    // The work ends by itself; the loop only keeps the window painted and
    // the progress shown. Before a progress dialog shows, input is held
    // but for a quit, which waits in the latch for the work's end.
    const bool holdOwn = inputOpen && (flags & QEventLoop::ExcludeUserInputEvents);
    do {
        told = false;
        if (holdOwn && !letInput) {
            platform::InputHold held;
            loop.exec();
        } else {
            loop.exec(letInput ? QEventLoop::AllEvents : flags);
        }
    } while (told && !done.load());
    worker.join();
}
} // namespace

void Prompts::runWithProgress(QWidget *parent, const QString &title, const QString &label,
    const ProgressWork &work)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        runInThread(work, nullptr); // no windows in a program without a GUI
        return;
    }
    // A busy indicator until the work reports an amount: a work that cannot
    // tell how far it is must not look stuck at 0 %.
    QProgressDialog dialog(label, QString(), 0, 0, platform::dialogOwner(parent));
    platform::setUpProgressDialog(dialog, title);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoClose(false);
    dialog.setValue(0);
    runInThreadFlags(
        work,
        [&](int p) {
            if (dialog.maximum() == 0)
                dialog.setRange(0, 100);
            dialog.setValue(qBound(0, p, 99));
        },
        QEventLoop::ExcludeUserInputEvents, [&] { return dialog.isVisible(); });
    dialog.setRange(0, 100);
    dialog.setValue(100);
}

bool Prompts::runDetachable(const CancellableWork &work, const std::function<void(int)> &tick,
    const std::function<bool()> &cancelNow, const std::function<void()> &onCancel,
    const std::function<bool()> &inputOpen)
{
    // Everything the thread touches lives here, owned by the thread and this
    // call together: the call may return before the work has ended.
    struct Shared {
        std::atomic<int> percent{0};
        platform::DetachedEnd ended;
        std::atomic<bool> cancel{false};
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work] {
        work([shared](int p) { shared->percent.store(p); }, [shared] { return shared->cancel.load(); });
        shared->ended.markDone();
    }).detach();

    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QElapsedTimer sinceCancel;
    // Until the progress dialog shows, input waits: the window stays painted
    // and its timers run, but a click cannot start a second road meanwhile.
    bool letInput = !inputOpen;
    bool told = false; // the loop was told to leave by the poll below
    auto requestCancel = [&] {
        if (shared->cancel.exchange(true))
            return;
        sinceCancel.start();
        if (onCancel)
            onCancel();
    };
    // The work has ended, or its grace after a cancel is over.
    auto over = [&] {
        return shared->ended.done() || (shared->cancel.load() && sinceCancel.elapsed() >= CancelGraceMs);
    };
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (tick)
            tick(shared->percent.load());
        if (!shared->cancel.load() && cancelNow && cancelNow())
            requestCancel();
        if (over()) {
            told = true;
            loop.quit();
        } else if (!letInput && inputOpen && inputOpen()) {
            letInput = true;
            told = true;
            loop.quit();
        }
    });
    poll.start();
    while (!over()) {
        told = false;
        if (letInput) {
            loop.exec();
        } else {
            // A quit still reaches the latch, which cancels the work.
            platform::InputHold held;
            loop.exec();
        }
        if (told)
            continue;
        // A loop that left on its own: the application quits, and until it
        // has, every loop leaves at once. The work is cancelled and waited
        // for, asleep, through what is left of its grace.
        requestCancel();
        shared->ended.waitFor(CancelGraceMs - sinceCancel.elapsed());
        break;
    }
    if (!shared->ended.done())
        qInfo("A cancelled job did not stop within %d ms; it is left to end on its own", CancelGraceMs);
    return shared->ended.done() && !shared->cancel.load();
}

bool Prompts::runCancellable(QWidget *parent, const QString &title, const QString &label,
    const CancellableWork &work)
{
    return cancellableDialog(parent, title, label, -1, work);
}

bool Prompts::runCancellableWithin(QWidget *parent, const QString &title, const QString &label,
    int deadlineMs, const CancellableWork &work)
{
    return cancellableDialog(parent, title, label, deadlineMs, work);
}

namespace {
// True once `deadlineMs` (not negative) has passed on `clock`.
bool passed(const QElapsedTimer &clock, int deadlineMs)
{
    return deadlineMs >= 0 && clock.elapsed() >= deadlineMs;
}
} // namespace

bool Prompts::cancellableDialog(QWidget *parent, const QString &title, const QString &label,
    int deadlineMs, const CancellableWork &work)
{
    QElapsedTimer clock;
    clock.start();
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) // no windows without a GUI
        return runDetachable(work, nullptr, [&] { return passed(clock, deadlineMs); });
    QProgressDialog dialog(label, QObject::tr("Cancel"), 0, 100, platform::dialogOwner(parent));
    platform::setUpProgressDialog(dialog, title);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(500);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setValue(0);
    // The dialog stays up after Cancel (QProgressDialog would hide itself)
    // until the work has stopped, or its grace has run out.
    bool pressed = false;
    QObject::disconnect(&dialog, &QProgressDialog::canceled, &dialog, &QProgressDialog::cancel);
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, [&] { pressed = true; });
    const bool complete = runDetachable(work, [&](int p) { dialog.setValue(qBound(0, p, 99)); },
        [&] { return pressed || passed(clock, deadlineMs); },
        [&] { dialog.setLabelText(QObject::tr("Cancelling...")); },
        [&] { return dialog.isVisible(); });
    dialog.setValue(100);
    return complete;
}

// ---- ScriptedPrompts ----

void ScriptedPrompts::runWithProgress(QWidget *, const QString &title, const QString &label,
    const ProgressWork &work)
{
    records.append({Kind::Progress, title, label});
    runInThread(work, nullptr);
}

bool ScriptedPrompts::runCancellable(QWidget *, const QString &title, const QString &label,
    const CancellableWork &work)
{
    return scriptedRun(title, label, -1, work);
}

bool ScriptedPrompts::runCancellableWithin(QWidget *, const QString &title, const QString &label,
    int deadlineMs, const CancellableWork &work)
{
    return scriptedRun(title, label, deadlineMs, work);
}

bool ScriptedPrompts::scriptedRun(const QString &title, const QString &label, int deadlineMs,
    const CancellableWork &work)
{
    QElapsedTimer clock;
    clock.start();
    records.append({Kind::Progress, title, label});
    // The scripted Cancel is pressed in the work's own thread, at the report
    // itself, so that a test knows which step was the last.
    auto pressed = std::make_shared<std::atomic<bool>>(false);
    const bool cancelAtFirstStep = cancelProgress;
    CancellableWork scripted = [work, pressed, cancelAtFirstStep](const std::function<void(int)> &report,
                                                                   const std::function<bool()> &cancelled) {
        work([&](int p) {
            if (cancelAtFirstStep && p > 0)
                pressed->store(true);
            report(p);
        }, [&] { return pressed->load() || cancelled(); });
    };
    return runDetachable(scripted, nullptr,
        [pressed, &clock, deadlineMs] { return pressed->load() || passed(clock, deadlineMs); });
}

int ScriptedPrompts::count(Kind kind) const
{
    int n = 0;
    for (const Record &r : records)
        n += r.kind == kind;
    return n;
}

QVariant ScriptedPrompts::next(Kind kind, const QString &title, const QString &text)
{
    records.append({kind, title, text});
    return m_answers.isEmpty() ? QVariant() : m_answers.dequeue();
}

QMessageBox::StandardButton ScriptedPrompts::button(Kind kind, const QString &title,
    const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    const QVariant a = next(kind, title, text);
    if (a.isValid())
        return static_cast<QMessageBox::StandardButton>(a.toInt());
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    // The first button in the order Qt lays them out is the usual "accept".
    for (int b = QMessageBox::FirstButton; b <= QMessageBox::LastButton; b <<= 1)
        if (buttons & b)
            return static_cast<QMessageBox::StandardButton>(b);
    return QMessageBox::Ok;
}

QMessageBox::StandardButton ScriptedPrompts::information(QWidget *, const QString &title,
    const QString &text, QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return button(Kind::Information, title, text, b, d);
}

QMessageBox::StandardButton ScriptedPrompts::warning(QWidget *, const QString &title,
    const QString &text, QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return button(Kind::Warning, title, text, b, d);
}

QMessageBox::StandardButton ScriptedPrompts::critical(QWidget *, const QString &title,
    const QString &text, QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return button(Kind::Critical, title, text, b, d);
}

QMessageBox::StandardButton ScriptedPrompts::question(QWidget *, const QString &title,
    const QString &text, QMessageBox::StandardButtons b, QMessageBox::StandardButton d)
{
    return button(Kind::Question, title, text, b, d);
}

QString ScriptedPrompts::openFileName(QWidget *parent, const QString &caption, const QString &,
    const QString &, QString *)
{
    lastDialogParent = parent;
    return next(Kind::OpenFile, caption, QString()).toString();
}

QStringList ScriptedPrompts::openFileNames(QWidget *parent, const QString &caption, const QString &,
    const QString &)
{
    lastDialogParent = parent;
    return next(Kind::OpenFiles, caption, QString()).toStringList();
}

QString ScriptedPrompts::saveFileName(QWidget *parent, const QString &caption, const QString &dir,
    const QString &, const QString &defaultSuffix, QString *, bool askOverwrite)
{
    lastDialogParent = parent;
    for (;;) {
        const QString typed = next(Kind::SaveFile, caption, QString()).toString();
        if (typed.isEmpty())
            return QString();
        QString name = withDefaultSuffix(typed, defaultSuffix);
        if (QFileInfo(name).isRelative() && !dir.isEmpty())
            name = QDir(startFolderOf(dir)).filePath(name);
        const QFileInfo info(name);
        if (!askOverwrite || !info.exists())
            return name;
        // The words and buttons of Qt's own save dialog.
        const QString question = QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                                     .arg(info.fileName());
        if (button(Kind::Warning, caption, question, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
            == QMessageBox::Yes)
            return name;
    }
}

QString ScriptedPrompts::existingDirectory(QWidget *parent, const QString &caption, const QString &)
{
    lastDialogParent = parent;
    return next(Kind::Directory, caption, QString()).toString();
}

QColor ScriptedPrompts::color(const QColor &, QWidget *parent, const QString &title,
    QColorDialog::ColorDialogOptions)
{
    lastDialogParent = parent;
    const QVariant a = next(Kind::Color, title, QString());
    return a.isValid() ? a.value<QColor>() : QColor();
}

QString ScriptedPrompts::text(QWidget *, const QString &title, const QString &label,
    QLineEdit::EchoMode, const QString &, bool *ok)
{
    const QVariant a = next(Kind::Text, title, label);
    if (ok)
        *ok = a.isValid();
    return a.toString();
}

int ScriptedPrompts::integer(QWidget *, const QString &title, const QString &label, int value,
    int, int, int, bool *ok)
{
    const QVariant a = next(Kind::Integer, title, label);
    if (ok)
        *ok = a.isValid();
    return a.isValid() ? a.toInt() : value;
}

double ScriptedPrompts::doubleValue(QWidget *, const QString &title, const QString &label,
    double value, double, double, int, bool *ok)
{
    const QVariant a = next(Kind::Double, title, label);
    if (ok)
        *ok = a.isValid();
    return a.isValid() ? a.toDouble() : value;
}

QString ScriptedPrompts::item(QWidget *, const QString &title, const QString &label,
    const QStringList &items, int current, bool, bool *ok)
{
    const QVariant a = next(Kind::Item, title, label);
    if (ok)
        *ok = a.isValid();
    if (a.isValid())
        return a.toString();
    return (current >= 0 && current < items.size()) ? items.at(current) : QString();
}
