// The updater files in a throw-away application folder: the tidying of the
// older files, which program the update check starts (a real program that
// leaves a mark), the CheckUpdate setting, and the updater ending with the
// window. Also the user manual being looked up only when present.
// test-options: ASAN
#include <QtTest>

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "processstate.h"
#include "prompts.h"
#include "usersettings.h"
#include "testdeadline.h"

namespace {
// The store as the disk has it, once the window's writes have ended.
QSettings store()
{
    // The settings object goes straight back to the caller as the call's result. QSettings cannot
    // be copied, so putting it into a named local first and returning that would not compile.
    platform::flushSettings(10000);
    return platform::openSettings(platform::SettingsStore::Application);
}

// WriteOnly empties a file that is already there. Leaving the function closes the file, which
// matters for the scripts written here: Linux refuses to execute a file that is still open for
// writing. A failed open or a short write gives false.
bool touch(const QString &path, const QByteArray &content = QByteArray("x"))
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}
}

// The application folder, the installed prompts and the settings path are process-wide, so each
// test sets its own folder and CheckUpdate value before it builds a window, and does not rely on
// what an earlier test left.
class tst_updater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_config.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // QSettings objects that already exist keep their old path, so this has to come before the
        // first store is opened.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
        Prompts::install(&m_prompts);
    }
    void cleanupTestCase()
    {
        // The installed pointer refers to a member of this test object, so it is taken out before
        // the object is destroyed.
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }

    void tidying_data()
    {
        QTest::addColumn<bool>("updaterBefore");
        QTest::addColumn<bool>("updBefore");
        QTest::addColumn<bool>("updaterAfter");
        QTest::addColumn<bool>("updAfter");
        // Compared only in rows where upd is expected afterwards. The empty arrays in the other
        // rows are fillers.
        QTest::addColumn<QByteArray>("updContent");
        QTest::newRow("both present") << true << true << false << false << QByteArray();
        // A lone Updater takes over the name upd with its content kept: "older" written to Updater
        // is read back from upd. With an upd already there, as in the row above, both files go.
        QTest::newRow("only Updater") << true << false << false << true << QByteArray("older");
        QTest::newRow("only upd") << false << true << false << false << QByteArray();
        QTest::newRow("none") << false << false << false << false << QByteArray();
    }
    void tidying()
    {
        QFETCH(bool, updaterBefore);
        QFETCH(bool, updBefore);
        QFETCH(bool, updaterAfter);
        QFETCH(bool, updAfter);
        QFETCH(QByteArray, updContent);
        QTemporaryDir folder;
        platform::setApplicationFolder(folder.path());
        // On this system the helper programs carry no ".exe".
        const QString updater = folder.filePath(QStringLiteral("Updater"));
        const QString upd = folder.filePath(QStringLiteral("upd"));
        if (updaterBefore)
            QVERIFY(touch(updater, "older"));
        if (updBefore)
            QVERIFY(touch(upd, "old"));
        MainWindow::tidyUpdaterFiles();
        QCOMPARE(QFile::exists(updater), updaterAfter);
        QCOMPARE(QFile::exists(upd), updAfter);
        if (updAfter) {
            QFile file(upd);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), updContent);
        }
    }

    // The start-up check runs the look's updater program, without arguments,
    // when CheckUpdate reads as the number 1 or is not stored at all.
    void startUpCheck_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QVariant>("checkUpdate");
        // The file placed in the folder, not necessarily the one the look wants. In the two
        // "ignores" rows it belongs to another look, so nothing may start although CheckUpdate is
        // 1.
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("runs");
        // An invalid QVariant means that the key is left out of the store.
        QTest::newRow("standard, not stored") << int(brandingStandard) << QVariant() << "upd_v2" << true;
        QTest::newRow("standard, 1") << int(brandingStandard) << QVariant(1) << "upd_v2" << true;
        QTest::newRow("standard, 0") << int(brandingStandard) << QVariant(0) << "upd_v2" << false;
        QTest::newRow("standard, text") << int(brandingStandard) << QVariant(QStringLiteral("yes")) << "upd_v2" << false;
        QTest::newRow("pyr") << int(brandingPyr) << QVariant(1) << "upd_v2" << true;
        QTest::newRow("tessarine") << int(brandingTessarine) << QVariant(1) << "upd_tes" << true;
        QTest::newRow("tessarine ignores upd_v2") << int(brandingTessarine) << QVariant(1) << "upd_v2" << false;
        QTest::newRow("standard ignores upd_tes") << int(brandingStandard) << QVariant(1) << "upd_tes" << false;
    }
    void startUpCheck()
    {
        QFETCH(int, variant);
        QFETCH(QVariant, checkUpdate);
        QFETCH(QString, program);
        QFETCH(bool, runs);
        // A folder name with a blank and a quote: the program still starts as
        // one path, without a shell.
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("app folder \"x\""));
        QVERIFY(QDir().mkpath(folder));
        platform::setApplicationFolder(folder);
        const QString mark = parent.filePath(QStringLiteral("ran"));
        const QString script = folder + QLatin1Char('/') + program;
        // The script writes its argument count to the mark file, so the mark shows both that it
        // ran and how it was called. The single quotes keep the shell from splitting the mark's
        // path.
        QVERIFY(touch(script, QStringLiteral("#!/bin/sh\necho \"$#\" > '%1'\n").arg(mark).toUtf8()));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        {
            // The block ends the life of this settings object, whose destructor writes pending
            // changes out before the window reads them. Clearing first removes the value of the
            // previous row, without which "not stored" would not hold.
            QSettings s = store();
            s.clear();
            if (checkUpdate.isValid())
                s.setValue(QStringLiteral("CheckUpdate"), checkUpdate);
        }
        // Nothing below calls launchUpdater, so building the window has to be enough to set off
        // the check.
        MainWindow window(nullptr, 6400, variant);
        if (runs) {
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), loadScaledMs(5000));
            // The shell creates the mark before echo has filled it. Waiting for the program to end
            // makes sure that the count is complete when it is read.
            QTRY_VERIFY_WITH_TIMEOUT(probe(window).updaterProcess().state() == QProcess::NotRunning, loadScaledMs(5000));
            QFile file(mark);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll().trimmed(), QByteArray("0")); // no arguments
        } else {
            QCOMPARE(probe(window).updaterProcess().state(), QProcess::NotRunning);
            // NotRunning would also fit a program that had started and already ended. An empty
            // program name shows that none was ever given to the process.
            QVERIFY(probe(window).updaterProcess().program().isEmpty());
        }
    }

    // Asked for from the Help menu, a missing updater or manual is reported
    // with the path that was looked at.
    void missingHelperNamed_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("text");
        QTest::newRow("updater") << "actionCheck_for_Updates" << int(brandingStandard) << "upd_v2"
                                 << "The updater is not installed. Expected program: ";
        QTest::newRow("updater, Tessarine") << "actionCheck_for_Updates" << int(brandingTessarine) << "upd_tes"
                                            << "The updater is not installed. Expected program: ";
        QTest::newRow("manual") << "actionUser_Manual" << int(brandingStandard) << "manual.pdf"
                                << "The user manual is not installed. Expected file: ";
    }
    void missingHelperNamed()
    {
        QFETCH(QString, action);
        QFETCH(int, variant);
        QFETCH(QString, file);
        QFETCH(QString, text);
        QTemporaryDir folder;
        platform::setApplicationFolder(folder.path());
        // With the check switched off, the menu action is the only thing here that asks for the
        // updater. The temporary settings object is destroyed at the end of this statement, which
        // writes the value before the window is built.
        store().setValue(QStringLiteral("CheckUpdate"), 0);
        MainWindow window(nullptr, 6400, variant);
        // The records are shared by all tests and rows, so they are emptied right before the
        // action for the count of 1 to mean this one message.
        m_prompts.clear();
        QAction *a = window.findChild<QAction *>(action);
        QVERIFY(a);
        a->trigger();
        QCOMPARE(m_prompts.records.size(), 1);
        QCOMPARE(m_prompts.records[0].kind, Prompts::Kind::Information);
        QCOMPARE(m_prompts.records[0].text, text + QDir::toNativeSeparators(folder.filePath(file)));
        QCOMPARE(probe(window).updaterProcess().state(), QProcess::NotRunning);
    }

    // No updater program at start-up: nothing starts and nothing is reported.
    void missingUpdaterIsSilent()
    {
        QTemporaryDir folder;
        platform::setApplicationFolder(folder.path());
        store().remove(QStringLiteral("CheckUpdate"));
        MainWindow window(nullptr, 6400, brandingStandard);
        m_prompts.clear();
        // Called directly, the launch tells a missing program by returning false. The message box
        // with the path belongs to the menu action tested above.
        QVERIFY(!window.launchUpdater());
        QCOMPARE(probe(window).updaterProcess().state(), QProcess::NotRunning);
        QVERIFY(m_prompts.records.isEmpty());
    }

    // Closing the application while the updater still runs ends the updater.
    void updaterEndsWithWindow()
    {
        QTemporaryDir folder;
        platform::setApplicationFolder(folder.path());
        const QString pidFile = folder.filePath(QStringLiteral("pid"));
        const QString script = folder.filePath(QStringLiteral("upd_v2"));
        // With exec, sleep replaces the shell and keeps its process id. The id that QProcess knows
        // is therefore the long-running program itself, not a shell with a child that could
        // outlive it.
        QVERIFY(touch(script, QStringLiteral("#!/bin/sh\necho $$ > '%1'\nexec sleep 60\n").arg(pidFile).toUtf8()));
        QVERIFY(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        store().setValue(QStringLiteral("CheckUpdate"), 0);
        // Declared outside the block because the window is destroyed at its end, while the id is
        // still needed afterwards.
        qint64 pid = 0;
        {
            MainWindow window(nullptr, 6400, brandingStandard);
            window.launchUpdater();
            QTRY_VERIFY_WITH_TIMEOUT(probe(window).updaterProcess().state() == QProcess::Running, loadScaledMs(5000));
            // Read while the process runs, since QProcess reports 0 once it has ended.
            pid = probe(window).updaterProcess().processId();
            // Running only says that the process was started. The file shows that the script
            // itself got as far as its first command.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(pidFile), loadScaledMs(5000));
        }
        QVERIFY(pid > 0);
        QVERIFY(isZombieOrGone(pid));
    }

private:
    static bool isZombieOrGone(qint64 pid)
    {
        // State 0 is taken as no such process. 'Z' is one that has ended but whose parent has not
        // collected its exit status yet, so it counts as ended too.
        const char state = processState(pid);
        return state == 0 || state == 'Z';
    }

    QTemporaryDir m_config;
    ScriptedPrompts m_prompts;
};

QTEST_MAIN(tst_updater)
#include "tst_updater.moc"
