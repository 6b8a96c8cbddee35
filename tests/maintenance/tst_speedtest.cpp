// The speed test dialog: the iperf3 client's five arguments and output
// against a stand-in program, start failures and crashes, and a real run
// against `iperf3 -s` on loopback.
#include <QtTest>

#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cerrno>
#include <csignal>

#include "iperf3test.h"
#include "prompts.h"
#include "requirepeer.h"
#include "testdeadline.h"

namespace {
const QString kStart = QStringLiteral("Starting iperf3 with arguments: -c ");
}

// Each test opens the dialog, sets a host and clicks Start; PATH decides which client that click
// finds: the fake script, none at all, or the installed iperf3. Message boxes go to m_prompts
// instead of the screen, so their number, title and text can be compared. init() puts back both
// between tests, and a test that wants the fake must choose its mode through useFake().
class tst_speedtest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        Prompts::install(&m_prompts);
        // Kept before anything changes it: useFake() builds on this value, and init() and
        // cleanupTestCase() return to it.
        m_path = qgetenv("PATH");
        QVERIFY(m_fakeBin.isValid() && m_emptyBin.isValid());
        const QString fake = m_fakeBin.filePath(QStringLiteral("iperf3"));
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("VERDANTA_TEST_DATA"))
                                + QStringLiteral("/fakeiperf3.sh"), fake));
        // Without the execute bit the copy would not be found as a program in PATH, so it is set
        // here whatever mode the data file has.
        QVERIFY(QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void cleanupTestCase()
    {
        Prompts::install(nullptr);
        qputenv("PATH", m_path);
        stopServer();
    }
    void init()
    {
        // Tests compare absolute record counts, so prompts left from an earlier test would fail
        // them.
        m_prompts.clear();
        qputenv("PATH", m_path);
    }

    void form()
    {
        iperf3test dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Network Speedtest"));
        QVERIFY(dlg.textEdit->isReadOnly());
        QCOMPARE(dlg.pushButtonStartTest->text(), QStringLiteral("Start"));
        QCOMPARE(dlg.pushButtonClose->text(), QStringLiteral("Close"));
        // The process is made by Start, not by the constructor.
        QVERIFY(!dlg.process);
        QVERIFY(dlg.host.isEmpty());
    }

    void argumentsAndExitLine()
    {
        useFake("args");
        iperf3test dlg;
        dlg.setHost(QStringLiteral("192.168.178.253"));
        dlg.pushButtonStartTest->click();
        QVERIFY(dlg.process);
        // Start is enabled again when the run has ended, which makes it the signal to wait for.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.pushButtonStartTest->isEnabled(), loadScaledMs(10000));
        QVERIFY(dlg.pushButtonClose->isEnabled());
        // The start line names four arguments; the fake echoes what it really got, which adds
        // --forceflush. The blank line comes from the line end that closes the start line,
        // followed by output on a new line of its own.
        QCOMPARE(dlg.textEdit->toPlainText(),
                 kStart + QStringLiteral("192.168.178.253 -p 55555\n\n")
                     + QStringLiteral("ARGS[-c][192.168.178.253][-p][55555][--forceflush]\n")
                     + QStringLiteral("iperf3 finished with exitcode: 3"));
        QCOMPARE(m_prompts.records.size(), 0);

        // A second run clears the output and replaces the client.
        QProcess *first = dlg.process;
        // A QPointer turns null when its object is destroyed. It is checked straight after the
        // click, so the old process must be gone by then and not merely scheduled for deletion.
        QPointer<QProcess> watch(first);
        useFake("stderr");
        dlg.pushButtonStartTest->click();
        QVERIFY(watch.isNull());
        QTRY_VERIFY_WITH_TIMEOUT(dlg.pushButtonStartTest->isEnabled(), loadScaledMs(10000));
        const QString text = dlg.textEdit->toPlainText();
        QVERIFY2(!text.contains(QStringLiteral("ARGS")), qPrintable(text));
        // Standard error is shown like standard output, line end dropped.
        QVERIFY2(text.contains(QStringLiteral("iperf3: error - unable to connect to server\n"
                                              "iperf3 finished with exitcode: 1")),
                 qPrintable(text));
    }

    void crashShowsError()
    {
        useFake("crash");
        iperf3test dlg;
        dlg.setHost(QStringLiteral("127.0.0.1"));
        dlg.pushButtonStartTest->click();
        QTRY_COMPARE_WITH_TIMEOUT(m_prompts.records.size(), 1, loadScaledMs(10000));
        QCOMPARE(m_prompts.records[0].title, QStringLiteral("Verdanta SE"));
        QCOMPARE(m_prompts.records[0].text, QStringLiteral("Error"));
        QVERIFY(dlg.pushButtonStartTest->isEnabled());
        QVERIFY(dlg.pushButtonClose->isEnabled());
        // The error may be reported before the process is seen to end. Waiting for NotRunning and
        // then handling pending events gives a late exit line its chance to appear before its
        // absence is checked.
        QTRY_COMPARE_WITH_TIMEOUT(dlg.process->state(), QProcess::NotRunning, loadScaledMs(5000));
        QCoreApplication::processEvents();
        QVERIFY(!dlg.textEdit->toPlainText().contains(QStringLiteral("finished with exitcode")));
    }

    void clientMissing()
    {
        // PATH holds the empty folder alone, so an installed iperf3 cannot be found either.
        qputenv("PATH", QFile::encodeName(m_emptyBin.path()));
        iperf3test dlg;
        dlg.setHost(QStringLiteral("127.0.0.1"));
        dlg.pushButtonStartTest->click();
        // No wait here: both prompts are recorded by the time click() returns, the general error
        // first and the explanation after it.
        QCOMPARE(m_prompts.records.size(), 2);
        QCOMPARE(m_prompts.records[0].text, QStringLiteral("Error"));
        QCOMPARE(m_prompts.records[1].text, QStringLiteral("Can not start iperf3 application!"));
        QCOMPARE(m_prompts.records[1].kind, Prompts::Kind::Information);
        QCOMPARE(m_prompts.records[1].title, QStringLiteral("Verdanta SE"));
        QVERIFY(dlg.pushButtonStartTest->isEnabled());
        QCOMPARE(dlg.textEdit->toPlainText(), kStart + QStringLiteral("127.0.0.1 -p 55555\n"));
    }

    // The host reaches the client's command line; text that is no address
    // (an option, say) never starts it.
    void hostMustBeAnAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("option") << "--version";
        QTest::newRow("empty") << "";
        // Starts with a valid address, so the whole text has to be checked and not just its
        // beginning.
        QTest::newRow("two words") << "127.0.0.1 -R";
    }
    void hostMustBeAnAddress()
    {
        QFETCH(QString, host);
        // With a working client in PATH, a refusal can only come from the host.
        useFake("args");
        iperf3test dlg;
        dlg.setHost(host);
        dlg.pushButtonStartTest->click();
        QVERIFY(!dlg.process);
        QCOMPARE(m_prompts.lastText(), QStringLiteral("Can not start iperf3 application!"));
        QVERIFY(dlg.pushButtonStartTest->isEnabled());
    }

    void closingEndsTheClient()
    {
        useFake("hang");
        qint64 pid = 0;
        {
            // The inner scope destroys the dialog while its client still hangs; pid is declared
            // outside to survive it.
            iperf3test dlg;
            dlg.setHost(QStringLiteral("127.0.0.1"));
            dlg.pushButtonStartTest->click();
            QVERIFY(dlg.process);
            QCOMPARE(dlg.process->state(), QProcess::Running);
            QVERIFY(!dlg.pushButtonStartTest->isEnabled());
            QVERIFY(!dlg.pushButtonClose->isEnabled());
            // Read while the client runs, since processId() gives 0 once it has ended.
            pid = dlg.process->processId();
            QVERIFY(pid > 0);
        }
        // Signal 0 delivers nothing and only asks whether the process exists. A zombie would still
        // exist, so ESRCH shows that the client was reaped as well as ended.
        QVERIFY(::kill(pid_t(pid), 0) == -1 && errno == ESRCH);
    }

    void outputPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("line end dropped") << QByteArray("[  5] 0.00-1.00 sec\n") << "[  5] 0.00-1.00 sec";
        QTest::newRow("several lines") << QByteArray("a\nb\n") << "a\nb";
        // One character is cut from the end whatever it is: "abc" gives "ab".
        QTest::newRow("no line end") << QByteArray("abc") << "ab";
        QTest::newRow("empty") << QByteArray() << "";
        // The length 8 keeps the bytes after the zero in the array. The text stops at the zero,
        // leaving "abc", and then loses its last character.
        QTest::newRow("zero byte") << QByteArray("abc\0def\n", 8) << "ab";
    }
    void outputPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(iperf3test::processOutput(bytes), text);
    }

    void realServer()
    {
        // init() has restored PATH, so this finds an installed iperf3 and not the fake.
        const QString iperf3 = QStandardPaths::findExecutable(QStringLiteral("iperf3"));
        if (iperf3.isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("iperf3 is not installed: the speed test needs a real iperf3 server"));

        // No server yet: iperf3's own error, then its exit code.
        {
            iperf3test dlg;
            dlg.setHost(QStringLiteral("127.0.0.1"));
            dlg.pushButtonStartTest->click();
            QTRY_VERIFY_WITH_TIMEOUT(dlg.textEdit->toPlainText().contains(
                                         QStringLiteral("iperf3 finished with exitcode: 1")), 20000);
            QVERIFY2(dlg.textEdit->toPlainText().contains(QStringLiteral("unable to connect")),
                     qPrintable(dlg.textEdit->toPlainText()));
        }

        // Uses the port the dialog passes to its client, and listens on loopback only.
        m_server.start(iperf3, {QStringLiteral("-s"), QStringLiteral("-p"), QStringLiteral("55555"),
                                QStringLiteral("-B"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("--forceflush")});
        QVERIFY(m_server.waitForStarted(loadScaledMs(5000)));
        QByteArray log;
        QElapsedTimer clock;
        clock.start();
        // A started process is not yet a listening one, and a client that came too early would be
        // refused. Both channels are collected so that a failure prints what the server said.
        while (!log.contains("Server listening") && clock.elapsed() < 10000) {
            m_server.waitForReadyRead(200);
            log += m_server.readAllStandardOutput() + m_server.readAllStandardError();
        }
        QVERIFY2(log.contains("Server listening"), log.constData());

        iperf3test dlg;
        dlg.setHost(QStringLiteral("127.0.0.1"));
        dlg.pushButtonStartTest->click();
        QVERIFY(!dlg.pushButtonStartTest->isEnabled());
        // iperf3's own run takes ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(dlg.pushButtonStartTest->isEnabled(), 40000);
        const QString text = dlg.textEdit->toPlainText();
        QVERIFY2(text.startsWith(kStart + QStringLiteral("127.0.0.1 -p 55555\n")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Connecting to host 127.0.0.1, port 55555")), qPrintable(text));
        // iperf3 prints this word in its closing summary, so the transfer ran to its end.
        QVERIFY2(text.contains(QStringLiteral("receiver")), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("iperf3 finished with exitcode: 0")), qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("finished with exitcode")), 1);
        QCOMPARE(m_prompts.records.size(), 0);
    }

private:
    // The mode reaches the script through the environment the client inherits. The fake's folder
    // goes first to win over an installed iperf3, and the rest of PATH stays for what the script
    // itself calls. Building on m_path keeps repeated calls from stacking folders.
    void useFake(const char *mode)
    {
        qputenv("FAKE_IPERF3", mode);
        qputenv("PATH", QFile::encodeName(m_fakeBin.path()) + ':' + m_path);
    }
    // Asks the server to end, then kills it if it has not done so within 3 seconds. Does nothing
    // when no server was started, as when iperf3 is not installed.
    void stopServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(3000)) {
                m_server.kill();
                m_server.waitForFinished(3000);
            }
        }
    }

    ScriptedPrompts m_prompts;
    QByteArray m_path;
    QTemporaryDir m_fakeBin;
    QTemporaryDir m_emptyBin;
    // A member and not a local of realServer(), so that cleanupTestCase() can stop it even when a
    // failed check leaves that test early.
    QProcess m_server;
};

QTEST_MAIN(tst_speedtest)
#include "tst_speedtest.moc"
