// Pictures of the main window's views to look at by hand, taken of the whole
// screen so that a window manager's frames and titles show (run it on an X
// display with one, e.g. Xvfb with openbox, QT_QPA_PLATFORM=xcb): the window
// at the screen's size and at 1024 x 700, the wizard with new zones, a new
// lineal and a new text label, the object table after the engineering
// controls were shown once, the playback panel, a question box and the
// connect dialog with the other sensor's connection marked. Saved as
// <VIEWSHOTS_DIR>/<n>-<what>-<width>x<height>.png; skipped without it.

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "myipaddressdialog.h"
#include "playbackcontrol.h"
#include "prompts.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"
#include "ui_wizard.h"
#include "wizard.h"
#include "testdeadline.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <cstring>
#include <memory>

// The scripted prompts answer the window's own questions; the real box is
// shot below.
class tst_viewshots : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    QString folder;
    int n = 0;

    void shoot(const QString &what)
    {
        QTest::qWait(400); // the window manager maps and frames
        QScreen *screen = QGuiApplication::primaryScreen();
        const QSize size = screen->size();
        screen->grabWindow(0).save(QStringLiteral("%1/%2-%3-%4x%5.png")
                                       .arg(folder)
                                       .arg(++n, 2, 10, QLatin1Char('0'))
                                       .arg(what)
                                       .arg(size.width())
                                       .arg(size.height()));
    }

private slots:
    void initTestCase()
    {
        folder = qEnvironmentVariable("VIEWSHOTS_DIR");
        if (folder.isEmpty())
            QSKIP("a look by hand (VIEWSHOTS_DIR)");
        QVERIFY(dir.isValid());
        isolate();
    }
    void cleanupTestCase() { release(); }

    void views()
    {
        ApplicationComposition composition(ApplicationComposition::Options{false});
        mainwrapper *outer = composition.window();
        QScreen *screen = QGuiApplication::primaryScreen();
        outer->setGeometry(screen->availableGeometry().adjusted(0, 30, 0, 0));
        outer->show();
        QVERIFY(QTest::qWaitForWindowExposed(outer, loadScaledMs(5000)));
        MainWindow &window = *composition.mainWindow();
        swplot *plan = probe(window).plot();

        VMR6400_ObjectList_t lists[2];
        std::memset(lists, 0, sizeof lists);
        lists[0].header.format = 1;
        lists[0].header.count = 8;
        for (int i = 0; i < 8; ++i) {
            VMR6400_Object_t &o = lists[0].objects[i];
            o.id = uint32_t(4000000 + i);
            o.quality = 90.0f;
            o.objectType = 30;
            o.zone1 = int16_t(i + 1);
            o.zone2 = int16_t(i + 2);
            o.x = -3.0f + float(i);
            o.y = 30.0f + float(i) * 9.0f;
            o.speed = 12.5f;
        }
        plan->slotObjectList({lists[0], lists[1]});
        shoot(QStringLiteral("main"));

        // The engineering controls shown once and hidden again.
        window.slotToggleViewSettings();
        QCoreApplication::processEvents();
        shoot(QStringLiteral("engineering-on"));
        window.slotToggleViewSettings();
        QCoreApplication::processEvents();
        shoot(QStringLiteral("engineering-off"));

        // The wizard: two zones, a lineal, a text label.
        probe(window).ui()->actionConfiguration->trigger();
        wizard *w = probe(window).configWizard();
        QVERIFY(QTest::qWaitForWindowExposed(w, loadScaledMs(5000)));
        QTreeWidget *tree = w->ui->treeWidget;
        auto page = [tree](const char *name) {
            QTreeWidgetItem *item = tree->findItems(QString::fromLatin1(name), Qt::MatchExactly | Qt::MatchRecursive).value(0);
            if (item)
                emit tree->itemClicked(item, 0);
        };
        page("Event Zones");
        w->ui->toolButtonEventZoneAdd->click();
        w->ui->toolButtonEventZoneAdd->click();
        shoot(QStringLiteral("wizard-zones"));
        page("Lineals");
        w->ui->toolButtonLinealAdd->click();
        shoot(QStringLiteral("wizard-lineal"));
        page("Text label");
        w->ui->toolButtonTextlabelAdd->click();
        shoot(QStringLiteral("wizard-label"));
        w->configurationSent = 1;
        w->close();
        QTRY_VERIFY_WITH_TIMEOUT(!w->isVisible(), loadScaledMs(5000));

        // The playback panel.
        probe(window).ui()->actionPlayback->trigger();
        QVERIFY(probe(window).playbackPanel());
        shoot(QStringLiteral("playback"));
        probe(window).playbackPanel()->close();

        // A question whose title is longer than its text.
        QTimer hand;
        hand.setInterval(50);
        int shots = 0;
        connect(&hand, &QTimer::timeout, this, [&] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(top);
                if (!box || !box->isVisible() || shots > 0)
                    continue;
                ++shots;
                hand.stop();
                shoot(QStringLiteral("question"));
                box->button(QMessageBox::No)->click();
            }
        });
        hand.start();
        Prompts::install(nullptr);
        Prompts::instance().question(nullptr, QStringLiteral("Verdanta Recording"),
                                     QStringLiteral("Discard this recording?"), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::No);
        hand.stop();
        Prompts::install(&prompts);

        // The connect dialog for Sensor 2 with Sensor 1 connected.
        {
            myIpAddressDialog d(nullptr, true, 1, brandingStandard);
            d.markConnected(QStringLiteral("10.0.0.6"), QStringLiteral("Sensor 1"));
            d.updateRecords({{"North exit._korvalis._tcp.local.", "10.0.0.6", ""},
                             {"South gate._korvalis._tcp.local.", "10.0.0.10", ""},
                             {"North gate._korvalis._tcp.local.", "10.0.0.5", ""}});
            shoot(QStringLiteral("connect"));
        }

        // A small window.
        outer->showNormal();
        outer->setGeometry(QRect(screen->availableGeometry().topLeft() + QPoint(0, 30), QSize(1024, 700)));
        QCoreApplication::processEvents();
        shoot(QStringLiteral("small-window"));
    }
};

QTEST_MAIN(tst_viewshots)
#include "tst_viewshots.moc"
