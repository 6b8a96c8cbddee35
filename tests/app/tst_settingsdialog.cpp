// The settings dialog: it shows the stored choices, writes its five keys at
// "Ok", writes or deletes resolution.cfg, and announces a restart only when a
// unit changes. Opened through the main window's "Settings" action.
// test-options: ASAN
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>

#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "resolutionfile.h"
#include "settings.h"
#include "ui_mainwindow.h"
#include "ui_settings.h"
#include "usersettings.h"

namespace {
// The store as the disk has it, once the window's writes have ended.
QSettings store()
{
    platform::flushSettings(10000);
    // QSettings can't be copied, so the object goes straight from the call to the caller; keeping
    // it in a local variable and returning that would not compile.
    return platform::openSettings(platform::SettingsStore::Application);
}

// Gives the marker text when the file can't be opened, so a deleted file and an empty one compare
// differently.
QByteArray fileContent(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY returns from the function it stands in, so this helper has to be void, and a failed open
// ends the helper but not the test that called it.
void writeFile(const QString &path, const QByteArray &content)
{
    // The file is closed, and its buffer written out, when this object goes out of scope; a dialog
    // built after the call therefore reads the full content.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}
}

// Some tests go through a real main window and its modal dialog, others build the dialog alone and
// click its buttons directly. Both kinds check the result in the redirected store, in the
// resolution file and in the prompts that m_prompts recorded in place of real message boxes.
class tst_settingsdialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // without a usable temporary folder.
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // setPath affects only QSettings objects created afterwards, so it has to come before the
        // first call of store().
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        platform::setApplicationFolder(m_dir.path());
        Prompts::install(&m_prompts);
    }
    // Pending writes end first, while their folder still exists. The prompts are then uninstalled
    // because m_prompts is a member and dies with this object.
    void cleanupTestCase()
    {
        platform::flushSettings(10000); // before the settings folder goes
        Prompts::install(nullptr);
        platform::setApplicationFolder(QString());
    }
    // Runs before each data row as well as before each plain test, so a row can't see the units,
    // flags or resolution file that the row before it left behind.
    void init()
    {
        QSettings s = store();
        s.clear();
        // Puts the emptied store on the disk now, before a window or dialog reads it.
        s.sync();
        QFile::remove(resolutionfile::path());
        m_prompts.clear();
    }

    // "Ok" without a change: the imperial look with nothing stored announces
    // the restart once (its defaults differ from the stored comparison), the
    // other looks never do.
    void unitsAndRestartNotice_data()
    {
        // The two text columns are what the dialog shows on opening; velocity and distance are the
        // numbers expected in the store after "Ok". KMH is stored as 1 and MPH as 3, METER as 0
        // and FEET as 2.
        QTest::addColumn<int>("variant");
        QTest::addColumn<QString>("velocityText");
        QTest::addColumn<QString>("distanceText");
        QTest::addColumn<int>("firstNotices");
        QTest::addColumn<int>("velocity");
        QTest::addColumn<int>("distance");
        QTest::newRow("tessarine") << int(brandingTessarine) << "MPH" << "FEET" << 1 << 3 << 2;
        QTest::newRow("standard") << int(brandingStandard) << "KMH" << "METER" << 0 << 1 << 0;
        QTest::newRow("pyr") << int(brandingPyr) << "KMH" << "METER" << 0 << 1 << 0;
    }
    void unitsAndRestartNotice()
    {
        QFETCH(int, variant);
        QFETCH(QString, velocityText);
        QFETCH(QString, distanceText);
        QFETCH(int, firstNotices);
        QFETCH(int, velocity);
        QFETCH(int, distance);
        // The temporary QSettings writes its change when it is destroyed at the end of this
        // statement, so the window built next finds the flag already stored.
        store().setValue(QStringLiteral("CheckUpdate"), 0);
        MainWindow window(nullptr, 6400, variant);
        // The same window is used twice. In the "tessarine" row the first "Ok" stores 3 and 2 and
        // gives one notice; the second finds those same numbers stored and gives none.
        for (int round = 0; round < 2; ++round) {
            m_prompts.clear();
            QString shownVelocity;
            QString shownDistance;
            // Has to be armed before the action is triggered, because trigger() returns only after
            // the modal dialog has closed. The lambda fills the local strings during that call,
            // and if no dialog shows they stay empty and the comparisons below fail.
            pressInOpenDialog([&](settings *dialog) {
                shownVelocity = dialog->form()->comboBoxVelocityUnit->currentText();
                shownDistance = dialog->form()->comboBoxDistanceUnit->currentText();
                dialog->form()->pushButtonOk->click();
            });
            probe(window).ui()->actionSettings->trigger();
            QCOMPARE(shownVelocity, velocityText);
            QCOMPARE(shownDistance, distanceText);
            QCOMPARE(m_prompts.count(Prompts::Kind::Information), round == 0 ? firstNotices : 0);
            if (m_prompts.count(Prompts::Kind::Information)) {
                QCOMPARE(m_prompts.lastTitle(), QStringLiteral("Verdanta SE"));
                QCOMPARE(m_prompts.lastText(), QStringLiteral("Please restart the application to apply the settings!"));
            }
            QCOMPARE(store().value(QStringLiteral("VelocityUnit")).toInt(), velocity);
            QCOMPARE(store().value(QStringLiteral("DistanceUnit")).toInt(), distance);
        }
    }

    void changingAUnitAnnounces_data()
    {
        QTest::addColumn<QString>("velocity");
        QTest::addColumn<QString>("distance");
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("storedVelocity");
        QTest::addColumn<int>("storedDistance");
        QTest::newRow("no change") << "KMH" << "METER" << 0 << 1 << 0;
        QTest::newRow("mph") << "MPH" << "METER" << 1 << 3 << 0;
        QTest::newRow("feet") << "KMH" << "FEET" << 1 << 1 << 2;
        // Changing both units still gives a single notice, not one per unit.
        QTest::newRow("both") << "MPH" << "FEET" << 1 << 3 << 2;
    }
    void changingAUnitAnnounces()
    {
        QFETCH(QString, velocity);
        QFETCH(QString, distance);
        QFETCH(int, notices);
        QFETCH(int, storedVelocity);
        QFETCH(int, storedDistance);
        settings dialog(nullptr);
        // The last two arguments are the stored numbers for KMH and METER, the starting point the
        // rows are measured against. The "feet" row, for example, keeps velocity 1 and moves
        // distance from 0 to 2.
        dialog.setValues(true, true, true, 1, 0);
        dialog.form()->comboBoxVelocityUnit->setCurrentText(velocity);
        dialog.form()->comboBoxDistanceUnit->setCurrentText(distance);
        dialog.form()->checkBoxDisablePlotWhileRec->setChecked(false); // flags never announce
        // click() also works on a dialog that was never shown, so this test needs neither a main
        // window nor the polling timer.
        dialog.form()->pushButtonOk->click();
        QCOMPARE(m_prompts.count(Prompts::Kind::Information), notices);
        QCOMPARE(store().value(QStringLiteral("VelocityUnit")).toInt(), storedVelocity);
        QCOMPARE(store().value(QStringLiteral("DistanceUnit")).toInt(), storedDistance);
        QCOMPARE(store().value(QStringLiteral("DisablePlotWhileRecording")).toInt(), 0);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // The three flags round-trip through the dialog; the hidden camera row
    // writes back the value read (a stored 0 stays 0).
    void flagsRoundTrip_data()
    {
        QTest::addColumn<int>("checkUpdate");
        QTest::addColumn<int>("disablePlot");
        QTest::addColumn<int>("autoCamera");
        QTest::newRow("all on") << 1 << 1 << 1;
        QTest::newRow("camera off") << 1 << 1 << 0;
        QTest::newRow("all off") << 0 << 0 << 0;
    }
    void flagsRoundTrip()
    {
        QFETCH(int, checkUpdate);
        QFETCH(int, disablePlot);
        QFETCH(int, autoCamera);
        {
            // The inner scope destroys this object, and so writes the three flags out, before the
            // main window is built and reads them.
            QSettings s = store();
            s.setValue(QStringLiteral("CheckUpdate"), checkUpdate);
            s.setValue(QStringLiteral("DisablePlotWhileRecording"), disablePlot);
            s.setValue(QStringLiteral("AutoConnectCamera"), autoCamera);
        }
        MainWindow window(nullptr, 6400, brandingStandard);
        bool cameraRowHidden = false;
        pressInOpenDialog([&](settings *dialog) {
            // isHidden() is true only for a widget that was itself hidden. !isVisible() would also
            // hold when merely a parent is not shown, and would prove less.
            cameraRowHidden = dialog->form()->checkBoxCamera->isHidden() && dialog->form()->labelCamera->isHidden();
            dialog->form()->pushButtonOk->click();
        });
        probe(window).ui()->actionSettings->trigger();
        QVERIFY(cameraRowHidden);
        QCOMPARE(store().value(QStringLiteral("CheckUpdate")).toInt(), checkUpdate);
        QCOMPARE(store().value(QStringLiteral("DisablePlotWhileRecording")).toInt(), disablePlot);
        QCOMPARE(store().value(QStringLiteral("AutoConnectCamera")).toInt(), autoCamera);
    }

    void resolutionFileRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("1920x1080") << QByteArray("1920x1080") << true << 1920 << 1080;
        // The separator has to be a lower-case x. A line that doesn't parse counts like no file:
        // the option is off and the spin boxes show 1024 and 768.
        QTest::newRow("upper-case X") << QByteArray("1920X1080") << false << 1024 << 768;
        QTest::newRow("only width") << QByteArray("1920x") << false << 1024 << 768;
        // Numbers outside the range don't make the line invalid: 9000 becomes 5000, -4 becomes 0,
        // and the option stays checked.
        QTest::newRow("out of range is limited") << QByteArray("9000x-4") << true << 5000 << 0;
        QTest::newRow("second line ignored") << QByteArray("800x600\n1x1") << true << 800 << 600;
    }
    void resolutionFileRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, checked);
        QFETCH(int, width);
        QFETCH(int, height);
        // The dialog reads the file while it is being constructed, so the content has to be in
        // place first.
        writeFile(resolutionfile::path(), content);
        settings dialog(nullptr);
        QCOMPARE(dialog.form()->checkBoxEnableResolution->isChecked(), checked);
        QCOMPARE(dialog.form()->spinBoxResWidth->isEnabled(), checked);
        QCOMPARE(dialog.form()->spinBoxResHeight->isEnabled(), checked);
        QCOMPARE(dialog.form()->spinBoxResWidth->value(), width);
        QCOMPARE(dialog.form()->spinBoxResHeight->value(), height);
    }

    // The four dialogs form one sequence, each starting from the file the one before it left:
    // 1920x1080 becomes 800x600, "Close" keeps it, unchecking deletes it, and checking again
    // creates 1024x768. The blocks can't be reordered.
    void resolutionFileWrite()
    {
        const QString path = resolutionfile::path();
        writeFile(path, "1920x1080");
        {
            settings dialog(nullptr);
            // The existing file has already checked the option, so changing the numbers is enough
            // here.
            dialog.form()->spinBoxResWidth->setValue(800);
            dialog.form()->spinBoxResHeight->setValue(600);
            dialog.form()->pushButtonOk->click();
        }
        QCOMPARE(fileContent(path), QByteArray("800x600"));

        // "Close" leaves the file and the store untouched.
        store().clear();
        {
            settings dialog(nullptr);
            dialog.form()->checkBoxEnableResolution->click();
            QVERIFY(!dialog.form()->spinBoxResWidth->isEnabled());
            dialog.form()->pushButtonClose->click();
            // "Close" ends with Accepted just as "Ok" does, so the result code can't tell the two
            // apart; the file and the store have to show that nothing was written.
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
        }
        QCOMPARE(fileContent(path), QByteArray("800x600"));
        // The store was emptied just before this dialog, and "Ok" would have written this key, so
        // its absence shows that "Close" wrote nothing.
        QVERIFY(!store().contains(QStringLiteral("CheckUpdate")));

        // Unchecking the option and pressing "Ok" deletes the file.
        {
            settings dialog(nullptr);
            dialog.form()->checkBoxEnableResolution->click();
            dialog.form()->pushButtonOk->click();
        }
        QVERIFY(!QFile::exists(path));

        // Checking it writes a new file from the spin boxes.
        {
            settings dialog(nullptr);
            // With no file the option starts unchecked, so this click turns it on and enables the
            // spin boxes, which still hold their defaults.
            dialog.form()->checkBoxEnableResolution->click();
            QVERIFY(dialog.form()->spinBoxResWidth->isEnabled());
            dialog.form()->pushButtonOk->click();
        }
        QCOMPARE(fileContent(path), QByteArray("1024x768"));
    }

private:
    // Runs `action` on the settings dialog once it is shown modally.
    template <typename F>
    void pressInOpenDialog(F action)
    {
        // On the heap because this function returns before the timer first fires; the timeouts
        // arrive later, in the event loop of the modal dialog.
        auto *timer = new QTimer(this);
        timer->setInterval(10);
        // The action is copied into the lambda since the parameter is gone by the time it runs.
        // Locals that the action itself captures by reference have to outlive the dialog.
        connect(timer, &QTimer::timeout, this, [timer, action]() {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<settings *>(w)) {
                    if (dialog->isVisible()) {
                        // Stopped before the action runs, so a nested event loop inside the action
                        // can't start it a second time. deleteLater() is needed because deleting
                        // the timer here would destroy the lambda that is still running.
                        timer->stop();
                        timer->deleteLater();
                        action(dialog);
                        return;
                    }
                }
            }
        });
        timer->start();
    }

    // Declared before m_prompts and so destroyed after it; the destructor removes the folder with
    // the settings written there.
    QTemporaryDir m_dir;
    ScriptedPrompts m_prompts;
};

QTEST_MAIN(tst_settingsdialog)
#include "tst_settingsdialog.moc"
