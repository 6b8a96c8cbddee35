// What a program the application starts finds in its environment, through
// the application as main() composes it: the display switch the start sets
// for this process (QT_XCB_NO_MITSHM) is withdrawn once the application
// object exists, so the map capture program started from the wizard does not
// inherit it, while the rest of the environment passes on.

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "platform.h"
#include "prompts.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
// Whether the start set the switch before the application object was made
// (main below does what the program's main does).
bool g_switchSetAtStart = false;
} // namespace

class tst_childenvironment : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }

    void mapCaptureProgramInheritsNoDisplaySwitch()
    {
        QVERIFY2(g_switchSetAtStart, "the start did not set the switch: nothing to withdraw");
        // A map program that writes its environment down and ends.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mapviewer")));
        const QString envFile = dir.filePath(QStringLiteral("child-env.txt"));
        QFile program(dir.filePath(QStringLiteral("mapviewer/MapViewer")));
        QVERIFY(program.open(QIODevice::WriteOnly));
        program.write("#!/bin/sh\nenv > '" + envFile.toUtf8() + "'\nexit 0\n");
        program.close();
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("VERDANTA_CHILD_ENV_MARK", "passed-on");

        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        MainWindow *window = app->mainWindow();
        QVERIFY(window);
        QVERIFY(!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"));
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w->isVisible());
        w->ui->toolButtonMapCapture->click();

        QFile written(envFile);
        QVERIFY2(written.open(QIODevice::ReadOnly), "the map program did not run");
        const QList<QByteArray> lines = written.readAll().split('\n');
        QVERIFY(lines.contains("VERDANTA_CHILD_ENV_MARK=passed-on"));
        for (const QByteArray &line : lines)
            QVERIFY2(!line.startsWith("QT_XCB_NO_MITSHM="), line.constData());
        qunsetenv("VERDANTA_CHILD_ENV_MARK");
    }
};

int main(int argc, char *argv[])
{
    // As the program starts with repaints over the X connection chosen: the
    // switch is set before the application object, and not by the user.
    qunsetenv("QT_XCB_NO_MITSHM");
    qputenv("VERDANTA_X_OVER_CONNECTION", "1");
    ApplicationComposition::ensureRuntimeDir();
    g_switchSetAtStart = ApplicationComposition::sendRepaintsOverConnection()
                         && qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM");
    QApplication app(argc, argv);
    tst_childenvironment test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_childenvironment.moc"
