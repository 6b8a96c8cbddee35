#pragma once
// Every message box, question, file, colour and input dialog of the program
// goes through Prompts, so that the texts stay in one place and tests can
// answer them. The default service shows the real Qt dialogs; a test installs
// a ScriptedPrompts and queues the answers.
//
// Thread contract: GUI thread only, like the dialogs themselves.

#include <QColor>
#include <QColorDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QMessageBox>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class Prompts
{
public:
    enum class Kind { Information, Warning, Critical, Question, OpenFile, OpenFiles, SaveFile,
                      Directory, Color, Text, Integer, Double, Item, Progress };

    // Work that reports how far it got (0..100) through the callback it is
    // given; the callback may be called from any thread.
    using ProgressWork = std::function<void(const std::function<void(int)> &report)>;

    virtual ~Prompts() = default;

    // The service in use; never null.
    static Prompts &instance();
    // Installs a service (tests); nullptr restores the default one. The caller
    // keeps ownership and removes it before destroying it.
    static void install(Prompts *prompts);

    virtual QMessageBox::StandardButton information(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton warning(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton critical(QWidget *parent, const QString &title,
        const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title,
        const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
        const QString &filter, QString *selectedFilter = nullptr);
    virtual QStringList openFileNames(QWidget *parent, const QString &caption,
        const QString &dir, const QString &filter);
    // `dir` is the start folder, or a file in it to preselect. A name typed
    // without any "." gets `defaultSuffix` (without its dot) before the dialog
    // looks for an existing file, so its overwrite question is about the
    // name that is returned. With `askOverwrite` false the dialog asks
    // nothing about an existing file: for callers that ask one question
    // about every file the save replaces.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
        const QString &filter, const QString &defaultSuffix = QString(),
        QString *selectedFilter = nullptr, bool askOverwrite = true);
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);

    // Returns an invalid colour when cancelled, as QColorDialog::getColor does.
    virtual QColor color(const QColor &initial, QWidget *parent, const QString &title,
        QColorDialog::ColorDialogOptions options = {});

    virtual QString text(QWidget *parent, const QString &title, const QString &label,
        QLineEdit::EchoMode mode = QLineEdit::Normal, const QString &text = QString(),
        bool *ok = nullptr);
    virtual int integer(QWidget *parent, const QString &title, const QString &label,
        int value = 0, int min = -2147483647, int max = 2147483647, int step = 1,
        bool *ok = nullptr);
    virtual double doubleValue(QWidget *parent, const QString &title, const QString &label,
        double value = 0, double min = -2147483647, double max = 2147483647,
        int decimals = 1, bool *ok = nullptr);
    virtual QString item(QWidget *parent, const QString &title, const QString &label,
        const QStringList &items, int current = 0, bool editable = true, bool *ok = nullptr);

    // Runs `work` in a thread of its own and returns when it has ended; the
    // GUI stays responsive meanwhile behind a modal progress dialog titled
    // `title` showing `label` (shown only when the work takes a while, and
    // without a cancel button: the work decides when it is done).
    virtual void runWithProgress(QWidget *parent, const QString &title, const QString &label,
        const ProgressWork &work);

    // Work that may be asked to stop: `cancelled()` turns true once the user
    // has pressed Cancel (or the application quits); the work looks at it
    // between its steps, and a blocking call in it should look at it too
    // (for sensor transfers: a VMR6400_setTransferWatch that returns it).
    using CancellableWork = std::function<void(const std::function<void(int)> &report,
                                               const std::function<bool()> &cancelled)>;
    // As runWithProgress, with a Cancel button. True when the work ran to its
    // end without a cancel. After Cancel (or when the application quits) the
    // call waits at most CancelGraceMs for the work to stop, then answers
    // false whether or not it has: the work is left to end on its own in its
    // thread. So the work must own everything it touches (capture by value
    // or by shared pointer, never the caller's stack), and its results count
    // only when the answer is true.
    static constexpr int CancelGraceMs = 1000;
    virtual bool runCancellable(QWidget *parent, const QString &title, const QString &label,
        const CancellableWork &work);
    // As runCancellable, with an overall deadline: work still running
    // `deadlineMs` after the start is cancelled as if the user had pressed
    // Cancel then (the same grace, the same false answer), so a give-up and
    // a Cancel are one road. A negative deadline never passes.
    virtual bool runCancellableWithin(QWidget *parent, const QString &title, const QString &label,
        int deadlineMs, const CancellableWork &work);

protected:
    // The real dialog of runCancellable(Within); a negative deadline never passes.
    static bool cancellableDialog(QWidget *parent, const QString &title, const QString &label,
        int deadlineMs, const CancellableWork &work);
    // Runs `work` in a thread and spins an event loop until it has ended;
    // `tick` is called in the calling thread with the latest progress.
    static void runInThread(const ProgressWork &work, const std::function<void(int)> &tick);
    // The same, with user input let through (to the modal dialog: other
    // windows are blocked by it).
    static void runInThreadWithInput(const ProgressWork &work, const std::function<void(int)> &tick);
    // Runs a cancellable work in a detached thread that owns a copy of it and
    // the shared state; spins an event loop until it ends, or until
    // CancelGraceMs after `cancelNow()` turned true or the loop was told to
    // leave. `tick` gets the latest progress in the calling thread; user input
    // waits until `inputOpen()` turns true (a null one lets it through).
    // Returns true when the work ended without a cancel.
    static bool runDetachable(const CancellableWork &work, const std::function<void(int)> &tick,
        const std::function<bool()> &cancelNow, const std::function<void()> &onCancel = {},
        const std::function<bool()> &inputOpen = {});
};

// A Prompts that shows nothing: it records every prompt and answers from a
// queue (or with a default: Ok/Yes-less "first button", empty names, cancel).
class ScriptedPrompts : public Prompts
{
public:
    struct Record {
        Kind kind;
        QString title;
        QString text;
    };

    // Queue an answer for the next prompt of any kind: a
    // QMessageBox::StandardButton (as int), a QString / QStringList, a QColor,
    // an int or double, or an invalid QVariant for "cancel".
    void enqueue(const QVariant &answer) { m_answers.enqueue(answer); }
    QList<Record> records;
    int count(Kind kind) const;
    QString lastText() const { return records.isEmpty() ? QString() : records.last().text; }
    QString lastTitle() const { return records.isEmpty() ? QString() : records.last().title; }
    void clear() { records.clear(); m_answers.clear(); lastDialogParent.clear(); }
    // The window the last file, folder or colour dialog was given: a dialog
    // without one may open behind a window that stays on top.
    QPointer<QWidget> lastDialogParent;

    QMessageBox::StandardButton information(QWidget *, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton warning(QWidget *, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton critical(QWidget *, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override;
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) override;
    QString openFileName(QWidget *, const QString &caption, const QString &dir,
        const QString &filter, QString *selectedFilter) override;
    QStringList openFileNames(QWidget *, const QString &caption, const QString &dir,
        const QString &filter) override;
    // Takes the queued answer as the name typed (relative to the start
    // folder), adds the default suffix as the dialog does, and for an
    // existing file asks the dialog's overwrite question (Kind::Warning,
    // default No) from the queue; "No" keeps the dialog open for the next
    // queued name. Without `askOverwrite` the name is returned as typed.
    QString saveFileName(QWidget *, const QString &caption, const QString &dir,
        const QString &filter, const QString &defaultSuffix, QString *selectedFilter,
        bool askOverwrite = true) override;
    QString existingDirectory(QWidget *, const QString &caption, const QString &dir) override;
    QColor color(const QColor &initial, QWidget *, const QString &title,
        QColorDialog::ColorDialogOptions options) override;
    QString text(QWidget *, const QString &title, const QString &label,
        QLineEdit::EchoMode mode, const QString &text, bool *ok) override;
    int integer(QWidget *, const QString &title, const QString &label, int value, int min,
        int max, int step, bool *ok) override;
    double doubleValue(QWidget *, const QString &title, const QString &label, double value,
        double min, double max, int decimals, bool *ok) override;
    QString item(QWidget *, const QString &title, const QString &label, const QStringList &items,
        int current, bool editable, bool *ok) override;
    // Recorded as Kind::Progress (text = label); the work still runs in its
    // own thread, exactly as with the real dialog.
    void runWithProgress(QWidget *, const QString &title, const QString &label,
        const ProgressWork &work) override;
    // Recorded as Kind::Progress too; with cancelProgress set, Cancel is
    // "pressed" as soon as the work first reports progress above 0; the
    // wait after it is the real one's (CancelGraceMs, then the work is left
    // to end on its own).
    bool runCancellable(QWidget *, const QString &title, const QString &label,
        const CancellableWork &work) override;
    // The same, and the deadline presses Cancel as the real one's does.
    bool runCancellableWithin(QWidget *, const QString &title, const QString &label, int deadlineMs,
        const CancellableWork &work) override;
    bool cancelProgress = false;

private:
    bool scriptedRun(const QString &title, const QString &label, int deadlineMs,
        const CancellableWork &work);
    QMessageBox::StandardButton button(Kind kind, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
    QVariant next(Kind kind, const QString &title, const QString &text);
    QQueue<QVariant> m_answers;
};
