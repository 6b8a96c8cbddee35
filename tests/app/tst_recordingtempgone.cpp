// A recording whose temporary file another program removes or moves while
// it records (the file alone, or its whole private folder), through the
// application as main() composes it against the simulated sensor:
// - the panel's and the status line's sizes go on showing what is written;
// - Stop and a name: the saved file holds every record written, before and
//   after the deed, and the operator is told what happened to the file;
// - kept for the next start (No at quit, or a save that finds no place):
//   the data are under their own name again, where the next start looks;
//   where even that is impossible the message says where the records are
//   instead of promising an offer that will not come.
// The test holds the temporary file open itself, so that it can compare the
// saved file with every byte the recorder wrote.
// test-options: SENSOR TIMEOUT 300

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "platform.h"
#include "prompts.h"
#include "qrecorddata.h"
#include "recordactivewidget.h"
#include "recordingnames.h"
#include "shotprompts.h"
#include "simulatedsensor.h"
#include "ui_mainwindow.h"
#include "ui_recordactivewidget.h"
#include "testdeadline.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QStandardPaths>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kHeader = 168, kRecord = 675884;

// What another program does to the recording's temporary file.
enum Deed { RemoveFile, RenameInFolder, MoveOut, RemoveFolder, MoveFolder };

QByteArray readAll(QFile &file)
{
    return file.seek(0) ? file.readAll() : QByteArray();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "12.3 MB" -> 12.3; -1 when the text holds no size.
double megabytes(const QString &text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("([0-9]+\\.[0-9]) ?MB")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : -1.0;
}

} // namespace

class tst_recordingtempgone : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor;
    std::unique_ptr<ApplicationComposition> app;
    MainWindow *window = nullptr;
    QFile held;    // the temporary file, as the recorder created it
    QString moved; // where the deed put it, if anywhere

    QString temp() const { return probe(*window).recordingFile().fileName(); }
    QString folder() const { return QFileInfo(temp()).absolutePath(); }
    qint64 written() const { return probe(*window).recorder()->figures().bytes; }

    // Starts a recording and lets `records` records reach the file.
    bool startRecording(qint64 records)
    {
        probe(*window).ui()->actionRecord->trigger();
        if (!probe(*window).recorder() || !probe(*window).recordIndicator())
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
        switch (deed) {
        case RemoveFile:
            moved.clear();
            return std::remove(from.constData()) == 0;
        case RenameInFolder:
            moved = folder() + QStringLiteral("/renamed.bin");
            break;
        case MoveOut:
            moved = dir.filePath(QStringLiteral("tmp/taken.bin"));
            break;
        case RemoveFolder:
            moved.clear();
            return QDir(folder()).removeRecursively();
        case MoveFolder:
            moved = dir.filePath(QStringLiteral("tmp/movedfolder/")) + QFileInfo(temp()).fileName();
            return std::rename(QFile::encodeName(folder()).constData(),
                               QFile::encodeName(dir.filePath(QStringLiteral("tmp/movedfolder"))).constData())
                   == 0;
        }
        return std::rename(from.constData(), QFile::encodeName(moved).constData()) == 0;
    }

    // After the deed: more records are written, and both sizes shown are
    // what was written, not what is left under the name.
    void sizesGoOn(qint64 atDeed)
    {
        QTRY_VERIFY_WITH_TIMEOUT(written() >= atDeed + 3 * kRecord, 20000);
        const double shownAtLeast = double(atDeed + 3 * kRecord) / 1048576.0 - 0.05;
        QLabel *panel = probe(*window).recordIndicator()->form()->lFileSize;
        QTRY_VERIFY2_WITH_TIMEOUT(megabytes(panel->text()) >= shownAtLeast, qPrintable(panel->text()), loadScaledMs(5000));
        QLabel *status = probe(*window).statusLabelRecording();
        QTRY_VERIFY2_WITH_TIMEOUT(megabytes(status->text()) >= shownAtLeast, qPrintable(status->text()), loadScaledMs(5000));
    }

    int countWith(Prompts::Kind kind, const QString &part) const
    {
        int n = 0;
        for (const auto &r : prompts.records)
            n += r.kind == kind && r.text.contains(part);
        return n;
    }
    QString lastOf(Prompts::Kind kind) const
    {
        for (int k = prompts.records.size() - 1; k >= 0; --k)
            if (prompts.records[k].kind == kind)
                return prompts.records[k].text;
        return QString();
    }
    // The first words of the message for `deed`.
    QString told(int deed) const
    {
        switch (deed) {
        case RemoveFile:
            return QStringLiteral("Another program removed the recording's temporary file ")
                   + QDir::toNativeSeparators(held.fileName());
        case RenameInFolder:
        case MoveOut:
            return QStringLiteral("Another program moved the recording's temporary file %1 to %2")
                .arg(QDir::toNativeSeparators(held.fileName()), QDir::toNativeSeparators(moved));
        case RemoveFolder:
            return QStringLiteral("Another program removed the recording's temporary folder ")
                   + QDir::toNativeSeparators(QFileInfo(held.fileName()).absolutePath());
        case MoveFolder:
            return QStringLiteral("Another program moved the recording's temporary folder %1 away while it "
                                  "recorded; its data file is now %2")
                .arg(QDir::toNativeSeparators(QFileInfo(held.fileName()).absolutePath()),
                     QDir::toNativeSeparators(moved));
        }
        return QString();
    }

    static void deeds()
    {
        QTest::addColumn<int>("deed");
        QTest::addColumn<bool>("folderTaken"); // a file where the folder was: nothing can be put back
        QTest::newRow("file removed") << int(RemoveFile) << false;
        QTest::newRow("file renamed in its folder") << int(RenameInFolder) << false;
        QTest::newRow("file moved out of its folder") << int(MoveOut) << false;
        QTest::newRow("folder removed") << int(RemoveFolder) << false;
        QTest::newRow("folder moved") << int(MoveFolder) << false;
    }

    // The folder's name taken by a file once the deed is done.
    void takeFolder(const QString &name)
    {
        QFile squatter(QFileInfo(name).absolutePath());
        QVERIFY(squatter.open(QIODevice::WriteOnly));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(QDir().mkpath(dir.filePath("tmp")));
        qputenv("TMPDIR", QFile::encodeName(dir.filePath("tmp")));
        isolate(ConnectOperator::Started);
        sensor = apptest::makeSensor("127.0.0.2", 6400, 0, 20);
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        app->window()->show();
        probe(*window).ui()->actionRecord->setCheckable(true);
        op->answers << QStringLiteral("127.0.0.2");
        probe(*window).ui()->actionConnect1->trigger();
        QVERIFY(probe(*window).handle1());
    }
    void cleanup()
    {
        app.reset();
        window = nullptr;
        held.close();
        if (!moved.isEmpty())
            QFile::remove(moved);
        QDir(dir.filePath("tmp/movedfolder")).removeRecursively();
        // The next row's recording needs the private folder.
        const QString own = platform::privateTempFolder();
        if (QFileInfo(own).isFile())
            QFile::remove(own);
        QString why;
        QVERIFY2(platform::restorePrivateTempFolder(&why), qPrintable(why));
    }

    // Stop and a name: every record written is in the saved file, the
    // operator learns what happened, and nothing is promised for later.
    void savedWhole_data()
    {
        deeds();
        // Straight from the descriptor to the chosen name.
        QTest::newRow("folder removed, cannot be put back") << int(RemoveFolder) << true;
    }
    void savedWhole()
    {
        QFETCH(int, deed);
        QFETCH(bool, folderTaken);
        QVERIFY(startRecording(3));
        const qint64 atDeed = written();
        QVERIFY(takeAway(deed));
        if (folderTaken)
            takeFolder(held.fileName());
        sizesGoOn(atDeed);

        const QString target = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".bin");
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());

        const QByteArray all = readAll(held);
        QVERIFY(all.size() >= kHeader + 6 * kRecord);
        QCOMPARE((all.size() - kHeader) % kRecord, 0);
        QVERIFY2(readAll(target) == all, "the saved file is not what the recorder wrote");
        QVERIFY(QFileInfo::exists(recording::projectNameFor(target)));
        if (!moved.isEmpty())
            QVERIFY(readAll(moved) == all); // the other program's copy is left alone

        QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        const QString text = lastOf(Prompts::Kind::Warning);
        QVERIFY2(text.startsWith(told(deed)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("saved as %1 all the same, with all its %2 records")
                                   .arg(QDir::toNativeSeparators(target))
                                   .arg((all.size() - kHeader) / kRecord)),
                 qPrintable(text));
        QVERIFY(!text.contains(QStringLiteral("next start")));
        QTRY_VERIFY_WITH_TIMEOUT(prompts.lastTitle() == QStringLiteral("File Validation"), 30000);
        QVERIFY2(!prompts.lastText().contains(QStringLiteral("NOT VALID")), qPrintable(prompts.lastText()));
        // Nothing of the recording waits in the private folder.
        QCOMPARE(QDir(QFileInfo(held.fileName()).absolutePath())
                     .entryList({QFileInfo(held.fileName()).baseName() + QLatin1Char('*')}, QDir::Files),
                 QStringList());
    }

    // No at quit keeps the recording for the next start: it is there, under
    // the name the next start looks for, with its project, and whole.
    void keptForTheNextStart_data()
    {
        deeds();
        QTest::newRow("folder removed, cannot be put back") << int(RemoveFolder) << true;
        QTest::newRow("folder moved, cannot be put back") << int(MoveFolder) << true;
    }
    void keptForTheNextStart()
    {
        QFETCH(int, deed);
        QFETCH(bool, folderTaken);
        QVERIFY(startRecording(3));
        const QString name = temp();
        QVERIFY(takeAway(deed));
        if (folderTaken)
            takeFolder(name);
        prompts.enqueue(int(QMessageBox::No));
        QVERIFY(window->confirmQuit());
        QVERIFY(!probe(*window).recorder());
        QCOMPARE(prompts.count(Prompts::Kind::SaveFile), 0);
        const QByteArray all = readAll(held);
        QVERIFY(all.size() >= kHeader + 3 * kRecord);
        if (folderTaken) {
            // Not under its own name: kept from the open file in a folder
            // of this run in the recordings folder, and the operator told
            // where and why.
            QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
            const QString text = lastOf(Prompts::Kind::Warning);
            QVERIFY2(text.startsWith(told(deed)), qPrintable(text));
            const QString records = QString::number((all.size() - kHeader) / kRecord);
            const QStringList folders = QDir(recording::recordingsFolder())
                                            .entryList({QStringLiteral("verdanta-??????")}, QDir::Dirs);
            QCOMPARE(folders.size(), 1);
            const QString kept = recording::recordingsFolder() + QLatin1Char('/') + folders.first()
                                 + QLatin1Char('/') + QFileInfo(name).fileName();
            QVERIFY2(text.contains(QStringLiteral("Its %1 records could not be put back in the temporary folder (%2 is "
                                                  "no private folder of this program any more), so the recording has "
                                                  "been kept as %3 instead and will be offered for saving at the next "
                                                  "start.")
                                       .arg(records, QFileInfo(name).absolutePath(), QDir::toNativeSeparators(kept))),
                     qPrintable(text));
            QVERIFY2(readAll(kept) == all, "the kept file is not what the recorder wrote");
            // The project went with the folder; one moved away is taken.
            QCOMPARE(QFileInfo::exists(recording::projectNameFor(kept)), deed == MoveFolder);
            QVERIFY(!QFileInfo::exists(name));
            QDir(recording::recordingsFolder()).removeRecursively();
            return;
        }
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 0);
        QVERIFY2(readAll(name) == all, "the kept file is not what the recorder wrote");
        QVERIFY(QFileInfo::exists(recording::projectNameFor(name)));
        QFile owner(QFileInfo(name).absolutePath() + QStringLiteral("/owner"));
        QVERIFY(owner.open(QIODevice::ReadOnly));
        QVERIFY(owner.readAll().startsWith(QByteArray::number(QCoreApplication::applicationPid()) + ' '));
        QCOMPARE(int(QFileInfo(QFileInfo(name).absolutePath()).permissions() & 0x0077), 0);
        QFile::remove(name);
    }

    // A save that finds no place keeps the recording for the next start:
    // promised only when the data are under their name again; else the
    // message says where the records are.
    void noPlaceToSave_data()
    {
        QTest::addColumn<int>("deed");
        QTest::addColumn<bool>("folderTaken");
        QTest::newRow("file removed, put back") << int(RemoveFile) << false;
        QTest::newRow("folder removed, put back") << int(RemoveFolder) << false;
        QTest::newRow("folder removed, cannot be put back") << int(RemoveFolder) << true;
        QTest::newRow("folder moved, cannot be put back") << int(MoveFolder) << true;
    }
    void noPlaceToSave()
    {
        QFETCH(int, deed);
        QFETCH(bool, folderTaken);
        // Neither the chosen folder nor the user's data folder takes it.
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(data));
        QFile blocker(data + QStringLiteral("/recordings"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        QVERIFY(startRecording(3));
        const QString name = temp();
        QVERIFY(takeAway(deed));
        if (folderTaken)
            takeFolder(name);
        const QString target = dir.filePath(QStringLiteral("missing/run.bin"));
        prompts.enqueue(target);
        probe(*window).ui()->actionRecord->trigger(); // stop
        QVERIFY(!probe(*window).recorder());
        QFile::remove(blocker.fileName());

        const QByteArray all = readAll(held);
        QVERIFY(all.size() >= kHeader + 3 * kRecord);
        QCOMPARE(prompts.count(Prompts::Kind::Critical), 1);
        const QString text = lastOf(Prompts::Kind::Critical);
        QVERIFY2(text.startsWith(told(deed)), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("The recording could not be saved as ")
                               + QDir::toNativeSeparators(target)),
                 qPrintable(text));
        const QString records = QString::number((all.size() - kHeader) / kRecord);
        if (folderTaken) {
            QVERIFY2(!text.contains(QStringLiteral("will be offered")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("could not be kept for the next start, neither in the temporary "
                                                  "folder (")),
                     qPrintable(text));
            QVERIFY2(text.endsWith(moved.isEmpty()
                                       ? QStringLiteral("its %1 records are lost.").arg(records)
                                       : QStringLiteral("its %1 records are only in %2, where the other program "
                                                        "put them.")
                                             .arg(records, QDir::toNativeSeparators(moved))),
                     qPrintable(text));
        } else {
            QVERIFY2(text.endsWith(QStringLiteral("It has been kept as %1 and will be offered for saving at the "
                                                  "next start.")
                                       .arg(QDir::toNativeSeparators(name))),
                     qPrintable(text));
            QVERIFY2(readAll(name) == all, "the kept file is not what the recorder wrote");
            QFile::remove(name);
        }
        QCOMPARE(countWith(Prompts::Kind::Information, QStringLiteral("File Validation")), 0);
    }
};

QTEST_MAIN(tst_recordingtempgone)
#include "tst_recordingtempgone.moc"
