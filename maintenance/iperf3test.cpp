/*
 * Runs one iperf3 client at a time as a child process and copies its output into a read-only text
 * box. The Start button checks the host, creates the process, wires its signals and launches it.
 * Both output signals lead to showOutput(), and the end of the run arrives at slotFinished() or
 * slotError(). The `process` pointer and the enabled state of the two buttons are shared by these
 * steps: the buttons go off once the client runs and come back on when it ends or fails. The
 * process object stays until the next Start or the destructor deletes it.
 */
#include "iperf3test.h"

#include "prompts.h"

#include <QApplication>
#include <QGridLayout>
#include <QHostAddress>
#include <QPushButton>
#include <QSpacerItem>
#include <QStandardPaths>
#include <QTextEdit>

namespace {
const QString kTitle = QStringLiteral("Verdanta SE");
}

iperf3test::iperf3test(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("iperf3test"));
    setWindowTitle(QStringLiteral("Network Speedtest"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/speedicon.png")));
    resize(542, 334);

    gridLayout_2 = new QGridLayout(this);
    gridLayout_2->setObjectName(QStringLiteral("gridLayout_2"));
    gridLayout = new QGridLayout;
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout_2->addLayout(gridLayout, 0, 0);

    textEdit = new QTextEdit(this);
    textEdit->setObjectName(QStringLiteral("textEdit"));
    textEdit->setReadOnly(true);
    gridLayout->addWidget(textEdit, 0, 0, 1, 3);
    // The expanding spacer takes the spare width of the lower row, so both buttons stay at its
    // right end.
    gridLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
    pushButtonStartTest = new QPushButton(QStringLiteral("Start"), this);
    pushButtonStartTest->setObjectName(QStringLiteral("pushButtonStartTest"));
    gridLayout->addWidget(pushButtonStartTest, 1, 1);
    pushButtonClose = new QPushButton(QStringLiteral("Close"), this);
    pushButtonClose->setObjectName(QStringLiteral("pushButtonClose"));
    gridLayout->addWidget(pushButtonClose, 1, 2);

    // Connects the on_<object name>_<signal> slots by looking up child objects. It must come after
    // the buttons exist and carry their names; a renamed button would lose its click handler.
    QMetaObject::connectSlotsByName(this);
}

iperf3test::~iperf3test()
{
    // The process has no parent, so it is deleted here. The signals are cut first: killing a
    // running client raises errorOccurred, and slotError() would then open a message box from
    // inside the destructor. The wait gives the client up to 3 s to end.
    if (process) {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(3000);
        }
        delete process;
        process = nullptr;
    }
}

// Stores the text unchecked; the address test is made at Start, so a new host counts from the next
// run on.
void iperf3test::setHost(const QString &host_)
{
    host = host_;
}

QStringList iperf3test::arguments(const QString &host)
{
    // The host is a list element of its own, so no shell splits or interprets it. --forceflush
    // makes iperf3 hand over its lines as they are produced instead of holding them back in a
    // buffer.
    return {QStringLiteral("-c"), host, QStringLiteral("-p"), QStringLiteral("55555"),
            QStringLiteral("--forceflush")};
}

QString iperf3test::processOutput(const QByteArray &bytes)
{
    // Text is taken up to the first zero byte: "ab\n\0xy" is cut to "ab\n" and shown as "ab". The
    // last character goes because QTextEdit::append() starts a new paragraph itself; empty input
    // stays empty.
    const int zero = bytes.indexOf('\0');
    QString text = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    text.chop(1); // the line end that ends iperf3's lines
    return text;
}

void iperf3test::on_pushButtonStartTest_clicked()
{
    delete process;
    process = nullptr;

    textEdit->clear();
    textEdit->append(QStringLiteral("Starting iperf3 with arguments: -c ") + host
                     + QStringLiteral(" -p 55555\n"));

    // The host goes onto the client's command line: only an address may, so
    // that no text can act as an option of the client.
    QHostAddress address;
    // IPv4 and IPv6 texts parse, while an empty host or a name such as "localhost" is refused. The
    // return leaves `process` null and the buttons enabled.
    if (!address.setAddress(host) || host.startsWith(QLatin1Char('-'))) {
        Prompts::instance().information(nullptr, kTitle,
                                        QStringLiteral("Can not start iperf3 application!"));
        return;
    }

    process = new QProcess;
    // The signals are connected before start(), because a failed start can be signalled from
    // inside start() or waitForStarted().
    connect(process, &QProcess::readyReadStandardOutput, this, &iperf3test::slotShowMessage);
    connect(process, &QProcess::readyReadStandardError, this, &iperf3test::slotShowErrorMessage);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
            &iperf3test::slotFinished);
    connect(process, &QProcess::errorOccurred, this, &iperf3test::slotError);

    // An absolute path from the program search; an empty one fails to start
    // and is reported like any other start failure.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("iperf3"));
    process->start(program, arguments(host), QIODevice::ReadWrite);
    process->waitForStarted(2000);
    // The state is tested instead of the result of the wait, so a client still in its starting
    // phase after 2 s counts as running. Buttons turned off here come back on in slotFinished() or
    // slotError(), which keeps a second Start from deleting a process in use.
    if (process->state() != QProcess::NotRunning) {
        setButtonsEnabled(false);
        return;
    }
    Prompts::instance().information(nullptr, kTitle,
                                    QStringLiteral("Can not start iperf3 application!"));
}

void iperf3test::showOutput(QProcess::ProcessChannel channel)
{
    if (!process)
        return;
    // Read before letting other events run: the client's end may be handled
    // inside that event processing, and its exit line must come after the
    // output that preceded it.
    const QByteArray bytes = channel == QProcess::StandardOutput ? process->readAllStandardOutput()
                                                                 : process->readAllStandardError();
    textEdit->append(processOutput(bytes));
    QApplication::processEvents(); // keeps the dialog redrawn during a run
}

void iperf3test::slotShowMessage()
{
    showOutput(QProcess::StandardOutput);
}

void iperf3test::slotShowErrorMessage()
{
    showOutput(QProcess::StandardError);
}

void iperf3test::slotFinished(int returnCode, QProcess::ExitStatus)
{
    // Output that arrived while an output handler was still running has not
    // been announced again: show it before the exit line.
    if (process) {
        // bytesAvailable() counts the current read channel only, so the channel is switched to see
        // what is left of the error output and then set back to standard output.
        if (process->bytesAvailable() > 0)
            textEdit->append(processOutput(process->readAllStandardOutput()));
        process->setReadChannel(QProcess::StandardError);
        if (process->bytesAvailable() > 0)
            textEdit->append(processOutput(process->readAllStandardError()));
        process->setReadChannel(QProcess::StandardOutput);
    }
    textEdit->append(QStringLiteral("iperf3 finished with exitcode: ") + QString::number(returnCode));
    if (process)
        disconnect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                   &iperf3test::slotFinished);
    setButtonsEnabled(true);
}

void iperf3test::slotError(QProcess::ProcessError)
{
    // Also reached when the start fails, in which case the Start handler adds its own message
    // afterwards. A crash raises errorOccurred before finished, so dropping the finished
    // connection below keeps an exit line from following the error.
    Prompts::instance().information(nullptr, kTitle, QStringLiteral("Error"));
    if (process)
        disconnect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                   &iperf3test::slotFinished);
    setButtonsEnabled(true);
}

void iperf3test::on_pushButtonClose_clicked()
{
    close();
}

void iperf3test::setButtonsEnabled(bool enabled)
{
    pushButtonStartTest->setEnabled(enabled);
    pushButtonClose->setEnabled(enabled);
}
