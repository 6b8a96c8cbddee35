// Every road that writes a file the operator owns, through the window as
// main() composes it, on a disk that misbehaves (tests/common/diskrig.h): a
// full file system, a read-only one, a name that is a folder, a target that
// is also what the save reads, and Cancel. Each road must keep the old file
// whole, keep what was being saved, and say by name what went wrong. The
// recording is made from the simulated sensor.
// test-options: SENSOR TIMEOUT 240 XFUNCS screenshot ASAN

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "diskrig.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "qrecorddata.h"
#include "recheader.h"
#include "recordingnames.h"
#include "requirepeer.h"
#include "resolutionfile.h"
#include "settings.h"
#include "shotprompts.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_settings.h"
#include "usersettings.h"
#include "testdeadline.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

namespace {

using verdanta_test::DiskRig;

// Where a row's target lies: SmallFilling is the small file system with a
// row's own room left.
enum Place { Plain, SmallFull, ReadOnly, SmallFilling };

// QFileDevice's write buffer: what is written in pieces reaches the disk in
// blocks of this size, the last one at the close.
constexpr qint64 kFileBuffer = 16384;

QString folderOf(int place)
{
    DiskRig &rig = DiskRig::instance();
    return place == SmallFull || place == SmallFilling ? rig.small() : place == ReadOnly ? rig.readOnly()
                                                                                         : rig.plain();
}

// Makes the row's disk misbehave once its files are in place.
bool spoil(int place)
{
    DiskRig &rig = DiskRig::instance();
    if (place == SmallFull)
        return rig.fill();
    if (place == ReadOnly)
        return rig.setReadOnly(true);
    return true;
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

// What a folder holds apart from the rig's filler: a save that failed leaves
// no hidden temporary behind.
QStringList entries(const QString &folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                               | QDir::NoDotAndDotDot, QDir::Name);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

// A recording of `records` small records.
QByteArray recordingBytes(int records)
{
    recHeader_t h;
    h.productCode = 6400;
    h.frameSize = 64;
    h.serialNumber = 4711;
    QByteArray out(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(out.data()));
    for (int k = 1; k <= records; ++k) {
        QByteArray record(8 + 64, char(k));
        qToLittleEndian<qint64>(k, record.data());
        record[8 + recording::FrameCounterOffset] = char(k & 0xff); // the frame counter, little-endian
        record[8 + recording::FrameCounterOffset + 1] = char(k >> 8);
        out += record;
    }
    return out;
}

} // namespace

class tst_saveedges : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor; // outlives the window
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;

    bool compose()
    {
        app = apptest::composeApplication();
        window = app ? app->mainWindow() : nullptr;
        return window != nullptr;
    }

    // The answer to the dialog's own "replace?" question, when it asks one.
    void answerReplace(const QString &path)
    {
        if (QFileInfo::exists(path))
            prompts.enqueue(int(QMessageBox::Yes));
    }

    // Opens "Settings" from the menu, sets the form with `set` and presses
    // "Ok" once the dialog shows; false when it never showed.
    bool settingsOk(const std::function<void(Ui::settings *)> &set)
    {
        bool pressed = false;
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        connect(timer, &QTimer::timeout, this, [&pressed, timer, set]() {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<settings *>(w);
                if (!dialog || !dialog->isVisible())
                    continue;
                timer->stop();
                timer->deleteLater();
                set(dialog->form());
                pressed = true;
                dialog->form()->pushButtonOk->click();
                return;
            }
        });
        timer->start();
        probe(*window).ui()->actionSettings->trigger();
        if (!pressed)
            delete timer;
        return pressed;
    }

    QString lastCritical() const
    {
        for (int k = prompts.records.size() - 1; k >= 0; --k)
            if (prompts.records[k].kind == Prompts::Kind::Critical)
                return prompts.records[k].text;
        return QString();
    }

public:
    // The folder on the real disk, where the recordings' files are written.
    tst_saveedges()
        : AppFixture(QCoreApplication::applicationDirPath() + QStringLiteral("/saveedges-XXXXXX"))
    {
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        QVERIFY(!platform::privateTempFolder().isEmpty()); // made before a row moves TMPDIR
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        if (!DiskRig::instance().ready())
            return;
        DiskRig::instance().clear();
        prompts.clear();
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
        sensor.reset();
        platform::setApplicationFolder(dir.path());
        DiskRig::instance().clear();
    }

    // "Save Configuration to File": the project goes through a temporary
    // beside it, so a failure keeps the old project and says which file.
    void projectSave_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("oldFile");
        QTest::addColumn<bool>("nameIsFolder");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("reason"); // the system's text, when known
        const QString full = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QTest::newRow("new file") << int(Plain) << false << false << false << true << QString();
        QTest::newRow("replaces the old one") << int(Plain) << true << false << false << true << QString();
        QTest::newRow("disk full") << int(SmallFull) << true << false << false << false << full;
        QTest::newRow("disk fills during the write") << int(SmallFilling) << true << false << false << false << full;
        QTest::newRow("read-only folder") << int(ReadOnly) << true << false << false << false << QString();
        QTest::newRow("name is a folder") << int(Plain) << false << true << false << false << QString();
        QTest::newRow("cancel") << int(Plain) << true << false << true << false << QString();
    }
    void projectSave()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, place);
        QFETCH(bool, oldFile);
        QFETCH(bool, nameIsFolder);
        QFETCH(bool, cancel);
        QFETCH(bool, saved);
        QVERIFY(compose());
        const QString target = folderOf(place) + QStringLiteral("/site.kprj");
        const QByteArray old("<old project/>");
        if (oldFile)
            QVERIFY(writeAll(target, old));
        if (nameIsFolder)
            QVERIFY(QDir().mkpath(target));
        if (place == SmallFilling) {
            // Room for the file's whole buffers but not its tail: the disk
            // fills while the project is being written.
            const QString measure = folderOf(Plain) + QStringLiteral("/measure.kprj");
            prompts.enqueue(measure);
            probe(*window).ui()->actionSave_Configuration_to_File->trigger();
            const qint64 size = QFileInfo(measure).size();
            QVERIFY2(size > 2 * kFileBuffer, qPrintable(QString::number(size)));
            QVERIFY(QFile::remove(measure));
            prompts.clear();
            QVERIFY2(DiskRig::instance().fill(size / kFileBuffer * kFileBuffer), qPrintable(QString::number(size)));
        }
        QVERIFY(spoil(place));

        if (cancel) {
            prompts.enqueue(QVariant());
        } else {
            prompts.enqueue(target);
            answerReplace(target);
        }
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();

        if (saved) {
            QCOMPARE(lastCritical(), QString());
            QVERIFY(readAll(target).contains("<Config date="));
        } else if (cancel) {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
            QCOMPARE(readAll(target), old);
        } else {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
            QVERIFY2(lastCritical().startsWith(QStringLiteral("Can not write project file ") + target + ": "),
                     qPrintable(lastCritical()));
            QVERIFY(lastCritical().size() > QStringLiteral("Can not write project file : ").size() + target.size());
            // The system's own words, never Qt's empty-handed "Unknown error".
            QVERIFY2(!lastCritical().contains(QStringLiteral("Unknown error")), qPrintable(lastCritical()));
            QFETCH(QString, reason);
            if (!reason.isEmpty())
                QCOMPARE(lastCritical(), QStringLiteral("Can not write project file ") + target + ": " + reason);
            if (oldFile)
                QCOMPARE(readAll(target), old);
            if (nameIsFolder)
                QVERIFY(QFileInfo(target).isDir());
        }
        QCOMPARE(entries(folderOf(place)), QStringList(oldFile || nameIsFolder || saved ? QStringList{"site.kprj"}
                                                                                        : QStringList()));
    }

    // "Enable Logging": lines are only appended, and only to a log; a name
    // that cannot be opened, or a disk that fills while logging, is said
    // with the file and why, and logging is off.
    void eventLog_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("old");       // at the typed name; null: none
        QTest::addColumn<bool>("nameIsFolder");
        QTest::addColumn<QString>("logged");       // the file that gets the lines; "": none
        QTest::addColumn<QString>("message");      // the start of the critical message; "": none
        const QByteArray recording = recordingBytes(3);
        QTest::newRow("new log") << int(Plain) << "events" << QByteArray() << false << "events.log" << "";
        QTest::newRow("appends to an old log")
            << int(Plain) << "events.log" << QByteArray("old line\n") << false << "events.log" << "";
        QTest::newRow("a recording picked") << int(Plain) << "run.bin" << recording << false << "run.bin.log" << "";
        QTest::newRow("name is a folder")
            << int(Plain) << "folder.log" << QByteArray() << true << "" << QString::fromUtf8("Error! Can\u00B4t open File!\n");
        QTest::newRow("read-only folder") << int(ReadOnly) << "events.log" << QByteArray("old line\n") << false << ""
                                          << QString::fromUtf8("Error! Can\u00B4t open File!\n");
        QTest::newRow("disk full while logging") << int(SmallFull) << "events.log" << QByteArray("old line\n")
                                                 << false << "" << "The event log ";
        QTest::newRow("cancel") << int(Plain) << "" << QByteArray() << false << "" << "";
    }
    void eventLog()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, place);
        QFETCH(QString, typed);
        QFETCH(QByteArray, old);
        QFETCH(bool, nameIsFolder);
        QFETCH(QString, logged);
        QFETCH(QString, message);
        QVERIFY(compose());
        const QString folder = folderOf(place);
        const QString typedPath = typed.isEmpty() ? QString() : folder + QLatin1Char('/') + typed;
        if (!old.isNull())
            QVERIFY(writeAll(typedPath, old));
        if (nameIsFolder)
            QVERIFY(QDir().mkpath(typedPath));
        QVERIFY(spoil(place));

        if (typed.isEmpty()) {
            prompts.enqueue(QVariant());
        } else {
            prompts.enqueue(typedPath);
            // The dialog adds its suffix to a bare name before it asks.
            answerReplace(QFileInfo(typed).suffix().isEmpty() ? typedPath + QStringLiteral(".log") : typedPath);
        }
        QPushButton *button = probe(*window).ui()->pushButtonLogEvents;
        button->click();
        const bool opened = !logged.isEmpty() || message.startsWith(QLatin1String("The event log "));
        QCOMPARE(button->isChecked(), opened);
        QCOMPARE(probe(*window).eventLogFile() != nullptr, opened);

        // More than a page of lines, so that a full disk cannot take them
        // into the old file's last page.
        QByteArray expected = old;
        for (int k = 0; k < 300; ++k) {
            const QString line = QStringLiteral("HB;2026.12.15_10.00.00.%1").arg(k, 3, 10, QLatin1Char('0'));
            window->slotDataMessageProcessing(uint8_it(k % 2), line);
            expected += "Sensor" + QByteArray::number(k % 2) + ';' + line.toLatin1() + '\n';
        }
        if (!logged.isEmpty()) {
            const QString loggedPath = folder + QLatin1Char('/') + logged;
            QTRY_COMPARE_WITH_TIMEOUT(readAll(loggedPath), logged == typed ? expected : expected.mid(old.size()), loadScaledMs(5000));
            QVERIFY(button->isChecked());
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
            button->click(); // off
            QVERIFY(!probe(*window).eventLogFile());
        }
        if (message.isEmpty()) {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(prompts.count(Prompts::Kind::Critical), 1, loadScaledMs(5000));
            QVERIFY2(lastCritical().startsWith(message), qPrintable(lastCritical()));
            QVERIFY2(lastCritical().contains(typedPath), qPrintable(lastCritical()));
            QVERIFY(!button->isChecked());
            QVERIFY(!probe(*window).eventLogFile());
        }
        // What stood in the file picked stays as it was, at its start (a
        // full disk may take the lines that fit its last page).
        if (!old.isNull())
            QVERIFY(readAll(typedPath).startsWith(old));
        if (!old.isNull() && logged != typed && place != SmallFull)
            QCOMPARE(readAll(typedPath), old);
        if (nameIsFolder)
            QVERIFY(QFileInfo(typedPath).isDir());
        if (typed.isEmpty())
            QCOMPARE(entries(folder), QStringList());
    }

    // The settings dialog's start resolution: stored through a temporary,
    // and a file that cannot be written or deleted is said, not passed over.
    void startResolution_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<bool>("nameIsFolder");
        QTest::addColumn<QByteArray>("after"); // null: no file
        QTest::addColumn<bool>("fails");
        QTest::newRow("written") << int(Plain) << true << false << QByteArray("800x600") << false;
        QTest::newRow("deleted") << int(Plain) << false << false << QByteArray() << false;
        QTest::newRow("disk full") << int(SmallFull) << true << false << QByteArray("1920x1080") << true;
        QTest::newRow("read-only folder") << int(ReadOnly) << true << false << QByteArray("1920x1080") << true;
        QTest::newRow("read-only folder, option off")
            << int(ReadOnly) << false << false << QByteArray("1920x1080") << true;
        QTest::newRow("name is a folder") << int(Plain) << true << true << QByteArray() << true;
    }
    void startResolution()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, place);
        QFETCH(bool, enable);
        QFETCH(bool, nameIsFolder);
        QFETCH(QByteArray, after);
        QFETCH(bool, fails);
        QVERIFY(compose());
        platform::setApplicationFolder(folderOf(place));
        const QString path = resolutionfile::path();
        QCOMPARE(QFileInfo(path).absolutePath(), folderOf(place));
        if (nameIsFolder)
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(writeAll(path, "1920x1080"));
        QVERIFY(spoil(place));

        const bool pressed = settingsOk([enable](Ui::settings *form) {
            if (form->checkBoxEnableResolution->isChecked() != enable)
                form->checkBoxEnableResolution->click();
            form->spinBoxResWidth->setValue(800);
            form->spinBoxResHeight->setValue(600);
        });
        QVERIFY(pressed);

        if (fails) {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
            QVERIFY2(lastCritical().startsWith(QStringLiteral("The start resolution could not be stored in ") + path
                                               + QStringLiteral(" (")),
                     qPrintable(lastCritical()));
        } else {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        }
        if (nameIsFolder)
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(readAll(path), after);
        QCOMPARE(QFileInfo::exists(path), nameIsFolder || !after.isNull());
        QCOMPARE(entries(folderOf(place)), QFileInfo::exists(path) ? QStringList{"resolution.cfg"} : QStringList());
    }

    // The settings store behind the dialog: a choice that could not be
    // written is said, and the stored file stays whole.
    void settingsStore_data()
    {
        QTest::addColumn<int>("place");
        QTest::newRow("disk full") << int(SmallFull);
        QTest::newRow("read-only folder") << int(ReadOnly);
    }
    void settingsStore()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, place);
        QVERIFY(compose());
        const QString folder = folderOf(place);
        const QString file = folder + QStringLiteral("/Korvalis GmbH/Verdanta SE.conf");
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        const QByteArray old("[General]\nCheckUpdate=0\nVelocityUnit=1\nDistanceUnit=0\n");
        QVERIFY(writeAll(file, old));
        QVERIFY(spoil(place));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        const bool pressed = settingsOk([](Ui::settings *form) {
            form->checkBoxCheckUpdate->setChecked(!form->checkBoxCheckUpdate->isChecked());
            form->checkBoxEnableResolution->setChecked(false);
        });
        // The store is written behind the window's back: the failure is said
        // once the write has ended.
        QVERIFY(platform::flushSettings(10000));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
        QVERIFY(pressed);
        QTRY_COMPARE_WITH_TIMEOUT(prompts.count(Prompts::Kind::Critical), 1, loadScaledMs(5000));
        QVERIFY2(lastCritical().startsWith(QStringLiteral("The settings could not be stored in ") + file + " ("),
                 qPrintable(lastCritical()));
        QCOMPARE(readAll(file), old);
    }

    // A recording an ended run left behind, saved at the next start: the left
    // folder goes only once the data, its video and its project are all in
    // their places; a name inside that folder is refused.
    void leftRecording_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("ownFile");      // the target is the left data file itself
        QTest::addColumn<bool>("brokenVideo");  // the left video cannot be decoded
        QTest::addColumn<bool>("projectFolder"); // the project's name beside the target is a folder
        QTest::addColumn<bool>("dataSaved");
        QTest::addColumn<QString>("message");    // the start of the critical message; "": none
        QTest::newRow("saved") << int(Plain) << false << false << false << true << "";
        QTest::newRow("disk full") << int(SmallFull) << false << false << false << false
                                   << "The recording could not be saved as ";
        QTest::newRow("read-only folder") << int(ReadOnly) << false << false << false << false
                                          << "The recording could not be saved as ";
        QTest::newRow("target is the left file") << int(Plain) << true << false << false << false
                                                 << "The recording could not be saved as ";
        QTest::newRow("video cannot be saved") << int(Plain) << false << true << false << true
                                               << "The recording was saved as ";
        // Saved as one: no data under the name without its project.
        QTest::newRow("project name is a folder") << int(Plain) << false << false << true << false
                                                  << "The recording could not be saved as ";
    }
    void leftRecording()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, place);
        QFETCH(bool, ownFile);
        QFETCH(bool, brokenVideo);
        QFETCH(bool, projectFolder);
        QFETCH(bool, dataSaved);
        QFETCH(QString, message);

        // The ended run's private folder, in a temporary folder of its own.
        const QString tmp = DiskRig::instance().plain() + QStringLiteral("/tmp");
        const QString left = tmp + QStringLiteral("/verdanta-ended1");
        QVERIFY(QDir().mkpath(left));
        QVERIFY(writeAll(left + QStringLiteral("/owner"), "2147483000 1")); // a process that has ended
        const QString data = left + QStringLiteral("/20261215_100000_6400_dataStream.bin");
        const QByteArray bytes = recordingBytes(4);
        QVERIFY(writeAll(data, bytes));
        const QByteArray project("<project of the recording/>");
        QVERIFY(writeAll(recording::projectNameFor(data), project));
        if (brokenVideo)
            QVERIFY(writeAll(recording::videoNameFor(data), QByteArray(5000, 'v')));

        const QString target = ownFile ? data : folderOf(place) + QStringLiteral("/saved.bin");
        if (projectFolder)
            QVERIFY(QDir().mkpath(recording::projectNameFor(target)));
        QVERIFY(spoil(place));

        prompts.enqueue(int(QMessageBox::Yes)); // save it now
        prompts.enqueue(target);
        if (QFileInfo::exists(target) || QFileInfo::exists(recording::projectNameFor(target))
            || QFileInfo::exists(recording::videoNameFor(target)))
            prompts.enqueue(int(QMessageBox::Yes)); // replace
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const bool composed = compose();
        qputenv("TMPDIR", oldTmp);
        QVERIFY(composed);

        if (message.isEmpty()) {
            QCOMPARE(lastCritical(), QString());
        } else {
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
            QVERIFY2(lastCritical().startsWith(message + target), qPrintable(lastCritical()));
        }
        if (dataSaved)
            QCOMPARE(readAll(target), bytes);
        else if (!ownFile)
            QVERIFY(!QFileInfo::exists(target));
        if (dataSaved && !projectFolder)
            QCOMPARE(readAll(recording::projectNameFor(target)), project);
        if (!ownFile)
            QCOMPARE(entries(folderOf(place)).filter(QStringLiteral(".part")), QStringList());
        // Whatever could not be placed is still in the left folder, whole.
        const bool kept = !message.isEmpty();
        QCOMPARE(QFileInfo(left).isDir(), kept);
        if (kept) {
            QCOMPARE(readAll(data), bytes);
            QCOMPARE(readAll(recording::projectNameFor(data)), project);
            if (brokenVideo)
                QCOMPARE(readAll(recording::videoNameFor(data)), QByteArray(5000, 'v'));
        }
    }

    // A recording saved over an older one, onto a disk with room for its
    // project but not its data: the older recording keeps its project, the
    // new one is kept elsewhere and the operator is told where.
    void recordingOverAnOldOne()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QVERIFY(compose());
        probe(*window).ui()->actionRecord->setCheckable(true);
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());

        const QString folder = folderOf(SmallFilling);
        const QString target = folder + QStringLiteral("/run.bin");
        const QByteArray oldData = recordingBytes(2), oldProject("<project of the older recording/>");
        QVERIFY(writeAll(target, oldData));
        QVERIFY(writeAll(recording::projectNameFor(target), oldProject));
        constexpr qint64 room = 1536 * 1024;
        QVERIFY(DiskRig::instance().fill(room));

        probe(*window).ui()->actionRecord->trigger();
        QVERIFY(probe(*window).recorder());
        const QString own = probe(*window).recordingFile().fileName();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(own).size() > room, 30000);
        const qint64 project = QFileInfo(recording::projectNameFor(own)).size();
        QVERIFY2(project > 0 && project < room, qPrintable(QString::number(project)));

        prompts.enqueue(target);
        prompts.enqueue(int(QMessageBox::Yes)); // replace run.bin and run.kprj
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());

        const QString kept = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/recordings/") + QFileInfo(own).fileName();
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
        QVERIFY2(lastCritical().startsWith(QStringLiteral("The recording could not be saved as ") + target),
                 qPrintable(lastCritical()));
        QVERIFY2(lastCritical().contains(kept), qPrintable(lastCritical()));
        QVERIFY(QFileInfo(kept).size() > room);
        QVERIFY(QFileInfo(recording::projectNameFor(kept)).size() > 0);
        // The older recording as it was, and nothing hidden left beside it.
        QCOMPARE(readAll(target), oldData);
        QCOMPARE(readAll(recording::projectNameFor(target)), oldProject);
        QCOMPARE(entries(folder), (QStringList{"run.bin", "run.kprj"}));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QFile::remove(kept);
        QFile::remove(recording::projectNameFor(kept));
    }

    // The screenshot slot (nothing connects it): a picture that cannot be
    // written says so and leaves an earlier one whole.
    void screenshot_data()
    {
        QTest::addColumn<int>("place");
        QTest::addColumn<bool>("nameIsFolder");
        QTest::addColumn<bool>("stored");
        QTest::newRow("stored") << int(Plain) << false << true;
        QTest::newRow("disk full") << int(SmallFull) << false << false;
        QTest::newRow("read-only folder") << int(ReadOnly) << false << false;
        QTest::newRow("name is a folder") << int(Plain) << true << false;
    }
    void screenshot()
    {
        if (!DiskRig::instance().ready())
            VERDANTA_MISSING_PEER(DiskRig::instance().why());
        QFETCH(int, place);
        QFETCH(bool, nameIsFolder);
        QFETCH(bool, stored);
        QVERIFY(compose());
        const QString path = folderOf(place) + QStringLiteral("/shot.png");
        const QByteArray old("an earlier picture");
        if (nameIsFolder)
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(writeAll(path, old));
        QVERIFY(spoil(place));
        if (QGuiApplication::primaryScreen()->grabWindow(0).isNull())
            QSKIP("this platform grabs no screen; the _xvfb run stores one");
        QCOMPARE(window->slotStoreScreenshot(QStringLiteral("shot"), folderOf(place)), stored);
        if (stored)
            QVERIFY(readAll(path).startsWith("\x89PNG"));
        else if (nameIsFolder)
            QVERIFY(QFileInfo(path).isDir());
        else
            QCOMPARE(readAll(path), old);
        QCOMPARE(entries(folderOf(place)), QStringList{"shot.png"});
    }
};

int main(int argc, char *argv[])
{
    // Before any thread exists.
    DiskRig::instance().prepare();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_saveedges tc;
    QTEST_SET_MAIN_SOURCE_PATH
    const int result = QTest::qExec(&tc, argc, argv);
    DiskRig::instance().release();
    return result;
}

#include "tst_saveedges.moc"
