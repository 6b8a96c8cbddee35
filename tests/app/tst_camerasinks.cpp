// The composed window makes its local camera without letting the media
// backend probe every video sink for outputs it never shows (on a display
// without XVideo that probe waits seconds for a DRM device while the window
// is built): a sink needing no display is named.

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "platform.h"
#include "prompts.h"

#include <QtTest>

#include <memory>

class tst_camerasinks : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }

    void sinkNamedBeforeTheCameraIsMade()
    {
        const char *names[] = {"QT_GSTREAMER_WINDOW_VIDEOSINK", "QT_GSTREAMER_WIDGET_VIDEOSINK"};
        for (const char *name : names)
            qunsetenv(name);
        std::unique_ptr<ApplicationComposition> app = apptest::composeApplication();
        QVERIFY(app);
        QVERIFY(app->mainWindow());
        for (const char *name : names)
            QCOMPARE(qgetenv(name), QByteArray("fakesink"));
    }
};

QTEST_MAIN(tst_camerasinks)
#include "tst_camerasinks.moc"
