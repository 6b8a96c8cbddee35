// Taking the sensor on the wizard's Sensor Position page, the application
// as main() composes it: a press anywhere on the drawn sensor symbol (and a
// few screen pixels around it, under its label) takes the sensor and a drag
// moves it by as much as the pointer moved, at the plan's zoom of 0.5, 1 and
// 2; a press beside it pans the whole site as before; a press on the drawn
// azimuth handle turns the sensor. The presses are real ones, through the
// main window's native window to the plan's surface.
// test-options: TIMEOUT 120

#include "appfixture.h"
#include "composition.h"
#include "connectdriver.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "mainwrapper.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_wizard.h"
#include "wizard.h"

#include <QTreeWidget>
#include <QWindow>
#include <QtTest>

#include <cmath>
#include <memory>

class tst_sensorgrip : public QObject, public apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<ApplicationComposition> app; // as main() builds it
    MainWindow *window = nullptr;
    swplot *plan = nullptr;
    QWidget *surface = nullptr;

    // A press at `at` (surface pixels), a move by `by` with the button held,
    // and the release, through the window the surface lies in.
    void drag(const QPoint &at, const QPoint &by)
    {
        QWindow *native = surface->window()->windowHandle();
        const QPoint from = surface->mapTo(surface->window(), at);
        QTest::mousePress(native, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(native, from + QPoint(by.x() / 2, by.y() / 2));
        QTest::mouseMove(native, from + by);
        QTest::mouseRelease(native, Qt::LeftButton, Qt::NoModifier, from + by);
    }

    // The sensor symbol's centre on the surface.
    QPointF sensorCentre() const
    {
        const sw_sensor_t &s = plan->sensors[0];
        return QPointF((s.positionX + 3.0) * plan->zoom, (s.positionY + 3.0) * plan->zoom);
    }

    // The plan at `zoom`, the sensor's centre at (150, 150) of the surface.
    void placeSensor(float zoom)
    {
        QVERIFY(plan->setZoom(zoom));
        sw_sensor_t &s = plan->sensors[0];
        s.positionX = 150.0f / zoom - 3.0f;
        s.positionY = 150.0f / zoom - 3.0f;
        plan->slotSetEditMode(0, EDIT_MODE_SENSOR_POSITION);
        QVERIFY(surface->visibleRegion().contains(QPoint(150, 150)));
    }

    // The sensor's azimuth handle on the surface, where the plan last drew it.
    QPointF handleOnSurface() const
    {
        const sw_sensor_t &s = plan->sensors[0];
        return QPointF(s.rotationHandle.x * plan->zoom, s.rotationHandle.y * plan->zoom);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate();
        app = apptest::composeApplication();
        QVERIFY(app);
        window = app->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(app->window()));
        plan = probe(*window).plot();
        surface = plan->drawingSurface();
        probe(*window).ui()->actionConfiguration->trigger();
        wizard *w = probe(*window).configWizard();
        QVERIFY(w && w->isVisible());
        QTreeWidget *tree = w->ui->treeWidget;
        QTreeWidgetItem *page
            = tree->findItems(QStringLiteral("Sensor Position"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
        QVERIFY(page);
        tree->setCurrentItem(page);
        emit tree->itemClicked(page, 0);
        QCOMPARE(int(plan->editMode), int(EDIT_MODE_SENSOR_POSITION));
        QVERIFY(plan->sensors[0].present);
    }
    void cleanupTestCase()
    {
        app.reset();
        release();
    }

    // Every press on the drawn symbol, on a grid of 1 px over it and a
    // 5 x 5 px grid around its centre, takes the sensor: the drag moves it
    // by the pointer's way, the site stays.
    void pressOnTheSensorTakesIt_data()
    {
        QTest::addColumn<float>("zoom");
        QTest::newRow("zoom 0.5") << 0.5f;
        QTest::newRow("zoom 1") << 1.0f;
        QTest::newRow("zoom 2") << 2.0f;
    }
    void pressOnTheSensorTakesIt()
    {
        QFETCH(float, zoom);
        placeSensor(zoom);
        // The symbol is drawn 6 image pixels wide: its radius on the screen.
        const double radius = 3.0 * zoom;
        const int reach = qMax(2, int(std::ceil(radius)));
        QStringList missed;
        int presses = 0;
        for (int dy = -reach; dy <= reach; ++dy) {
            for (int dx = -reach; dx <= reach; ++dx) {
                const bool onGrid = std::abs(dx) <= 2 && std::abs(dy) <= 2;
                if (!onGrid && std::hypot(dx, dy) > radius)
                    continue;
                placeSensor(zoom);
                const QPointF before(plan->sensors[0].positionX, plan->sensors[0].positionY);
                const float backgroundBefore = plan->backgroundPosX;
                const QPoint at = sensorCentre().toPoint() + QPoint(dx, dy);
                const QPoint by(20, 12);
                drag(at, by);
                ++presses;
                const QPointF moved = QPointF(plan->sensors[0].positionX, plan->sensors[0].positionY) - before;
                const QPointF expected = QPointF(by) / zoom;
                if ((moved - expected).manhattanLength() > 0.01 || plan->backgroundPosX != backgroundBefore)
                    missed << QStringLiteral("(%1,%2): moved %3,%4").arg(dx).arg(dy).arg(moved.x()).arg(moved.y());
            }
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 presses missed the sensor: %3")
                                                  .arg(missed.size())
                                                  .arg(presses)
                                                  .arg(missed.join(", "))));
    }

    // A press beside the sensor (behind it and to either side, clear of its
    // azimuth handle) pans the whole site: the sensor and the background
    // move together.
    void pressBesideItPans_data() { pressOnTheSensorTakesIt_data(); }
    void pressBesideItPans()
    {
        QFETCH(float, zoom);
        placeSensor(zoom);
        const sw_sensor_t &s = plan->sensors[0];
        QPointF u(s.rotationHandle.x - (s.positionX + 3.0), s.rotationHandle.y - (s.positionY + 3.0));
        u /= std::hypot(u.x(), u.y());
        const double beside = qMax(3.0 * zoom, 7.0) + 4.0;
        for (const QPointF &direction : {-u, QPointF(u.y(), -u.x()), QPointF(-u.y(), u.x())}) {
            placeSensor(zoom);
            const float backgroundBefore = plan->backgroundPosX;
            const float sensorBefore = plan->sensors[0].positionX;
            const QPoint at = (sensorCentre() + direction * beside).toPoint();
            drag(at, QPoint(20, 0));
            QCOMPARE(plan->backgroundPosX, backgroundBefore + 20.0f / zoom);
            QCOMPARE(plan->sensors[0].positionX, sensorBefore + 20.0f / zoom);
            QCOMPARE(plan->selectedItem, -1);
        }
    }

    // Every pixel the handle is drawn on (its red ring and arrow tip, within
    // the ring's radius and a pen's width of its centre) takes the handle:
    // a drag across turns the sensor towards the pointer (seen from the
    // symbol's corner, so within some degrees this close to it) and neither
    // the sensor nor the site moves. At zoom 0.5 the ring is 2 screen pixels
    // wide, so a grip of its 2 image pixels alone would miss most of it.
    void pressOnTheHandleTurnsIt_data() { pressOnTheSensorTakesIt_data(); }
    void pressOnTheHandleTurnsIt()
    {
        QFETCH(float, zoom);
        auto place = [&] {
            plan->sensors[0].azimuthAngle = 30.0f;
            placeSensor(zoom);
        };
        place();
        const QPointF centre = sensorCentre();
        const QPointF handle = handleOnSurface();
        const QImage drawn = surface->grab().toImage();
        const double reach = 2.0 * zoom + 2.0;
        QVector<QPoint> onHandle;
        for (int y = int(handle.y() - reach) - 1; y <= int(handle.y() + reach) + 1; ++y) {
            for (int x = int(handle.x() - reach) - 1; x <= int(handle.x() + reach) + 1; ++x) {
                const QColor c = drawn.pixelColor(x, y);
                if (std::hypot(x - handle.x(), y - handle.y()) <= reach && c.red() > 150 && c.green() < 100
                    && c.blue() < 100)
                    onHandle << QPoint(x, y);
            }
        }
        QVERIFY2(onHandle.size() >= 4, qPrintable(QStringLiteral("%1 red pixels").arg(onHandle.size())));
        // The sensor and its handle as drawn, to look at by hand.
        const QString shots = qEnvironmentVariable("VERDANTA_SHOT_DIR");
        if (!shots.isEmpty())
            QVERIFY(drawn.copy(QRect(centre.toPoint() - QPoint(60, 60), QSize(120, 120)))
                        .save(QStringLiteral("%1/sensorgrip-handle-zoom%2.png").arg(shots).arg(zoom)));

        QPointF u = handle - centre;
        const double startAngle = std::atan2(u.y(), u.x());
        u /= std::hypot(u.x(), u.y());
        const QPoint by = (QPointF(-u.y(), u.x()) * 30.0).toPoint();
        QStringList missed;
        for (const QPoint &at : onHandle) {
            place();
            const QPointF sensorBefore(plan->sensors[0].positionX, plan->sensors[0].positionY);
            const float backgroundBefore = plan->backgroundPosX;
            drag(at, by);
            const QPointF sensorAfter(plan->sensors[0].positionX, plan->sensors[0].positionY);
            const QPointF turned = handleOnSurface() - sensorCentre();
            const QPointF pointer = QPointF(at + by) - centre;
            const double towardsPointer
                = std::remainder(std::atan2(turned.y(), turned.x()) - std::atan2(pointer.y(), pointer.x()), 2 * M_PI);
            const double turn = std::remainder(std::atan2(turned.y(), turned.x()) - startAngle, 2 * M_PI);
            if (sensorAfter != sensorBefore || plan->backgroundPosX != backgroundBefore
                || std::fabs(turn) < 20.0 * M_PI / 180.0 || std::fabs(towardsPointer) > 15.0 * M_PI / 180.0)
                missed << QStringLiteral("(%1,%2): turned %3 deg, site moved %4")
                              .arg(at.x() - handle.x())
                              .arg(at.y() - handle.y())
                              .arg(turn * 180.0 / M_PI, 0, 'f', 1)
                              .arg(plan->backgroundPosX - backgroundBefore);
        }
        QVERIFY2(missed.isEmpty(), qPrintable(QStringLiteral("%1 of %2 presses on the handle missed it: %3")
                                                  .arg(missed.size())
                                                  .arg(onHandle.size())
                                                  .arg(missed.join(", "))));
    }
};

QTEST_MAIN(tst_sensorgrip)
#include "tst_sensorgrip.moc"
