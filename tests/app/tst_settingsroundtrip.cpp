// Every choice the program keeps for the operator comes back in a new
// window, through the application as main() composes it: made as the
// operator makes it in one window (the folders of the last project saved and
// loaded, of the last background picture and of the last recording played,
// the recently played files, both sensors' addresses, the display units and
// the settings dialog's choices), the window destroyed, a new one built, and
// each choice seen restored where the operator meets it. In between, the
// stores hold them under the keys users' settings already have: a key
// renamed on one side only, or at all, fails here.
// test-options: TIMEOUT 180

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myipaddressdialog.h"
#include "playbackcontrol.h"
#include "prompts.h"
#include "recheader.h"
#include "settings.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"
#include "ui_playbackcontrol.h"
#include "ui_settings.h"
#include "ui_wizard.h"
#include "usersettings.h"
#include "wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Scripted answers that note the folder each file dialog starts in, by its
// caption.
class FolderNotingPrompts : public ScriptedPrompts
{
public:
    // Holds the latest folder for each caption: a second dialog with the same caption replaces the
    // first entry. choicesRestored() empties it so that folders noted in the first window can't
    // satisfy its checks.
    QHash<QString, QString> startFolders;

    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         QString *selectedFilter) override
    {
        // Noted before the scripted answer is fetched, so the folder is known even when no answer
        // is queued and the dialog counts as cancelled.
        startFolders[caption] = dir;
        return ScriptedPrompts::openFileName(parent, caption, dir, filter, selectedFilter);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         const QString &defaultSuffix, QString *selectedFilter, bool askOverwrite) override
    {
        startFolders[caption] = dir;
        return ScriptedPrompts::saveFileName(parent, caption, dir, filter, defaultSuffix, selectedFilter,
                                             askOverwrite);
    }
};

// A recording of `frames` small frames, 50 ms apart.
bool writeRecording(const QString &path, int frames)
{
    // The file is a packed header followed by one record per frame: an 8-byte little-endian time
    // in milliseconds, then the frame itself, zero except for its counter.
    recHeader_t h;
    h.productCode = 6400;
    h.frameSize = 64;
    QByteArray bytes(recording::FileHeaderSize, '\0');
    recording::packHeader(h, reinterpret_cast<unsigned char *>(bytes.data()));
    for (int k = 0; k < frames; ++k) {
        // With a frame size of 64 each record takes 72 bytes. For five frames the times run 0, 50,
        // 100, 150, 200 and the counters 1 to 5.
        QByteArray record(8 + int(h.frameSize), '\0');
        qToLittleEndian<qint64>(qint64(k) * 50, record.data());
        // The counter's offset is counted from the start of the frame, so the 8 bytes of the time
        // are added to it.
        qToLittleEndian<quint16>(quint16(k + 1), record.data() + 8 + recording::FrameCounterOffset);
        bytes += record;
    }
    // QSaveFile puts the file at its path only on commit(), so a failed or short write returns
    // false and leaves no partial recording there.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// Runs `act` on the first visible modal dialog of type D that shows while
// `open` runs; false when none showed.
template <class D>
bool onModal(const std::function<void()> &open, const std::function<void(D *)> &act)
{
    // The timer polls from inside the event loop that `open` runs, so `open` has to block until
    // the dialog closes and `act` has to close it. If `open` returned at once, the timer would be
    // destroyed before firing and the result would be false.
    bool seen = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The cast gives null both when no modal widget is active and when it is of another type,
        // so other dialogs are left alone and polling goes on.
        auto *d = qobject_cast<D *>(QApplication::activeModalWidget());
        if (!d || !d->isVisible() || seen)
            return;
        seen = true;
        // Stopped first because `act` may itself start an event loop, for instance through a
        // further dialog, in which the timer would fire again.
        timer.stop();
        act(d);
    });
    timer.start();
    open();
    return seen;
}

void clickPage(wizard *w, const QString &text)
{
    QTreeWidget *tree = w->ui->treeWidget;
    // value(0) gives null for an empty list instead of failing an assertion, so a missing page is
    // reported by its name on the next line.
    QTreeWidgetItem *item = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY2(item, qPrintable(text));
    tree->setCurrentItem(item);
    // setCurrentItem() changes the selection but doesn't emit itemClicked, so the signal a mouse
    // click would cause is sent by hand.
    emit tree->itemClicked(item, 0);
    QCoreApplication::processEvents();
}

} // namespace

// The test functions are one sequence, not independent cases: Qt Test runs them in the order they
// are declared, choicesMade() fills the stores, storedUnderUsersKeys() reads them raw and
// choicesRestored() reads them through a new window. There is no init() that clears anything in
// between, and a later step run alone would not find its data.
class tst_settingsroundtrip : public QObject, public apptest::AppFixture<FolderNotingPrompts>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app;
    // Borrowed from `app` and valid only as long as that composition lives, so it is set to null
    // when `app` is reset and fetched again from the next one.
    MainWindow *window = nullptr;
    bool plotOffWhileRecording = false; // as chosen in the first window
    bool cameraFollows = false;

    Ui::MainWindow *ui() { return probe(*window).ui(); }
    QString folder(const QString &name) { return dir.filePath(name); }

    // The address the connect dialog of `action` offers (then cancelled).
    QString offeredAddress(QAction *action)
    {
        QString shown;
        const bool seen = onModal<myIpAddressDialog>([&] { action->trigger(); }, [&](myIpAddressDialog *d) {
            shown = QStringLiteral("%1.%2.%3.%4")
                        .arg(d->ui->ip1->value())
                        .arg(d->ui->ip2->value())
                        .arg(d->ui->ip3->value())
                        .arg(d->ui->ip4->value());
            d->ui->cancel->click();
        });
        // The text makes a failed comparison say that no dialog came up, rather than show an empty
        // address.
        return seen ? shown : QStringLiteral("no connect dialog");
    }
    // Connects to `address` as the operator does; nothing answers there.
    void connectTo(QAction *action, const QString &address)
    {
        const QStringList o = address.split(QLatin1Char('.'));
        QVERIFY(onModal<myIpAddressDialog>([&] { action->trigger(); }, [&](myIpAddressDialog *d) {
            d->ui->ip1->setValue(o[0].toInt());
            d->ui->ip2->setValue(o[1].toInt());
            d->ui->ip3->setValue(o[2].toInt());
            d->ui->ip4->setValue(o[3].toInt());
            d->ui->ok->click();
        }));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
        for (const char *name : {"saved", "loaded", "pictures", "recordings"})
            QVERIFY(QDir().mkpath(folder(QString::fromLatin1(name))));
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
    }
    // The application goes first, so that writes it still makes are covered by the flush, and the
    // fixture is released last. Resetting `app` is harmless when it is already empty.
    void cleanupTestCase()
    {
        app.reset();
        QVERIFY(platform::flushSettings(10000));
        release();
    }

    // The first window: every choice made as the operator makes it.
    void choicesMade()
    {
        QVERIFY(window);
        prompts.clear();
        // Answers are queued before the action runs, because the file dialog takes its answer
        // during trigger().
        prompts.enqueue(folder(QStringLiteral("saved/site.kprj")));
        ui()->actionSave_Configuration_to_File->trigger();
        QVERIFY(QFile::exists(folder(QStringLiteral("saved/site.kprj"))));
        // The project is loaded from a different folder than it was saved to. With one folder for
        // both, a mix-up of SavePath and LoadPath would go unnoticed.
        QVERIFY(QFile::copy(folder(QStringLiteral("saved/site.kprj")), folder(QStringLiteral("loaded/site.kprj"))));
        prompts.enqueue(folder(QStringLiteral("loaded/site.kprj")));
        ui()->actionLoad_Configuration_from_File->trigger();

        ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w);
        clickPage(w, QStringLiteral("Background"));
        // A real image file is made, so that the wizard is given a picture that can be read.
        QImage picture(32, 32, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QVERIFY(picture.save(folder(QStringLiteral("pictures/site.png")), "PNG"));
        prompts.enqueue(folder(QStringLiteral("pictures/site.png")));
        w->ui->toolButtonImagePath->click();
        w->hide();

        const QString recording = folder(QStringLiteral("recordings/north gantry.bin"));
        QVERIFY(writeRecording(recording, 5));
        ui()->actionPlayback->trigger();
        playbackControl *panel = probe(*window).playbackPanel();
        QVERIFY(panel);
        prompts.enqueue(recording);
        panel->form()->bFile->click();
        // The list shows the file's name without its folder and ".bin" ending; choicesRestored()
        // looks for the same text.
        QCOMPARE(panel->form()->cbFile->currentText(), QStringLiteral("north gantry"));
        panel->form()->pushButton->click();

        // The two sensors get different last numbers, 9 and 8, so swapped addresses would show up
        // later.
        connectTo(ui()->actionConnect1, QStringLiteral("127.0.0.9"));
        connectTo(ui()->actionConnect2, QStringLiteral("127.0.0.8"));

        QVERIFY(onModal<settings>([&] { ui()->actionSettings->trigger(); }, [&](settings *d) {
            // Both flags are set to the opposite of what the dialog shows, so a window that merely
            // falls back to its defaults can't pass. The chosen values are kept in members for the
            // later test functions.
            plotOffWhileRecording = !d->form()->checkBoxDisablePlotWhileRec->isChecked();
            cameraFollows = !d->form()->checkBoxCamera->isChecked();
            d->form()->checkBoxDisablePlotWhileRec->setChecked(plotOffWhileRecording);
            d->form()->checkBoxCamera->setChecked(cameraFollows);
            d->form()->comboBoxDistanceUnit->setCurrentText(QStringLiteral("FEET"));
            d->form()->comboBoxVelocityUnit->setCurrentText(QStringLiteral("MPH"));
            d->form()->checkBoxEnableResolution->setChecked(false);
            d->form()->pushButtonOk->click();
        }));
        QCOMPARE(prompts.lastText(), QStringLiteral("Please restart the application to apply the settings!"));

        // Destroying the window before the flush means that what it writes while closing is also
        // on the disk when the next test function reads the stores.
        app.reset();
        window = nullptr;
        QVERIFY(platform::flushSettings(10000));
    }

    // What the stores hold, read under the keys earlier versions wrote.
    void storedUnderUsersKeys_data()
    {
        // Qt Test calls this just before storedUnderUsersKeys(), after choicesMade() has run, so
        // the two flag members already hold the values chosen there.
        QTest::addColumn<int>("store");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        const int application = int(platform::SettingsStore::Application);
        const int folders = int(platform::SettingsStore::RecordingFolder);
        QTest::newRow("project saved") << application << "SavePath" << QVariant(folder(QStringLiteral("saved")));
        QTest::newRow("project loaded") << application << "LoadPath" << QVariant(folder(QStringLiteral("loaded")));
        QTest::newRow("background") << application << "BGImagePath" << QVariant(folder(QStringLiteral("pictures")));
        QTest::newRow("recording played") << folders << "playback data dir"
                                          << QVariant(folder(QStringLiteral("recordings")));
        QTest::newRow("played files") << int(platform::SettingsStore::PlaybackFiles) << "playbackfiles"
                                      << QVariant(QStringList{folder(QStringLiteral("recordings/north gantry.bin"))});
        const int octets[2][4] = {{127, 0, 0, 9}, {127, 0, 0, 8}};
        for (int n = 0; n < 2; ++n)
            for (int i = 0; i < 4; ++i) {
                // The first number counts the parts of the address from 1, the second the sensors
                // from 0. For n = 1 and i = 3 the key is IP4_1 and the value 8, the last part of
                // the second address.
                const QString key = QStringLiteral("IP%1_%2").arg(i + 1).arg(n);
                QTest::newRow(qPrintable(key)) << application << key << QVariant(octets[n][i]);
            }
        // 2 is the stored number for FEET and 3, in the next row, the one for MPH, as chosen in
        // the settings dialog.
        QTest::newRow("distance") << application << "DistanceUnit" << QVariant(2);
        QTest::newRow("velocity") << application << "VelocityUnit" << QVariant(3);
        QTest::newRow("plot off") << application << "DisablePlotWhileRecording"
                                  << QVariant(plotOffWhileRecording ? 1 : 0);
        QTest::newRow("camera") << application << "AutoConnectCamera" << QVariant(cameraFollows ? 1 : 0);
        QTest::newRow("update check") << application << "CheckUpdate" << QVariant(0);
    }

    void storedUnderUsersKeys()
    {
        QFETCH(int, store);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QSettings stored = platform::openSettings(platform::SettingsStore(store));
        // Checked before the value, since a missing key would otherwise appear only as an empty
        // value. The message lists the keys that are there, which makes a renamed one easy to
        // spot.
        QVERIFY2(stored.contains(key), qPrintable(stored.allKeys().join(QLatin1Char(' '))));
        // Lists are compared as lists because toString() gives an empty text for a list of several
        // entries. Other values are compared as text, since a number may come back from a settings
        // file as a string: 2 and "2" have to match.
        if (value.type() == QVariant::StringList)
            QCOMPARE(stored.value(key).toStringList(), value.toStringList());
        else
            QCOMPARE(stored.value(key).toString(), value.toString());
    }

    // A new window: each choice is where the operator meets it again.
    void choicesRestored()
    {
        // The first composition is already destroyed, so this one can know the choices only from
        // what was stored.
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        prompts.clear();
        prompts.startFolders.clear();

        ui()->actionSave_Configuration_to_File->trigger(); // no answer: cancelled
        ui()->actionLoad_Configuration_from_File->trigger();
        // value() gives an empty string for a caption that was never asked for, so a dialog that
        // didn't open, or opened under another title, fails here too.
        QCOMPARE(prompts.startFolders.value(QStringLiteral("Save Project to file")), folder(QStringLiteral("saved")));
        QCOMPARE(prompts.startFolders.value(QStringLiteral("Read project from file")),
                 folder(QStringLiteral("loaded")));

        ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w);
        clickPage(w, QStringLiteral("Background"));
        w->ui->toolButtonImagePath->click();
        w->hide();
        QCOMPARE(prompts.startFolders.value(QStringLiteral("Open Background Image")),
                 folder(QStringLiteral("pictures")));

        ui()->actionPlayback->trigger();
        playbackControl *panel = probe(*window).playbackPanel();
        QVERIFY(panel);
        // findText() gives -1 when the entry is absent; 0 is a valid position, hence the
        // comparison instead of a plain truth test.
        QVERIFY(panel->form()->cbFile->findText(QStringLiteral("north gantry")) >= 0);
        panel->form()->bFile->click();
        QCOMPARE(prompts.startFolders.value(QStringLiteral("Choose playback file")),
                 folder(QStringLiteral("recordings")));
        panel->form()->pushButton->click();

        QCOMPARE(offeredAddress(ui()->actionConnect1), QStringLiteral("127.0.0.9"));
        QCOMPARE(offeredAddress(ui()->actionConnect2), QStringLiteral("127.0.0.8"));

        // The plot of the new window already uses the stored units before the settings dialog is
        // opened, which is the restart the notice asked for.
        QCOMPARE(int(probe(*window).plot()->distanceUnit), 2);
        QCOMPARE(int(probe(*window).plot()->velocityUnit), 3);
        QVERIFY(onModal<settings>([&] { ui()->actionSettings->trigger(); }, [&](settings *d) {
            QCOMPARE(d->form()->comboBoxDistanceUnit->currentText(), QStringLiteral("FEET"));
            QCOMPARE(d->form()->comboBoxVelocityUnit->currentText(), QStringLiteral("MPH"));
            QCOMPARE(d->form()->checkBoxDisablePlotWhileRec->isChecked(), plotOffWhileRecording);
            QCOMPARE(d->form()->checkBoxCamera->isChecked(), cameraFollows);
            QVERIFY(!d->form()->checkBoxCheckUpdate->isChecked());
            // Leaves without "Ok", as this dialog is opened only to look at its values.
            d->reject();
        }));
    }
};

QTEST_MAIN(tst_settingsroundtrip)
#include "tst_settingsroundtrip.moc"
