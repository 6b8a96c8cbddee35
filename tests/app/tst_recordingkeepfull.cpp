// A recording kept for the next start (No at quit) whose temporary folder
// has no room for it, through the application as main() composes it against
// the simulated sensor, with the temporary folder on a small file system
// (tests/common/diskrig.h) filled to the last byte:
// - another program removed or renamed the temporary file: the records are
//   copied from the file the recorder holds open into a folder of the run in
//   the recordings folder, the operator is told where and why (the full file
//   system, by name), and the next start offers the recording and saves it
//   byte for byte;
// - the file still under its name: it stays where it is, nothing is copied,
//   and the next start offers it whole;
// - nowhere has room: the message says why for each place and where the
//   records still are, and nothing half copied is left anywhere;
// - kept with nobody to ask (SIGTERM to a run of the composition in a child
//   process, and the call the session's end makes): the same copy, said in
//   the log, offered at the next start.
// test-options: SENSOR TIMEOUT 300

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "diskrig.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "qrecorddata.h"
#include "lossnote.h"
#include "recordingnames.h"
#include "requirepeer.h"
#include "shotprompts.h"
#include "simulatedsensor.h"
#include "usersettings.h"
#include "ui_mainwindow.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QtTest>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using verdanta_test::DiskRig;

constexpr qint64 kHeader = 168, kRecord = 675884;

// What another program does to the recording's temporary file.
enum Deed { LeftAlone, RemoveFile, RenameInFolder };

QByteArray readAll(QFile &file)
{
    return file.seek(0) ? file.readAll() : QByteArray();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Every file under `folder`, hidden ones too, relative to it.
QStringList filesUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// The child run: the composition, an operator who connects and records;
// says "recording <file>" once three records are stored, then runs until a
// signal ends it.
int childRun(int argc, char **argv, const QString &config)
{
    // The parent's folders, where the recording is to be kept for its next
    // start (the child's own private home goes when it ends).
    for (const char *name : {"HOME", "XDG_DATA_HOME"})
        ::setenv(name, qgetenv(QByteArray("KEEPFULL_PARENT_") + name).constData(), 1);
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
    ScriptedPrompts prompts;
    Prompts::install(&prompts);
    apptest::ConnectDialogOperator op;
    int code = 0;
    {
        ApplicationComposition composition(ApplicationComposition::Options{false});
        MainWindow &w = *composition.mainWindow();
        probe(w).ui()->actionRecord->setCheckable(true);
        op.answers << QStringLiteral("127.0.0.2");
        probe(w).ui()->actionConnect1->trigger();
        if (!probe(w).handle1())
            return 3;
        probe(w).ui()->actionRecord->trigger();
        if (!probe(w).recorder())
            return 4;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const QString file = probe(w).recordingFile().fileName();
            if (QFileInfo(file).size() < kHeader + 3 * kRecord)
                return;
            poll.stop();
            std::printf("recording %s\n", qPrintable(file));
            std::fflush(stdout);
        });
        poll.start(50);
        code = composition.run();
    }
    Prompts::install(nullptr);
    return code;
}

} // namespace

class tst_recordingkeepfull : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    QFile held;    // the temporary file, as the recorder created it
    QString moved; // where the deed put it, if anywhere

    QString tmp() const { return DiskRig::instance().small() + QStringLiteral("/tmp"); }
    QString temp() const { return probe(*window).recordingFile().fileName(); }
    QString recordings() const { return recording::recordingsFolder(); }
    QString smallRoot() const { return QDir::toNativeSeparators(QStorageInfo(DiskRig::instance().small()).rootPath()); }

    bool compose(QStringList *offered = nullptr)
    {
        app = apptest::composeApplication(offered);
        window = app ? app->mainWindow() : nullptr;
        return window != nullptr;
    }

    // The window connected to the sensor, a recording started and `records`
    // records in its file.
    bool record(qint64 records)
    {
        if (!compose())
            return false;
        app->window()->show();
        probe(*window).ui()->actionRecord->setCheckable(true);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        if (!probe(*window).handle1())
            return false;
        probe(*window).ui()->actionRecord->trigger();
        if (!probe(*window).recorder())
            return false;
        return QTest::qWaitFor([&] { return QFileInfo(temp()).size() >= kHeader + records * kRecord; }, 20000);
    }

    // Opens the temporary file, then does `deed` to it.
    bool takeAway(int deed)
    {
        held.setFileName(temp());
        if (!held.open(QIODevice::ReadOnly))
            return false;
        const QByteArray from = QFile::encodeName(temp());
        moved.clear();
        if (deed == RemoveFile)
            return std::remove(from.constData()) == 0;
        if (deed == RenameInFolder) {
            moved = QFileInfo(temp()).absolutePath() + QStringLiteral("/renamed.bin");
            return std::rename(from.constData(), QFile::encodeName(moved).constData()) == 0;
        }
        return true;
    }

    // The folders of this run in the recordings folder.
    QStringList keptFolders() const
    {
        return QDir(recordings()).entryList({QStringLiteral("verdanta-??????")}, QDir::Dirs | QDir::Hidden);
    }

    // The next start: the run that kept `data` (in `folder`) has ended; the
    // offer is answered Yes and the recording saved as `target`.
    bool nextStartSaves(const QString &folder, const QString &target, QStringList *offered)
    {
        if (!writeAll(folder + QStringLiteral("/owner"), "2147483000 1")) // a process that has ended
            return false;
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(target);
        return compose(offered);
    }

    QString lastOf(Prompts::Kind kind) const
    {
        for (int k = prompts.records.size() - 1; k >= 0; --k)
            if (prompts.records[k].kind == kind)
                return prompts.records[k].text;
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        if (DiskRig::instance().ready()) {
            QVERIFY(QDir().mkpath(tmp()));
            qputenv("TMPDIR", QFile::encodeName(tmp()));
        }
        isolate(ConnectOperator::Started);
        if (DiskRig::instance().ready())
            QVERIFY(platform::privateTempFolder().startsWith(tmp()));
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 5);
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        DiskRig::instance().unfill();
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
        held.close();
        DiskRig::instance().unfill();
        if (!moved.isEmpty())
            QFile::remove(moved);
        // Nothing of this row waits for the next one's start.
        QFileInfo folder(recordings());
        if (folder.isSymLink())
            QFile::remove(folder.absoluteFilePath());
        else
            QDir(recordings()).removeRecursively();
        QDir(DiskRig::instance().small() + QStringLiteral("/recordings")).removeRecursively();
        const QString own = platform::privateTempFolder();
        for (const QString &name : QDir(tmp()).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (tmp() + QLatin1Char('/') + name != own)
                QDir(tmp() + QLatin1Char('/') + name).removeRecursively();
        for (const QString &name : QDir(own).entryList({QStringLiteral("*_dataStream*"), QStringLiteral("*.kprj"),
                                                        QStringLiteral("*.avi")},
                                                       QDir::Files | QDir::Hidden))
            QFile::remove(own + QLatin1Char('/') + name);
    }

    // No at quit with the temporary folder full.
    void keptWhereThereIsRoom_data()
    {
        QTest::addColumn<int>("deed");
        QTest::addColumn<bool>("nowhere"); // the recordings folder on the full file system too
        QTest::newRow("file removed") << int(RemoveFile) << false;
        QTest::newRow("file renamed") << int(RenameInFolder) << false;
        QTest::newRow("file under its name") << int(LeftAlone) << false;
        QTest::newRow("file removed, nowhere has room") << int(RemoveFile) << true;
        QTest::newRow("file renamed, nowhere has room") << int(RenameInFolder) << true;
    }
    void keptWhereThereIsRoom()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, deed);
        QFETCH(bool, nowhere);
        if (nowhere) {
            // The recordings folder lies on the full file system as well.
            const QString there = DiskRig::instance().small() + QStringLiteral("/recordings");
            QVERIFY(QDir().mkpath(there));
            QVERIFY(QDir().mkpath(QFileInfo(recordings()).absolutePath()));
            QVERIFY(QFile::link(there, recordings()));
        }
        QVERIFY(record(3));
        const QString name = temp();
        QVERIFY(takeAway(deed));
        QVERIFY(DiskRig::instance().fill());
        prompts.enqueue(int(QMessageBox::No)); // keep it for the next start
        QVERIFY(window->confirmQuit());
        QVERIFY(!probe(*window).recorder());
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 0);

        const QByteArray all = readAll(held);
        QVERIFY(all.size() >= kHeader + 3 * kRecord);
        QCOMPARE((all.size() - kHeader) % kRecord, 0);
        const QString records = QString::number((all.size() - kHeader) / kRecord);
        const QString noRoom = QStringLiteral("no room on ") + smallRoot();
        app.reset();
        window = nullptr;
        DiskRig::instance().unfill();

        if (nowhere) {
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
            const QString text = lastOf(Prompts::Kind::Critical);
            QVERIFY2(text.contains(QStringLiteral("The recording could not be kept for the next start, neither in "
                                                  "the temporary folder (%1) nor in %2 (%1): ")
                                       .arg(noRoom, QDir::toNativeSeparators(recordings()))),
                     qPrintable(text));
            QVERIFY2(text.endsWith(moved.isEmpty()
                                       ? QStringLiteral("its %1 records are lost.").arg(records)
                                       : QStringLiteral("its %1 records are only in %2, where the other program "
                                                        "put them.")
                                             .arg(records, QDir::toNativeSeparators(moved))),
                     qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("could not be read")), qPrintable(text));
            // Nothing half copied anywhere, nothing claimed as kept.
            QCOMPARE(keptFolders(), QStringList());
            QCOMPARE(filesUnder(DiskRig::instance().small() + QStringLiteral("/recordings")), QStringList());
            QCOMPARE(QDir(QFileInfo(name).absolutePath()).entryList({QStringLiteral(".*verdanta-part")},
                                                                     QDir::Files | QDir::Hidden),
                     QStringList());
            if (!moved.isEmpty())
                QCOMPARE(readAll(moved), all);
            return;
        }

        QString kept = name;
        if (deed == LeftAlone) {
            // Nothing to tell: it is where the next start looks.
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
            QCOMPARE(keptFolders(), QStringList());
            // This process's own folder is never offered to itself: moved
            // into a folder of a run that has ended, as the next start sees it.
            const QString ended = tmp() + QStringLiteral("/verdanta-ended1");
            QVERIFY(QDir().mkpath(ended));
            for (const QString &file : QStringList{name, recording::projectNameFor(name), recording::lossNoteFor(name)})
                if (QFileInfo::exists(file))
                    QVERIFY(QFile::rename(file, ended + QLatin1Char('/') + QFileInfo(file).fileName()));
            kept = ended + QLatin1Char('/') + QFileInfo(name).fileName();
        } else {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
            const QStringList folders = keptFolders();
            QCOMPARE(folders.size(), 1);
            kept = recordings() + QLatin1Char('/') + folders.first() + QLatin1Char('/') + QFileInfo(name).fileName();
            const QString text = lastOf(Prompts::Kind::Warning);
            QVERIFY2(text.endsWith(QStringLiteral("Its %1 records could not be put back in the temporary folder (%2), "
                                                  "so the recording has been kept as %3 instead and will be offered "
                                                  "for saving at the next start.")
                                       .arg(records, noRoom, QDir::toNativeSeparators(kept))),
                     qPrintable(text));
            QVERIFY2(text.startsWith(deed == RemoveFile ? QStringLiteral("Another program removed the recording's "
                                                                         "temporary file ")
                                                        : QStringLiteral("Another program moved the recording's "
                                                                         "temporary file ")),
                     qPrintable(text));
            QCOMPARE(readAll(kept), all);
            QVERIFY(QFileInfo(recording::projectNameFor(kept)).size() > 0);
            // Only what was kept: no hidden part of a copy.
            QCOMPARE(filesUnder(QFileInfo(kept).absolutePath()).filter(QStringLiteral("verdanta-part")),
                     QStringList());
            if (!moved.isEmpty())
                QCOMPARE(readAll(moved), all); // the other program's file is left alone
        }

        // The next start offers it and saves it byte for byte.
        const QString target = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".bin");
        QStringList offered;
        prompts.clear();
        QVERIFY(nextStartSaves(QFileInfo(kept).absolutePath(), target, &offered));
        QCOMPARE(offered, QStringList{target});
        QVERIFY2(prompts.records.size() >= 1
                     && prompts.records.first().text.startsWith(
                         QStringLiteral("A recording of an earlier run was not saved: %1 (%2 frames")
                             .arg(QFileInfo(name).fileName(), records)),
                 prompts.records.isEmpty() ? "no offer" : qPrintable(prompts.records.first().text));
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        QCOMPARE(readAll(target), all);
        QVERIFY(QFileInfo(recording::projectNameFor(target)).size() > 0);
        // The folder it waited in goes once it is saved.
        QTRY_VERIFY(!QFileInfo::exists(QFileInfo(kept).absolutePath()));
    }

    // Kept with nobody to ask (a signal, the session's end: the composition
    // calls this): the same copy, with where and why in the log.
    void keptWithoutAsking()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QVERIFY(record(3));
        const QString name = temp();
        QVERIFY(takeAway(RemoveFile));
        QVERIFY(DiskRig::instance().fill());
        const QString noRoom = QStringLiteral("no room on ") + smallRoot();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Another program removed the recording's temporary "
                                                               "file [\\s\\S]* could not be put back in the temporary "
                                                               "folder \\(%1\\), so the recording has been kept as %2/"
                                                               "verdanta-[^/]{6}/%3 instead")
                                                    .arg(QRegularExpression::escape(noRoom),
                                                         QRegularExpression::escape(recordings()),
                                                         QRegularExpression::escape(QFileInfo(name).fileName()))));
        window->keepRecordingForNextStart();
        QVERIFY(!probe(*window).recorder());
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        const QStringList folders = keptFolders();
        QCOMPARE(folders.size(), 1);
        QCOMPARE(readAll(recordings() + QLatin1Char('/') + folders.first() + QLatin1Char('/')
                         + QFileInfo(name).fileName()),
                 readAll(held));
    }
    // SIGTERM with the temporary file removed and its file system full:
    // the run keeps the records in the recordings folder as it ends, and
    // the next start offers them.
    void keptAtSigterm()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), tmp());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KEEPFULL_PARENT_HOME"), qEnvironmentVariable("HOME"));
        env.insert(QStringLiteral("KEEPFULL_PARENT_XDG_DATA_HOME"), qEnvironmentVariable("XDG_DATA_HOME"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), dir.filePath("child-config")});
        QVERIFY(child.waitForStarted(10000));
        QByteArray said;
        QDeadlineTimer deadline(90000);
        while (!said.contains('\n') && !deadline.hasExpired() && child.state() == QProcess::Running) {
            child.waitForReadyRead(500);
            said += child.readAllStandardOutput();
        }
        const QString name = QString::fromLocal8Bit(said).section('\n', 0, 0).section(' ', 1);
        QVERIFY2(!name.isEmpty(), child.readAllStandardError().right(400).constData());
        held.setFileName(name);
        QVERIFY(held.open(QIODevice::ReadOnly));
        QVERIFY(QFile::remove(name));
        QVERIFY(DiskRig::instance().fill());
        child.terminate(); // SIGTERM
        if (!child.waitForFinished(60000))
            child.kill();
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 128 + SIGTERM);
        const QByteArray log = child.readAllStandardError();
        DiskRig::instance().unfill();

        const QStringList folders = keptFolders();
        QCOMPARE(folders.size(), 1);
        const QString kept =
            recordings() + QLatin1Char('/') + folders.first() + QLatin1Char('/') + QFileInfo(name).fileName();
        QVERIFY2(log.contains(QFile::encodeName(QStringLiteral("(no room on %1), so the recording has been kept as %2 "
                                                               "instead")
                                                    .arg(smallRoot(), QDir::toNativeSeparators(kept)))),
                 log.right(1500).constData());
        const QByteArray all = readAll(held);
        QVERIFY(all.size() >= kHeader + 3 * kRecord);
        QCOMPARE(readAll(kept), all);

        // Its run has ended: the next start offers it.
        const QString target = dir.filePath(QStringLiteral("after-sigterm.bin"));
        prompts.enqueue(int(QMessageBox::Yes));
        prompts.enqueue(target);
        QStringList offered;
        QVERIFY(compose(&offered));
        QCOMPARE(offered, QStringList{target});
        QCOMPARE(readAll(target), all);
        QVERIFY(!QFileInfo::exists(QFileInfo(kept).absolutePath()));
    }
};

int main(int argc, char *argv[])
{
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return childRun(argc, argv, QString::fromLocal8Bit(argv[2]));
    // Before any thread exists: the temporary folder's file system.
    DiskRig::instance().prepare("size=48m");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_recordingkeepfull tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&tc, argc, argv);
    DiskRig::instance().release();
    return result;
}

#include "tst_recordingkeepfull.moc"
