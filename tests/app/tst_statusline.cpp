// test-options: SLOW ASAN
// The status message stays until 5000 ms after the last message written
// through the status slot; a second message restarts the time.
#include <QtTest>

#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

#include "mainwindow.h"
#include "usersettings.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "testdeadline.h"

class tst_statusline : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
        platform::setApplicationFolder(m_dir.path());
        platform::openSettings(platform::SettingsStore::Application).setValue(QStringLiteral("CheckUpdate"), 0);
        Prompts::install(&m_prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }

    void clearedFiveSecondsAfterLastMessage()
    {
        MainWindow window(nullptr, 6400, brandingStandard);
        QElapsedTimer clock;
        window.slotWriteStatusbar(QStringLiteral("first"));
        clock.start();
        // The second message arrives 3 s later and restarts the 5000 ms.
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() >= 3000, loadScaledMs(5000));
        QCOMPARE(probe(window).statusLabelMessage()->text(), QStringLiteral("first"));
        window.slotWriteStatusbar(QStringLiteral("second"));
        QElapsedTimer second;
        second.start();
        // Still shown 4 s after it arrived (the first message's 5 s are over).
        QTRY_VERIFY_WITH_TIMEOUT(second.elapsed() >= 4000, loadScaledMs(6000));
        QCOMPARE(probe(window).statusLabelMessage()->text(), QStringLiteral("second"));
        // Cleared about 5 s after it.
        QTRY_COMPARE_WITH_TIMEOUT(probe(window).statusLabelMessage()->text(), QString(), loadScaledMs(3000));
        QVERIFY(second.elapsed() >= 4900);
        QVERIFY(!probe(window).statusTimer().isActive());
    }

    // A text written straight into the label does not start the clearing.
    void directTextStays()
    {
        MainWindow window(nullptr, 6400, brandingStandard);
        probe(window).statusLabelMessage()->setText(QStringLiteral("direct"));
        QVERIFY(!probe(window).statusTimer().isActive());
    }

private:
    QTemporaryDir m_dir;
    ScriptedPrompts m_prompts;
};

QTEST_MAIN(tst_statusline)
#include "tst_statusline.moc"
