// The main window as main() composes it (ApplicationComposition), playing a
// recording made of the simulated sensor's target lists of a traffic scene:
// - the end of the file stops the clock and the panel offers Play again;
// - "Close Playback" takes the played objects off the plan and the object
//   table and the recording's product and serial out of Sensor Information;
// - the object table shows one scale per column for every kind of row, and
//   a list that comes within the table's turn is on screen by the next turn;
// - the start makes a private runtime folder without XDG_RUNTIME_DIR, and
//   sends X11 repaints over the connection unless the user says not.
// test-options: LIBS sim TIMEOUT 300 ASAN

#include "composition.h"
#include "usersettings.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "objecttable.h"
#include "datetimedialog.h"
#include "objectliststream.h"
#include "playbackcontrol.h"
#include "playbackthread.h"
#include "prompts.h"
#include "recheader.h"
#include "simtargetlist.h"
#include "simtargetlistframe.h"
#include "swplot.h"
#include "trafficscene.h"
#include "ui_mainwindow.h"
#include "ui_playbackcontrol.h"
#include "testdeadline.h"

#include <QApplication>
#include <QLabel>
#include <QSaveFile>
#include <QScreen>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

const QStringList kLegendNames{"PEDESTRIAN/BIKE", "CAR", "SMALL TRUCK", "BIG TRUCK"};

// A recording of `frames` full target lists of the default scene, 50 ms apart.
bool writeSceneRecording(const QString &path, int frames)
{
    recHeader_t h;
    h.productCode = 6400;
    h.serialNumber = 4711;
    h.frameSize = sim::TargetListFrameBuilder::FullLength;
    h.fwVersionMajor = 1;
    h.fwVersionFixed = 3;
    h.fwVersionMinor = 85;
    QByteArray header(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(header.data()));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(header) != header.size())
        return false;
    sim::TrafficScene scene;
    auto builder = std::make_unique<sim::TargetListFrameBuilder>();
    for (int k = 0; k < frames; ++k) {
        scene.advance(0.05);
        builder->build(sim::TargetListStream::targetsOf(scene), int16_t(k + 1), uint32_t(k * 50));
        char stamp[8];
        qToLittleEndian<qint64>(qint64(k) * 50, stamp);
        if (file.write(stamp, 8) != 8
            || file.write(reinterpret_cast<const char *>(builder->fullBytes()), builder->FullLength)
                   != qint64(builder->FullLength))
            return false;
    }
    return file.commit();
}

QString cell(QAbstractItemModel *model, int row, int column)
{
    return model->data(model->index(row, column), Qt::DisplayRole).toString();
}

} // namespace

class tst_playbackstates : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<ApplicationComposition> composition;
    QString recordingFile;

    MainWindow &window() { return *composition->mainWindow(); }

    // With VERDANTA_SHOT_DIR set (a look by hand under a real display), the
    // screen is saved as <dir>/<name>-<width>x<height>.png.
    static void shoot(const QString &name)
    {
        const QString folder = qEnvironmentVariable("VERDANTA_SHOT_DIR");
        QScreen *screen = QGuiApplication::primaryScreen();
        if (folder.isEmpty() || !screen)
            return;
        QTest::qWait(300); // let the window system map and paint (by hand only)
        const QSize size = screen->size();
        screen->grabWindow(0).save(QStringLiteral("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
    }

    // Opens the playback, loads the recording and plays it to its end.
    playbackControl *playToEnd()
    {
        probe(window()).ui()->actionPlayback->trigger();
        playbackControl *panel = probe(window()).playbackPanel();
        if (!panel)
            return nullptr;
        emit panel->signalLoadFile(recordingFile);
        emit panel->signalChangeCycleTime(20);
        panel->form()->bStart->click();
        if (!panel->isPlaying() || !panel->form()->bStart->isChecked())
            return nullptr;
        QDeadlineTimer deadline(60000);
        while (panel->isPlaying() && !deadline.hasExpired())
            QTest::qWait(20);
        return panel->isPlaying() ? nullptr : panel;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
        Prompts::install(&prompts);
        recordingFile = dir.filePath(QStringLiteral("scene.bin"));
        QVERIFY(writeSceneRecording(recordingFile, 120));
        composition.reset(new ApplicationComposition(ApplicationComposition::Options{false}));
    }
    void cleanupTestCase()
    {
        composition.reset();
        Prompts::install(nullptr);
    }

    // Played to its end: the clock stops and the button shows Play; the
    // played objects fill the table with percent and legend names. Then
    // "Close Playback" clears what the playback showed.
    void playbackEndAndClose()
    {
        playbackControl *panel = playToEnd();
        QVERIFY(panel);
        if (!qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR")) {
            composition->window()->showMaximized();
            panel->raise();
        }
        QVERIFY(!panel->form()->bStart->isChecked());
        QCOMPARE(panel->form()->bStart->toolTip(), QStringLiteral("Start playback"));
        QVERIFY(!probe(window()).playback()->getTimer()->isActive());
        QCOMPARE(probe(window()).ui()->labelSerialValue1->text(), QStringLiteral("4711"));
        QCOMPARE(probe(window()).ui()->labelProductCodeValue1->text(), QStringLiteral("6400"));

        // Played rows: one scale per column.
        QAbstractItemModel *model = probe(window()).objectListModel1();
        QTRY_VERIFY2_WITH_TIMEOUT(!cell(model, 0, 0).isEmpty(), "the local tracker released no object", loadScaledMs(10000));
        for (int row = 0; row < model->rowCount() && !cell(model, row, 0).isEmpty(); ++row) {
            bool ok = false;
            const double quality = cell(model, row, 1).toDouble(&ok);
            QVERIFY2(ok && quality >= 0.0 && quality <= 100.0, qPrintable(cell(model, row, 1)));
            QVERIFY2(kLegendNames.contains(cell(model, row, 4)), qPrintable(cell(model, row, 4)));
        }
        shoot(QStringLiteral("playback-ended"));

        // A second start at the end plays again from the panel's button.
        panel->form()->bStart->click();
        QVERIFY(panel->isPlaying());
        panel->form()->bStart->click();
        QVERIFY(!panel->isPlaying());

        panel->form()->pushButton->click(); // "Close Playback"
        QVERIFY(!probe(window()).playback());
        QTRY_VERIFY_WITH_TIMEOUT(cell(model, 0, 0).isEmpty(), loadScaledMs(5000)); // shown at the table's turn
        QVERIFY(probe(window()).plot()->objectHistory[0].isEmpty());
        QVERIFY(probe(window()).plot()->objectHistory[1].isEmpty());
        QVERIFY(probe(window()).plot()->targetHistory.isEmpty());
        QVERIFY(probe(window()).ui()->labelSerialValue1->text().isEmpty());
        QVERIFY(probe(window()).ui()->labelProductCodeValue1->text().isEmpty());
        QCOMPARE(probe(window()).ui()->labelVMRAppValue1->text(), QStringLiteral("-"));
        shoot(QStringLiteral("playback-closed"));
    }

    // The object table's columns for a sensor's own object list and for the
    // local tracker's tracks: quality in percent, the class by the legend.
    void objectTableColumns_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("classCode");
        QTest::addColumn<QString>("type");
        QTest::newRow("sensor") << "sensor" << -1 << "CAR";
        QTest::newRow("local tracker, car") << "tracker" << 30 << "CAR";
        QTest::newRow("local tracker, pedestrian") << "tracker" << 10 << "PEDESTRIAN/BIKE";
        QTest::newRow("local tracker, non-motorised") << "tracker" << 12 << "PEDESTRIAN/BIKE";
        QTest::newRow("local tracker, small truck") << "tracker" << 60 << "SMALL TRUCK";
        QTest::newRow("local tracker, big truck") << "tracker" << 70 << "BIG TRUCK";
        QTest::newRow("local tracker, unnamed class") << "tracker" << 2 << "2";
    }
    void objectTableColumns()
    {
        QFETCH(QString, source);
        QFETCH(int, classCode);
        QFETCH(QString, type);
        swplot *plot = probe(window()).plot();
        QAbstractItemModel *model = probe(window()).objectListModel1();
        double expectedQuality = 0;
        if (source == QLatin1String("sensor")) {
            // The first object of the simulated sensor's scene is a car.
            sim::TrafficScene scene;
            scene.advance(0.05);
            VMR6400_ObjectList_t lists[2];
            lists[0] = sim::ObjectListStream::buildList(scene, 1, 1);
            std::memset(&lists[1], 0, sizeof lists[1]);
            plot->slotObjectList({lists[0], lists[1]});
            expectedQuality = double(lists[0].objects[0].quality);
        } else {
            tt_ext_track_list_t t;
            std::memset(&t, 0, sizeof t);
            t.object_id = 7;
            t.class_code = classCode;
            t.quality = 54.5f;
            t.x = 1.0f;
            t.y = 30.0f;
            t.speed = 10.0f;
            t.presence_zone = t.motion_zone = t.loop_zone = -1;
            plot->slotPlotTrackData({t});
            expectedQuality = 54.5;
        }
        // Shown at the table's turn, which an earlier row's list may hold back.
        QTRY_VERIFY_WITH_TIMEOUT(!cell(model, 0, 0).isEmpty() && cell(model, 0, 4) == type
                                     && cell(model, 0, 1).toDouble() == expectedQuality,
                                 loadScaledMs(5000));
        QVERIFY(expectedQuality > 1.0 && expectedQuality <= 100.0); // percent, not a fraction
        QCOMPARE(cell(model, 0, 4), type);
    }

    // The table repaints at its own pace: a list that comes within its turn
    // is shown by the model and on the screen together, by the next turn.
    void objectTableOnScreen()
    {
        MainWindow &w = window();
        probe(w).ui()->dockObject->show();
        probe(w).ui()->tabWidgetObjectlist->setCurrentIndex(0);
        QWidget *viewport = probe(w).ui()->tableViewObjectlist1->viewport();
        QWidget *top = viewport->window();
        QVERIFY(QTest::qWaitForWindowExposed(top, loadScaledMs(5000)));
        const auto onScreen = [&] {
            const QPoint at = viewport->mapTo(top, QPoint(0, 0));
            return top->windowHandle()->screen()->grabWindow(top->winId(), at.x(), at.y(), viewport->width(),
                                                              viewport->height()).toImage();
        };
        const auto shownFresh = [&] {
            const QImage shown = onScreen();
            return shown == viewport->grab().toImage().convertToFormat(shown.format());
        };

        sim::TrafficScene scene;
        VMR6400_ObjectList_t empty;
        std::memset(&empty, 0, sizeof empty);
        // A turn an earlier test left waiting passes, so that mostly the
        // first list has its turn at once; it is announced at once or a turn
        // later, and never before `since` began.
        QTest::qWait(2 * objecttable::kAnnounceTurnMs);
        QElapsedTimer since;
        since.start();
        scene.advance(0.05);
        probe(w).plot()->slotObjectList({sim::ObjectListStream::buildList(scene, 1, 1), empty});
        QTRY_VERIFY_WITH_TIMEOUT(shownFresh(), loadScaledMs(5000));
        scene.advance(0.5);
        const VMR6400_ObjectList_t moved = sim::ObjectListStream::buildList(scene, 2, 1);
        probe(w).plot()->slotObjectList({moved, empty});
        const bool withinTurn = since.elapsed() < objecttable::kAnnounceTurnMs;
        const auto movedShown = [&] { return cell(probe(w).objectListModel1(), 0, 3).toFloat() == moved.objects[0].y; };
        QCoreApplication::sendPostedEvents(); // the plan's repaint of the list
        if (withinTurn)
            QVERIFY(!movedShown()); // the model still shows the list before
        QTRY_VERIFY_WITH_TIMEOUT(movedShown(), loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(shownFresh(), loadScaledMs(5000));
    }

    // The date dialog as the user sees it, only for a look by hand.
    void dateDialogShot()
    {
        if (qEnvironmentVariableIsEmpty("VERDANTA_SHOT_DIR"))
            QSKIP("a look by hand (VERDANTA_SHOT_DIR)");
        datetimedialog dialog(nullptr);
        dialog.show();
        shoot(QStringLiteral("datetime"));
    }

    // X11 repaints go through shared memory unless the user asks for the
    // connection (our switch) or chose already (Qt's variable); what the
    // start set itself it withdraws again (for the programs it starts), the
    // user's choice it leaves.
    void repaintsOverConnection_data()
    {
        QTest::addColumn<QByteArray>("overSwitch"); // VERDANTA_X_OVER_CONNECTION, empty: unset
        QTest::addColumn<QByteArray>("chosen");     // QT_XCB_NO_MITSHM before, empty: unset
        QTest::addColumn<bool>("overConnection");
        QTest::addColumn<QByteArray>("after");      // QT_XCB_NO_MITSHM after
        QTest::addColumn<QByteArray>("withdrawn");  // QT_XCB_NO_MITSHM once the application exists
        QTest::newRow("as shipped") << QByteArray() << QByteArray() << false << QByteArray() << QByteArray();
        QTest::newRow("over the connection") << QByteArray("1") << QByteArray() << true << QByteArray("1")
                                             << QByteArray();
        QTest::newRow("switch off") << QByteArray("0") << QByteArray() << false << QByteArray() << QByteArray();
        QTest::newRow("chosen before") << QByteArray() << QByteArray("yes") << true << QByteArray("yes")
                                       << QByteArray("yes");
    }
    void repaintsOverConnection()
    {
        QFETCH(QByteArray, overSwitch);
        QFETCH(QByteArray, chosen);
        QFETCH(bool, overConnection);
        QFETCH(QByteArray, after);
        QFETCH(QByteArray, withdrawn);
        // A variable's value, or none when it is unset.
        using Value = std::optional<QByteArray>;
        const auto get = [](const char *name) {
            return qEnvironmentVariableIsSet(name) ? Value(qgetenv(name)) : Value();
        };
        const auto put = [](const char *name, const Value &value) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        };
        const auto given = [](const QByteArray &row) { return row.isEmpty() ? Value() : Value(row); };
        const Value switchBefore = get("VERDANTA_X_OVER_CONNECTION"), chosenBefore = get("QT_XCB_NO_MITSHM");
        put("VERDANTA_X_OVER_CONNECTION", given(overSwitch));
        put("QT_XCB_NO_MITSHM", given(chosen));
        const bool result = ApplicationComposition::sendRepaintsOverConnection();
        const Value chosenAfter = get("QT_XCB_NO_MITSHM");
        ApplicationComposition::withdrawProcessOnlySwitches();
        const Value chosenLater = get("QT_XCB_NO_MITSHM");
        put("VERDANTA_X_OVER_CONNECTION", switchBefore);
        put("QT_XCB_NO_MITSHM", chosenBefore);
        QCOMPARE(result, overConnection);
        QCOMPARE(chosenAfter.value_or("(unset)"), given(after).value_or("(unset)"));
        QCOMPARE(chosenLater.value_or("(unset)"), given(withdrawn).value_or("(unset)"));
    }

    // Without XDG_RUNTIME_DIR the start makes a private one and names it.
    void runtimeFolder()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(dir.path()));
        const QString made = ApplicationComposition::ensureRuntimeDir();
        const QByteArray set = qgetenv("XDG_RUNTIME_DIR");
        // A second start reuses it.
        qunsetenv("XDG_RUNTIME_DIR");
        const QString again = ApplicationComposition::ensureRuntimeDir();
        qputenv("XDG_RUNTIME_DIR", saved);
        qputenv("TMPDIR", savedTmp);
        QVERIFY(!made.isEmpty());
        QCOMPARE(QString::fromLocal8Bit(set), made);
        QCOMPARE(again, made);
        QVERIFY(made.startsWith(dir.path()));
        struct stat st;
        QCOMPARE(::lstat(QFile::encodeName(made).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(int(st.st_mode & 0777), 0700);
        QCOMPARE(st.st_uid, ::getuid());
    }
};

QTEST_MAIN(tst_playbackstates)
#include "tst_playbackstates.moc"
