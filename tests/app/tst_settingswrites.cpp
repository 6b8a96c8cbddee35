// The settings stores are written behind the window's back, through the
// application as main() composes it: with every store write held for a
// second (a busy disk, put where QSettings writes its file), the settings
// dialog's "Ok", a project saved and loaded, and the settings dialog opened
// again meanwhile keep the GUI thread answering; what was written is seen at
// once by the window and is on the disk once the writes have ended. The
// stores keep the names (and so the files) the users' settings are in.
// test-options: TIMEOUT 120

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "guistall.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "settings.h"
#include "usersettings.h"
#include "ui_mainwindow.h"
#include "ui_settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDataStream>
#include <QSettings>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace {

// A store format whose writes wait `holdMs` first, in the thread that
// writes, while QSettings holds its file: where a busy disk holds them.
std::atomic<int> holdMs{0};
std::atomic<int> heldWrites{0};

bool readHeld(QIODevice &device, QSettings::SettingsMap &map)
{
    QDataStream in(&device);
    in >> map;
    return in.status() == QDataStream::Ok;
}

bool writeHeld(QIODevice &device, const QSettings::SettingsMap &map)
{
    if (const int ms = holdMs.load()) {
        ++heldWrites;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    QDataStream out(&device);
    out << map;
    return out.status() == QDataStream::Ok;
}

} // namespace

class tst_settingswrites : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    QSettings::Format held = QSettings::InvalidFormat;

    // Opens "Settings" from the menu and, once it shows, runs `act` on it.
    bool onSettingsDialog(MainWindow *window, const std::function<void(settings *)> &act)
    {
        bool seen = false;
        QTimer timer;
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, this, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<settings *>(w);
                if (!dialog || !dialog->isVisible() || seen)
                    continue;
                seen = true;
                timer.stop();
                act(dialog);
                return;
            }
        });
        timer.start();
        probe(*window).ui()->actionSettings->trigger();
        return seen;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
        held = QSettings::registerFormat(QStringLiteral("held"), readHeld, writeHeld);
        QVERIFY(held != QSettings::InvalidFormat);
        QSettings::setPath(held, QSettings::UserScope, dir.filePath("config"));
    }
    void cleanupTestCase()
    {
        holdMs = 0;
        QVERIFY(platform::flushSettings(10000));
        platform::setSettingsFormatForTests(QSettings::InvalidFormat);
        release();
    }

    // The places the users' settings are in.
    void storeNames_data()
    {
        QTest::addColumn<int>("store");
        QTest::addColumn<QString>("file");
        QTest::newRow("application") << int(platform::SettingsStore::Application) << "Korvalis GmbH/Verdanta SE.conf";
        QTest::newRow("recording folders") << int(platform::SettingsStore::RecordingFolder)
                                           << "Korvalis/RivorivedaZad.conf";
        QTest::newRow("played files") << int(platform::SettingsStore::PlaybackFiles) << "Korvalis GmbH/Oxelmira.conf";
        QTest::newRow("cameras") << int(platform::SettingsStore::Cameras)
                                 << "Korvalis GmbH/Zoruduv Erazov Iruravu.conf";
    }
    void storeNames()
    {
        QFETCH(int, store);
        QFETCH(QString, file);
        QCOMPARE(platform::openSettings(platform::SettingsStore(store)).fileName(), dir.filePath("config/" + file));
    }

    void heldDiskKeepsTheWindowAnswering()
    {
        platform::setSettingsFormatForTests(held);
        QSettings(held, QSettings::UserScope, QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE"))
            .setValue(QStringLiteral("CheckUpdate"), 0);
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        holdMs = 1000;
        const int heldBefore = heldWrites.load();
        verdanta_test::GuiStallMeter meter;

        // "Ok" in the settings dialog: five keys.
        bool wasChecked = false;
        meter.start();
        QVERIFY(onSettingsDialog(window, [&](settings *d) {
            wasChecked = d->form()->checkBoxCamera->isChecked();
            d->form()->checkBoxCamera->setChecked(!wasChecked);
            d->form()->checkBoxEnableResolution->setChecked(false);
            d->form()->pushButtonOk->click();
        }));
        qint64 stall = meter.stop();
        qInfo("settings dialog Ok: longest GUI stall %lld ms", stall);
        QVERIFY2(stall < 500, qPrintable(QString::number(stall)));

        // Opened again while that write is held: it shows the new choice.
        meter.start();
        bool shown = false;
        QVERIFY(onSettingsDialog(window, [&](settings *d) {
            shown = d->form()->checkBoxCamera->isChecked();
            d->reject();
        }));
        stall = meter.stop();
        qInfo("settings dialog opened during the write: longest GUI stall %lld ms", stall);
        QCOMPARE(shown, !wasChecked);
        QVERIFY2(stall < 500, qPrintable(QString::number(stall)));

        // A project saved and loaded again: the folders are remembered.
        const QString project = dir.filePath("projects/site.kprj");
        QVERIFY(QDir().mkpath(dir.filePath("projects")));
        prompts.enqueue(project);
        meter.start();
        probe(*window).ui()->actionSave_Configuration_to_File->trigger();
        stall = meter.stop();
        QVERIFY(QFileInfo::exists(project));
        qInfo("project saved: longest GUI stall %lld ms", stall);
        QVERIFY2(stall < 500, qPrintable(QString::number(stall)));
        prompts.enqueue(project);
        meter.start();
        probe(*window).ui()->actionLoad_Configuration_from_File->trigger();
        stall = meter.stop();
        qInfo("project loaded: longest GUI stall %lld ms", stall);
        QVERIFY2(stall < 500, qPrintable(QString::number(stall)));
        QCOMPARE(platform::settingsValue(platform::SettingsStore::Application, QStringLiteral("LoadPath")).toString(),
                 dir.filePath("projects"));

        // The writes were held, behind the window's back, and end on the disk.
        QVERIFY(heldWrites.load() > heldBefore);
        QVERIFY(platform::flushSettings(20000));
        holdMs = 0;
        QSettings disk(held, QSettings::UserScope, QStringLiteral("Korvalis GmbH"), QStringLiteral("Verdanta SE"));
        QCOMPARE(disk.value(QStringLiteral("AutoConnectCamera")).toInt(), wasChecked ? 0 : 1);
        QCOMPARE(disk.value(QStringLiteral("SavePath")).toString(), dir.filePath("projects"));
        QCOMPARE(disk.value(QStringLiteral("LoadPath")).toString(), dir.filePath("projects"));
        QCOMPARE(disk.value(QStringLiteral("CheckUpdate")).toInt(), 0); // kept from before
        app.reset();
        platform::setSettingsFormatForTests(QSettings::InvalidFormat);
    }
};

QTEST_MAIN(tst_settingswrites)
#include "tst_settingswrites.moc"
