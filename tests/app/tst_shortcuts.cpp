// The main window's menu shortcuts (Quit, the project's save and load) from
// every window of the application as main() composes it: whichever of its
// windows the operator works in, the key reaches the menu's action. The
// actions' own handlers are taken off, so that a Quit ends no test: what is
// tested is the way from the key to the action.

#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "playbackcontrol.h"
#include "prompts.h"
#include "ui_mainwindow.h"
#include "wizard.h"
#include "testdeadline.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_shortcuts : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    ScriptedPrompts prompts;
    std::unique_ptr<ApplicationComposition> app;

    MainWindow &window() { return *app->mainWindow(); }

    // Opens the named window the way the operator does and returns it.
    QWidget *open(const QString &name)
    {
        Ui::MainWindow *ui = probe(window()).ui();
        if (name == QLatin1String("main window"))
            return app->window();
        if (name == QLatin1String("wizard")) {
            ui->actionConfiguration->trigger();
            return probe(window()).configWizard();
        }
        if (name == QLatin1String("Playback Control")) {
            ui->actionPlayback->trigger();
            return probe(window()).playbackPanel();
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        apptest::isolateApplication(dir);
        Prompts::install(&prompts);
        app = apptest::composeApplication();
        QVERIFY(app);
        QVERIFY(QTest::qWaitForWindowExposed(app->window(), loadScaledMs(5000)));
        Ui::MainWindow *ui = probe(window()).ui();
        for (QAction *action : {ui->actionExit, ui->actionSave_Configuration_to_File,
                                ui->actionLoad_Configuration_from_File})
            QObject::disconnect(action, &QAction::triggered, &window(), nullptr);
    }
    void cleanupTestCase()
    {
        app.reset();
        Prompts::install(nullptr);
    }

    void fromEveryWindow_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"main window", "wizard", "Playback Control"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void fromEveryWindow()
    {
        QFETCH(QString, name);
        QWidget *top = open(name);
        QVERIFY2(top, qPrintable(name + QStringLiteral(" did not open")));
        QVERIFY(QTest::qWaitForWindowExposed(top, loadScaledMs(5000)));
        top->activateWindow();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), top, loadScaledMs(5000));
        Ui::MainWindow *ui = probe(window()).ui();
        const struct {
            QAction *action;
            int key;
        } keys[] = {{ui->actionExit, Qt::Key_Q},
                    {ui->actionSave_Configuration_to_File, Qt::Key_S},
                    {ui->actionLoad_Configuration_from_File, Qt::Key_L}};
        for (const auto &k : keys) {
            QSignalSpy triggered(k.action, &QAction::triggered);
            QWidget *at = QApplication::focusWidget() && QApplication::focusWidget()->window() == top
                              ? QApplication::focusWidget()
                              : top;
            QTest::keyClick(at, Qt::Key(k.key), Qt::ControlModifier);
            QVERIFY2(triggered.count() == 1, qPrintable(QStringLiteral("%1 from the %2: %3 times")
                                                            .arg(k.action->shortcut().toString(), name)
                                                            .arg(triggered.count())));
        }
        if (top != app->window())
            top->close();
    }
};

QTEST_MAIN(tst_shortcuts)
#include "tst_shortcuts.moc"
