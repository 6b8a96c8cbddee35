// A recording through the main window when things go wrong, against the
// simulated sensors, with the operator's answers scripted:
// - the temporary folder lies on a small file system that fills up: the
//   indicator shows the lost frames and why while recording, the recording
//   stops by itself and is saved up to there, and the check counts them, as
//   does every later check of the saved file;
// - another writer keeps that disk full, the recording saved on it: its
//   loss note keeps the loss, or File Validation says it cannot;
// - Sensor 2 dies while Sensor 1 is recorded (plot disabled while
//   recording): Sensor 2's link shows it, Sensor 1's stays connected.
// The full file system is a tmpfs in a private mount namespace, made before
// the application starts (root only; skipped with a message otherwise).
// test-options: SENSOR TIMEOUT 300 ASAN

#include "aquisitionclass.h"
#include "usersettings.h"
#include "requirepeer.h"
#include "connectdriver.h"
#include "appfixture.h"
#include "composition.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "recfilechecker.h"
#include "recordactivewidget.h"
#include "recordselection.h"
#include "lossnote.h"
#include "recordingnames.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "ui_recordselection.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QSignalSpy>
#include <QtTest>
#include <QScopeGuard>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {
// The application's log lines about a recording, kept for the test.
QStringList recordingLog;
QtMessageHandler previousHandler = nullptr;
void keepRecordingLog(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && QByteArray(context.category) == "verdanta.recording")
        recordingLog << text;
    if (previousHandler)
        previousHandler(type, context, text);
}
} // namespace

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_noFullDisk; // why the full-disk case cannot run here
QByteArray g_smallDisk;

// A 4 MiB tmpfs as the system temporary folder, seen by this process only:
// the header and five frames fit.
void makeSmallTempFolder()
{
    if (::geteuid() != 0) {
        g_noFullDisk = QStringLiteral("a private mount namespace needs root");
        return;
    }
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_noFullDisk = QStringLiteral("no private mount namespace: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    char folder[] = "/tmp/verdanta-smalldisk-XXXXXX";
    if (!::mkdtemp(folder)) {
        g_noFullDisk = QStringLiteral("mkdtemp: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    if (::mount("tmpfs", folder, "tmpfs", 0, "size=4m,mode=0700") != 0) {
        g_noFullDisk = QStringLiteral("tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        ::rmdir(folder);
        return;
    }
    g_smallDisk = folder;
    ::setenv("TMPDIR", folder, 1);
}

void removeSmallTempFolder()
{
    if (g_smallDisk.isEmpty())
        return;
    ::umount2(g_smallDisk.constData(), MNT_DETACH);
    ::rmdir(g_smallDisk.constData());
}

// Another writer takes every byte the file system has left, and keeps them.
bool takeEveryByteLeft(const QString &filler)
{
    QFile other(filler);
    if (!other.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'o');
    for (int size = block.size(); size > 0;)
        if (other.write(block.constData(), size) < 0)
            size /= 2;
    return true;
}

// The operator's answers; `beforeName` runs as the name is asked. A record
// the full disk cut short is removed again, giving its bytes back: the
// other writer takes them before the save, as it would keep the disk full.
class KeptFullPrompts : public ScriptedPrompts
{
public:
    std::function<void()> beforeName;

    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         const QString &defaultSuffix, QString *selectedFilter, bool askOverwrite) override
    {
        if (beforeName)
            beforeName();
        return ScriptedPrompts::saveFileName(parent, caption, dir, filter, defaultSuffix, selectedFilter,
                                             askOverwrite);
    }
};

} // namespace

class tst_recordingtrouble : public QObject, public apptest::AppFixture<KeptFullPrompts>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app; // as main() builds it
    MainWindow *window = nullptr;
    std::unique_ptr<sim::SimulatedSensor> sensor1, sensor2; // outlive the window

    bool connectSensor(int s, const char *address)
    {
        op->answers << QString::fromLatin1(address);
        (s == 0 ? probe(*window).ui()->actionConnect1 : probe(*window).ui()->actionConnect2)->trigger();
        return (s == 0 ? probe(*window).handle1() : probe(*window).handle2()) != nullptr;
    }

public:
    // The folder on the real disk, where the recordings' files are written.
    tst_recordingtrouble()
        : AppFixture(QCoreApplication::applicationDirPath() + QStringLiteral("/recordingtrouble-XXXXXX"))
    {
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(window);
        probe(*window).ui()->actionRecord->setCheckable(true);
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
        sensor1.reset();
        sensor2.reset();
    }

    void diskFullWhileRecording()
    {
        recordingLog.clear();
        previousHandler = qInstallMessageHandler(keepRecordingLog);
        const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
        if (!g_noFullDisk.isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("no small file system for the temporary folder: ") + g_noFullDisk);
        QVERIFY(platform::privateTempFolder().startsWith(QString::fromLocal8Bit(g_smallDisk)));
        sensor1 = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor(0, "127.0.0.2"));
        uint32_t lostSent = 0; // what the worker told the indicator
        connect(probe(*window).aquisition(), &aquisitionClass::signalFramesLost, this,
                [&](uint32_it n) { lostSent += n; });
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        QPointer<QLabel> shown = probe(*window).recordIndicator()->form()->labelLostFrames;
        const QString target = dir.filePath(QStringLiteral("full.bin"));
        prompts.enqueue(target); // the name asked for when it stops by itself

        // while recording: the loss and its cause
        // The panel goes once the recording stops by itself, which a slow
        // run reaches quickly: its text is taken at every turn of the loop.
        QString seen;
        QTimer watch;
        watch.setInterval(0);
        connect(&watch, &QTimer::timeout, this, [&] {
            if (shown && shown->text().contains(QStringLiteral("(cannot write: disk full)")))
                seen = shown->text();
        });
        watch.start();
        QTRY_VERIFY_WITH_TIMEOUT(!shown || seen.contains(QStringLiteral("(cannot write: disk full)")), 30000);
        watch.stop();
        QVERIFY2(seen.contains(QStringLiteral("(cannot write: disk full)")), qPrintable(seen));
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^Lost Frames: (\\d+)")).match(seen);
        QVERIFY2(m.hasMatch() && m.captured(1).toInt() > 0, qPrintable(seen));

        // the disk stays full: stopped and saved up to there
        QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).recorder(), 30000);
        QCOMPARE(probe(*window).statusLabelMessage()->text(),
                 QStringLiteral("Recording stopped: cannot write: disk full"));
        const qint64 size = QFileInfo(target).size();
        QVERIFY2(size >= 168 + 675884 && (size - 168) % 675884 == 0, qPrintable(QString::number(size)));

        // the check counts what could not be written, as the indicator did
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        const QRegularExpressionMatch c =
            QRegularExpression(QStringLiteral("Frames Lost: +(\\d+)\n")).match(prompts.lastText());
        QVERIFY2(c.hasMatch(), qPrintable(prompts.lastText()));
        const uint checked = c.captured(1).toUInt();
        qInfo().noquote() << "indicator:" << seen << "| lost sent:" << lostSent << "| check:" << checked
                          << "| records saved:" << (size - 168) / 675884;
        // The indicator said the loss until the stop; the lists still
        // queued then failed too: the caption and the log say the loss with
        // the file, the log the final figure the check finds.
        QVERIFY2(checked > 0 && checked >= lostSent,
                 qPrintable(prompts.lastText() + QStringLiteral("\nindicator: %1").arg(lostSent)));
        bool captionSays = false;
        for (const auto &r : prompts.records)
            captionSays = captionSays || r.title.contains(QStringLiteral("cannot write: disk full; "));
        QVERIFY(captionSays);
        const QString said = recordingLog.filter(QFileInfo(target).fileName()).join(QLatin1Char('\n'));
        const QRegularExpressionMatch l =
            QRegularExpression(QStringLiteral("cannot write: disk full; (\\d+) lists lost")).match(said);
        QVERIFY2(l.hasMatch() && l.captured(1).toUInt() == checked, qPrintable(said));

        // Every later check of the saved file, told nothing by the
        // recording, finds the same loss: the lists the full disk refused
        // are after the file's last record, where no counter step shows them.
        recFileInfo_t info;
        QString error;
        QVERIFY2(recFileChecker::checkFile(target, &info, nullptr, &error), qPrintable(error));
        QCOMPARE(uint(info.lostFrames), checked);
        QVERIFY(info.listsNotInFile > 0);
        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(target));
        QCOMPARE(scanned.size(), 1);
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), checked);
        reader.slotCloseFile();
    }

    // Another writer fills the disk that holds the recording and the chosen
    // name: the lists the recording could not write are noted beside the
    // saved file in the room taken at the start, so that File Validation
    // and every later check say the same loss. Where no note can be kept
    // (its room taken away), File Validation says so at the stop.
    void diskKeptFullByAnotherWriter_data()
    {
        QTest::addColumn<bool>("roomTakenAway");
        QTest::newRow("the note's room kept") << false;
        QTest::newRow("the note's room taken away") << true;
    }
    void diskKeptFullByAnotherWriter()
    {
        QFETCH(bool, roomTakenAway);
        if (!g_noFullDisk.isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("no small file system for the temporary folder: ") + g_noFullDisk);
        const QString disk = QString::fromLocal8Bit(g_smallDisk);
        const QString filler = disk + QStringLiteral("/.filler");
        const QString target = disk + QStringLiteral("/kept.bin");
        const auto tidy = qScopeGuard([&] {
            for (const QString &name : {filler, target, recording::lossNoteFor(target),
                                        recording::projectNameFor(target), recording::videoNameFor(target)})
                QFile::remove(name);
        });
        sensor1 = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        QVERIFY(connectSensor(0, "127.0.0.2"));
        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        const QString temporary = probe(*window).recordingFile().fileName();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(temporary).size() >= 168 + 675884, 20000);
        if (roomTakenAway)
            QVERIFY(QFile::remove(recording::lossNoteFor(temporary)));
        QVERIFY(takeEveryByteLeft(filler));
        bool keptFull = false;
        prompts.beforeName = [&] { keptFull = takeEveryByteLeft(filler); };
        const auto noHook = qScopeGuard([&] { prompts.beforeName = nullptr; });
        prompts.enqueue(target); // the name asked for when it stops by itself
        QTRY_VERIFY_WITH_TIMEOUT(!probe(*window).recorder(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QVERIFY(keptFull);
        const QString validation = prompts.lastText();
        const QRegularExpressionMatch c = QRegularExpression(QStringLiteral("Frames Lost: +(\\d+)\n")).match(validation);
        QVERIFY2(c.hasMatch(), qPrintable(validation));
        const uint32_t checked = c.captured(1).toUInt();
        QVERIFY2(checked > 0, qPrintable(validation));

        recFileInfo_t info;
        QString error;
        QVERIFY2(recFileChecker::checkFile(target, &info, nullptr, &error), qPrintable(error));
        qPlaybackData reader(nullptr);
        QVERIFY(reader.slotLoadFile(target));
        const uint32_t scanned = reader.getLostFrames();
        reader.slotCloseFile();
        const QRegularExpressionMatch notKept
            = QRegularExpression(QStringLiteral("\n(\\d+) of the lost frames could not be noted beside the file: "
                                                "later checks of it will not count them\\.\n"))
                  .match(validation);
        if (!roomTakenAway) {
            QVERIFY2(!notKept.hasMatch(), qPrintable(validation));
            QCOMPARE(info.lostFrames, checked);
            QVERIFY(info.listsNotInFile > 0);
        } else {
            QVERIFY2(notKept.hasMatch(), qPrintable(validation));
            const uint32_t unkept = notKept.captured(1).toUInt();
            QVERIFY(unkept > 0 && unkept <= checked);
            QCOMPARE(info.lostFrames, checked - unkept);
        }
        QCOMPARE(scanned, info.lostFrames);
    }

    void secondSensorDiesWhileRecording()
    {
        probe(*window).setAcquisitionMaker([](APIHandle_t h1, APIHandle_t h2) {
            return new aquisitionClass(h1, h2, AcquisitionCalls(), 500);
        });
        platform::openSettings(platform::SettingsStore::Application)
            .setValue(QStringLiteral("DisablePlotWhileRecording"), 1);
        sensor1 = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        sensor2 = apptest::makeSensor("127.0.0.3", 6400, 1, 20);
        QVERIFY(connectSensor(0, "127.0.0.2"));
        QVERIFY(connectSensor(1, "127.0.0.3"));
        // the recording source: Sensor 1
        QTimer chooser;
        connect(&chooser, &QTimer::timeout, this, [] {
            if (auto *d = qobject_cast<recordselection *>(QApplication::activeModalWidget())) {
                d->ui->comboBoxSelection->setCurrentText(QStringLiteral("Sensor 1"));
                d->accept();
            }
        });
        chooser.start(20);
        probe(*window).ui()->actionRecord->trigger();
        chooser.stop();
        QVERIFY(probe(*window).recorder());
        QCOMPARE(probe(*window).statusLabelSensor2()->text(), QStringLiteral("Sensor 2: Connected to 127.0.0.3"));

        sensor2.reset(); // Sensor 2 dies
        QTRY_VERIFY_WITH_TIMEOUT(probe(*window).statusLabelSensor2()->text().startsWith(
                                     QStringLiteral("Sensor 2: no data from 127.0.0.3")),
                                 15000);
        QVERIFY(probe(*window).recorder());
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));
        qInfo().noquote() << probe(*window).statusLabelSensor2()->text();

        prompts.enqueue(dir.filePath(QStringLiteral("two.bin")));
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());
        QCOMPARE(probe(*window).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));
    }
};

int main(int argc, char *argv[])
{
    // Before any thread exists and before the temporary folder is first used.
    makeSmallTempFolder();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_recordingtrouble tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&tc, argc, argv);
    removeSmallTempFolder();
    return result;
}

#include "tst_recordingtrouble.moc"
