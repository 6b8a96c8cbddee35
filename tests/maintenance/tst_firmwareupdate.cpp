// The firmware update against a stand-in flash tool (a shell script in a
// throw-away application folder): the five arguments, the output shown while
// it runs, the outcome told by its exit status, a tool that does not start or
// crashes, and the dialog's own address and file handling.
#include <QtTest>

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>

#include "platform.h"
#include "usersettings.h"
#include "prompts.h"
#include "ui_updatedialog.h"
#include "ui_updatestatus.h"
#include "updatedialog.h"
#include "updater.h"
#include "updatestatus.h"

namespace {

// The path is ready for the tool as soon as this returns, because the local QFile closes and
// flushes on leaving the function. WriteOnly truncates, so a file reused by several data rows
// holds just the latest content.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // The write is tried only after a successful open. It returns the number of bytes taken or -1
    // on an error, so comparing with the size catches both a failed and a short write.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// The tests share one application folder, one settings folder and one set of scripted prompts,
// which init() puts back to a known state. Tests that run a whole update mostly go through
// runUpdate(), which clicks through the dialog and returns the outcome box's text, or a text
// saying where it got stuck, so that one comparison covers the whole path.
class tst_firmwareupdate : public QObject
{
    Q_OBJECT

private slots:
    // A check that fails in here keeps the test functions from running at all, so none of them has
    // to ask whether the folders or the tool exist.
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QVERIFY(m_app.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // This affects only QSettings objects created later, so it has to come before the first
        // settings are opened; init() clears the application's settings before each test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        Prompts::install(&m_prompts);
        // The stand-in tool where the program looks for the flash tool.
        QVERIFY(QDir(m_app.path()).mkpath(QStringLiteral("tools")));
        const QString tool = m_app.filePath(QStringLiteral("tools/firmwareFlashTool"));
        // QFile::copy() neither creates folders nor overwrites, hence the mkpath() before it. The
        // environment variable must name the folder holding the script, otherwise the copy fails
        // and the run ends here.
        QVERIFY(QFile::copy(QString::fromLocal8Bit(qgetenv("VERDANTA_TEST_DATA"))
                                + QStringLiteral("/fakeflashtool.sh"), tool));
        // Without the owner's execute bit the tool cannot be started, which the "noexec" row of
        // toolDoesNotStart() uses on purpose.
        QVERIFY(QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        platform::setApplicationFolder(m_app.path());
    }
    void cleanupTestCase()
    {
        // Takes m_prompts out of use while it still exists; it is a member and goes away with the
        // test object.
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
    // Runs before each test function and before each data row. It drops address parts stored by
    // addressBoxes() and undoes the application folder set by toolDoesNotStart(), whose temporary
    // folder is gone by then.
    void init()
    {
        m_prompts.clear();
        platform::openSettings(platform::SettingsStore::Application).clear();
        platform::setApplicationFolder(m_app.path());
    }

    void addressBoxes()
    {
        {
            UpdateDialog dlg;
            QCOMPARE(dlg.windowTitle(), QStringLiteral("Firmware Update"));
            QCOMPARE(dlg.ui->spinBox_ip1->value(), 192);
            QCOMPARE(dlg.ui->spinBox_ip2->value(), 168);
            QCOMPARE(dlg.ui->spinBox_ip3->value(), 178);
            QCOMPARE(dlg.ui->spinBox_ip4->value(), 253);
            QVERIFY(dlg.ui->lineEditFirmwarePath->isReadOnly());
            // The second part moves by 168 (capped at 255), the others by 1.
            dlg.ui->spinBox_ip2->setValue(0);
            dlg.ui->spinBox_ip2->stepUp();
            QCOMPARE(dlg.ui->spinBox_ip2->value(), 168);
            // 168 + 168 would be 336, so the step ends at the box's maximum of 255 instead.
            dlg.ui->spinBox_ip2->stepUp();
            QCOMPARE(dlg.ui->spinBox_ip2->value(), 255);
            dlg.ui->spinBox_ip3->stepUp();
            QCOMPARE(dlg.ui->spinBox_ip3->value(), 179);
        }
        QSettings settings = platform::openSettings(platform::SettingsStore::Application);
        settings.setValue(QStringLiteral("IP1"), 10);
        // Each part falls back on its own: this text cannot be converted, so the second box shows
        // its default 168, and the fourth, never stored, shows 253. The "7" stored as text does
        // convert.
        settings.setValue(QStringLiteral("IP2"), QStringLiteral("not a number"));
        settings.setValue(QStringLiteral("IP3"), QStringLiteral("7"));
        settings.sync();
        UpdateDialog dlg;
        QCOMPARE(dlg.ui->spinBox_ip1->value(), 10);
        QCOMPARE(dlg.ui->spinBox_ip2->value(), 168);
        QCOMPARE(dlg.ui->spinBox_ip3->value(), 7);
        QCOMPARE(dlg.ui->spinBox_ip4->value(), 253);
    }

    void noFileChosen()
    {
        UpdateDialog dlg;
        dlg.show();
        // One queued answer serves one file dialog. The first click takes this path; the second
        // finds the queue empty, which counts as cancelling.
        m_prompts.enqueue(QStringLiteral("/some/where/fw.upd"));
        dlg.ui->pushButtonChooseFirmwareFile->click();
        QCOMPARE(dlg.ui->lineEditFirmwarePath->text(), QStringLiteral("/some/where/fw.upd"));
        // Cancelling the file dialog empties the path again.
        dlg.ui->pushButtonChooseFirmwareFile->click();
        QVERIFY(dlg.ui->lineEditFirmwarePath->text().isEmpty());
        // A cancelled file dialog is recorded too, so two clicks leave two records.
        QCOMPARE(m_prompts.records.size(), 2);
        QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::OpenFile);
        QCOMPARE(m_prompts.records[0].title, QStringLiteral("Open Firmware"));
        m_prompts.clear();

        dlg.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(m_prompts.records.size(), 1);
        QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::Warning);
        QCOMPARE(m_prompts.records[0].title, QStringLiteral("Verdanta"));
        QCOMPARE(m_prompts.records[0].text, QStringLiteral("Please select a firmware file for update!"));
        // The warning comes over the dialog, which stays open for a file.
        QVERIFY(dlg.isVisible());
        // No status window and no wait cursor together show that the update was not begun.
        QVERIFY(!dlg.statusWindow);
        QVERIFY(!QApplication::overrideCursor());
    }

    // The tool can report a negative result only as an exit status of one byte, so -n arrives as
    // 256 - n: -6 becomes 250. Each row name gives both forms. Statuses without a text of their
    // own, such as 243 and 1, and a crash all end in "unknown error".
    void outcome_data()
    {
        QTest::addColumn<QByteArray>("firmware"); // what the stand-in tool does
        QTest::addColumn<QString>("message");
        QTest::newRow("0") << QByteArray("0") << "Firmware update was successful! Please repower your system!";
        QTest::newRow("-1 (255)") << QByteArray("255") << "file doesn't exist";
        QTest::newRow("-2 (254)") << QByteArray("254") << "ip address argument error";
        QTest::newRow("-6 (250)") << QByteArray("250") << "the first three part of ip address are not equal";
        QTest::newRow("-9 (247)") << QByteArray("247") << "error parameter -a and -r ; choose only one";
        QTest::newRow("-11 (245)") << QByteArray("245") << "can't find system to update";
        QTest::newRow("-12 (244)") << QByteArray("244") << "please set filename with -f parameter";
        QTest::newRow("-13 (243)") << QByteArray("243") << "unknown error";
        QTest::newRow("1") << QByteArray("1") << "unknown error";
        QTest::newRow("crash") << QByteArray("crash") << "unknown error";
    }
    void outcome()
    {
        QFETCH(QByteArray, firmware);
        QFETCH(QString, message);
        const QString file = m_app.filePath(QStringLiteral("image.upd"));
        QVERIFY(writeFile(file, firmware + "\n"));
        QCOMPARE(runUpdate(file, {10, 20, 30, 40}), message);
        // The comparison above passes only if exactly one box was recorded, so last() has an entry
        // to look at.
        QCOMPARE(m_prompts.records.last().kind, Prompts::Kind::Information);
        QCOMPARE(m_prompts.records.last().title, QStringLiteral("Verdanta"));
    }

    void argumentsAndOutput()
    {
        const QString file = m_app.filePath(QStringLiteral("firmware v2.upd"));
        QVERIFY(writeFile(file, "progress 0\n"));
        QString shown;
        QCOMPARE(runUpdate(file, {192, 168, 1, 77}, &shown),
                 QStringLiteral("Firmware update was successful! Please repower your system!"));

        QFile args(m_app.filePath(QStringLiteral("tools/arguments.bin")));
        QVERIFY(args.open(QIODevice::ReadOnly));
        // Each argument is followed by a zero byte, so five arguments split into six pieces, the
        // last one empty. Taking that piece off also proves that the final argument was
        // terminated.
        QList<QByteArray> list = args.readAll().split('\0');
        QCOMPARE(list.takeLast(), QByteArray()); // after the last terminator
        // Five arguments, the options without blanks; a path with a blank
        // stays one argument.
        QCOMPARE(list, (QList<QByteArray>{"-a", "192.168.1.77", "-f", file.toUtf8(), "-e"}));

        // A doubled line end joins two texts; progress is cut after its
        // first "%"; the reconnect notice is not shown.
        QVERIFY2(shown.contains(QStringLiteral("Connectingsystem found")), qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("10%")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("20%")), qPrintable(shown));
        QVERIFY2(!shown.contains(QStringLiteral("reconnect")), qPrintable(shown));
    }

    // The window's frame only hides the output; the update goes on and its
    // outcome still follows.
    void closingTheStatusWindow()
    {
        // The steps of runUpdate() are repeated here because the window has to be closed while the
        // update is still running.
        const QString file = m_app.filePath(QStringLiteral("slow.upd"));
        QVERIFY(writeFile(file, "progress 245\n"));
        UpdateDialog dlg;
        dlg.show();
        m_prompts.enqueue(file);
        dlg.ui->pushButtonChooseFirmwareFile->click();
        // Drops the record of the file dialog, so that the count of one further down means the
        // outcome box alone.
        m_prompts.clear();
        dlg.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        // The window is destroyed at the end of the update; a QPointer turns null then, where a
        // plain pointer would dangle.
        QPointer<updateStatus> window = dlg.statusWindow;
        QVERIFY(window);
        QVERIFY(window->isModal() || window->windowModality() == Qt::ApplicationModal);
        window->close();
        QVERIFY(!window.isNull());
        QVERIFY(!window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 15000);
        // There is no further wait: the outcome box has to be recorded by the time the window is
        // gone.
        QCOMPARE(m_prompts.records.size(), 1);
        QCOMPARE(m_prompts.records[0].text, QStringLiteral("can't find system to update"));
        QVERIFY(!QApplication::overrideCursor());
    }

    // In the first row neither folder has a tool, in the second the right place has one without
    // the execute bit, and in the third a runnable copy lies only below the working directory,
    // where it must not be picked up.
    void toolDoesNotStart_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("no tool in the application folder") << "missing";
        QTest::newRow("tool not executable") << "noexec";
        QTest::newRow("tool only in the working directory") << "cwd";
    }
    void toolDoesNotStart()
    {
        QFETCH(QString, setup);
        QTemporaryDir app;
        QTemporaryDir cwd;
        QVERIFY(app.isValid() && cwd.isValid());
        const QString script = QString::fromLocal8Bit(qgetenv("VERDANTA_TEST_DATA"))
                               + QStringLiteral("/fakeflashtool.sh");
        if (setup == QLatin1String("noexec")) {
            QVERIFY(QDir(app.path()).mkpath(QStringLiteral("tools")));
            QVERIFY(QFile::copy(script, app.filePath(QStringLiteral("tools/firmwareFlashTool"))));
            QVERIFY(QFile::setPermissions(app.filePath(QStringLiteral("tools/firmwareFlashTool")),
                                          QFile::ReadOwner | QFile::WriteOwner));
        } else if (setup == QLatin1String("cwd")) {
            QVERIFY(QDir(cwd.path()).mkpath(QStringLiteral("tools")));
            const QString planted = cwd.filePath(QStringLiteral("tools/firmwareFlashTool"));
            QVERIFY(QFile::copy(script, planted));
            QVERIFY(QFile::setPermissions(planted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        platform::setApplicationFolder(app.path());
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(cwd.path()));
        const QString file = cwd.filePath(QStringLiteral("image.upd"));
        QVERIFY(writeFile(file, "0\n"));
        const QString message = runUpdate(file, {10, 0, 0, 1});
        // Goes back before the comparisons, since a failing one returns at once and would leave
        // the process in a temporary folder that is about to be deleted.
        QDir::setCurrent(before);
        // The box names the program looked for, never the raw start error.
        const QString expected = QDir::toNativeSeparators(app.filePath(QStringLiteral("tools/firmwareFlashTool")));
        QCOMPARE(message, QStringLiteral("The firmware flash tool could not be started!\nExpected program: ") + expected);
        QVERIFY(!message.contains(QStringLiteral("execvp")));
        QCOMPARE(m_prompts.records.last().kind, Prompts::Kind::Critical);
        // After a real run argumentsAndOutput() finds this file beside the tool; its absence here
        // shows that the planted copy was not run.
        QVERIFY(!QFile::exists(cwd.filePath(QStringLiteral("tools/arguments.bin"))));
    }

    void outputPieces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("shown");
        QTest::newRow("doubled CR LF joins") << QByteArray("erase\r\n\r\nwrite") << "erasewrite" << true;
        QTest::newRow("doubled LF joins") << QByteArray("erase\n\nwrite") << "erasewrite" << true;
        QTest::newRow("progress line") << QByteArray("10%\r\n") << "10%" << true;
        // Everything after the first "%" is lost, later percentages included: of 10, 20 and 30
        // only "10%" remains.
        QTest::newRow("several percentages") << QByteArray("10%\r\n20%\r\n30%\r\n") << "10%" << true;
        QTest::newRow("text before progress") << QByteArray("Flash: 42 %\r\ndone") << "Flash: 42 %" << true;
        // A single line end stays as it is; only a doubled one is taken out.
        QTest::newRow("two lines, no percent") << QByteArray("one\r\ntwo") << "one\r\ntwo" << true;
        // The notice is recognised with two blanks after "for". Its text still comes back
        // unchanged, and only the flag tells the caller not to show it.
        QTest::newRow("reconnect notice") << QByteArray("ok\r\nCheck for  reconnect\r\n")
                                          << "ok\r\nCheck for  reconnect\r\n" << false;
        QTest::newRow("one blank is shown") << QByteArray("Check for reconnect") << "Check for reconnect" << true;
        // The explicit length keeps the zero byte in the array: 3 + 1 + 20 = 24. The text is cut
        // there before the notice is looked for, so the piece counts as shown.
        QTest::newRow("zero byte cuts") << QByteArray("abc\0Check for  reconnect", 24) << "abc" << true;
        // The literal is split before the "e" because a hex escape would otherwise take it in as
        // another digit.
        QTest::newRow("UTF-8") << QByteArray("Gr\xc3\xb6\xc3\x9f" "e") << QString::fromUtf8("Gr\xc3\xb6\xc3\x9f" "e") << true;
    }
    void outputPieces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, shown);
        // Starts as the opposite of the expected value, so the test fails if processOutput()
        // leaves the flag untouched.
        bool show = !shown;
        QCOMPARE(updater::processOutput(bytes, &show), text);
        QCOMPARE(show, shown);
    }

private:
    // Runs the dialog with the file and address, waits for the outcome box
    // and returns its text; the status window's output goes to `shown`.
    QString runUpdate(const QString &file, const QList<int> &ip, QString *shown = nullptr)
    {
        // Problems on the way are returned as texts, since QVERIFY returns without a value and
        // cannot be used in a function that returns a QString. The caller's comparison then prints
        // the text.
        m_prompts.clear();
        UpdateDialog dlg;
        dlg.show();
        // The answer must be queued before the click, which asks for the file right away.
        m_prompts.enqueue(file);
        dlg.ui->pushButtonChooseFirmwareFile->click();
        dlg.ui->spinBox_ip1->setValue(ip[0]);
        dlg.ui->spinBox_ip2->setValue(ip[1]);
        dlg.ui->spinBox_ip3->setValue(ip[2]);
        dlg.ui->spinBox_ip4->setValue(ip[3]);
        m_prompts.clear();
        dlg.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        // A started update hides the dialog and sets its status window; if either is missing, Ok
        // was refused.
        if (dlg.isVisible() || !dlg.statusWindow)
            return QStringLiteral("dialog did not start the update");
        QPointer<updateStatus> window = dlg.statusWindow;
        if (!window->isVisible() || window->windowTitle() != QLatin1String("Updating..."))
            return QStringLiteral("status window not shown");
        if (!QApplication::overrideCursor())
            return QStringLiteral("no wait cursor");
        QString output;
        // The output is copied when the update finishes, because the window and its text box no
        // longer exist once the wait below is over.
        connect(window, &updateStatus::signalFinished, this,
                [&output, window] { output = window->ui->plainText_Output->toPlainText(); });
        if (!QTest::qWaitFor([&] { return window.isNull(); }, 15000))
            return QStringLiteral("status window still open");
        if (QApplication::overrideCursor())
            return QStringLiteral("wait cursor left");
        if (shown)
            *shown = output;
        // Any count other than one comes back as, say, "2 prompts", so a missing or doubled
        // outcome box fails the caller's comparison.
        return m_prompts.records.size() == 1 ? m_prompts.records[0].text
                                             : QStringLiteral("%1 prompts").arg(m_prompts.records.size());
    }

    QTemporaryDir m_config;
    QTemporaryDir m_app;
    ScriptedPrompts m_prompts;
};

// Creates a QApplication, which the dialogs and the override cursor need; the variant without a
// GUI would not do.
QTEST_MAIN(tst_firmwareupdate)
#include "tst_firmwareupdate.moc"
