// What the main window as main() composes it repaints while two simulated
// sensors stream (127.0.0.2 and 127.0.0.3): with "Show TargetList" off, as
// after connecting, and on, each new cycle repaints the plan only where its
// objects and targets were or are, never the whole plan; and the object
// table, fed at its own pace, shows the newest list whenever it shows
// anything, having worked fewer lists into cells than it was given.
// test-options: SENSOR TIMEOUT 300 ASAN

#include "appfixture.h"
#include "aquisitionclass.h"
#include "composition.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "objecttable.h"
#include "simulatedsensor.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "testdeadline.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

// The area and count of the paint events a widget gets.
class PaintRecorder : public QObject
{
public:
    qint64 area = 0;
    int paints = 0;
    int whole = 0; // paints of (nearly) the whole widget

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *w = static_cast<QWidget *>(watched);
            qint64 a = 0;
            for (const QRect &r : static_cast<QPaintEvent *>(event)->region())
                a += qint64(r.width()) * r.height();
            area += a;
            ++paints;
            if (a * 10 >= qint64(w->width()) * w->height() * 9)
                ++whole;
        }
        return false;
    }
};

} // namespace

class tst_liverepaint : public QObject, apptest::AppFixture<>
{
    Q_OBJECT
    std::unique_ptr<sim::SimulatedSensor> sensor1, sensor2;
    std::unique_ptr<ApplicationComposition> app;

    MainWindow &window() { return *app->mainWindow(); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
        sensor1 = apptest::makeSensor("127.0.0.2");
        sensor2 = apptest::makeSensor("127.0.0.3");
        app = apptest::composeApplication();
        QVERIFY(app);
        window().resize(1600, 1000);
        window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&window(), loadScaledMs(5000)));
        op->answers << QStringLiteral("127.0.0.2") << QStringLiteral("127.0.0.3");
        probe(window()).ui()->actionConnect1->trigger();
        QVERIFY(probe(window()).handle1());
        probe(window()).ui()->actionConnect2->trigger();
        QVERIFY(probe(window()).handle2());
        QVERIFY(probe(window()).aquisition());
        QVERIFY(!probe(window()).ui()->checkShowTargets->isChecked()); // the default after connecting
    }

    void cleanupTestCase()
    {
        app.reset();
        sensor1.reset();
        sensor2.reset();
        release();
    }

    // Rows in order: the default first, then the target list switched on.
    void cyclesRepaintOnlyWhatMoved_data()
    {
        QTest::addColumn<bool>("targets");
        QTest::newRow("targets off") << false;
        QTest::newRow("targets on") << true;
    }
    void cyclesRepaintOnlyWhatMoved()
    {
        QFETCH(bool, targets);
        MainWindow &w = window();
        swplot *plan = probe(w).plot();
        QCheckBox *showTargets = probe(w).ui()->checkShowTargets;
        if (targets != showTargets->isChecked()) {
            showTargets->setVisible(true);
            showTargets->click();
        }
        QCOMPARE(showTargets->isChecked(), targets);
        QSignalSpy frames(probe(w).aquisition(), &aquisitionClass::signalPlotTargetData);
        if (targets)
            QTRY_VERIFY_WITH_TIMEOUT(frames.size() > 5, loadScaledMs(10000));
        // Objects of both sensors on the plan before counting.
        QTRY_VERIFY_WITH_TIMEOUT(!plan->objectHistory[0].isEmpty() && !plan->objectHistory[1].isEmpty(), loadScaledMs(10000));

        QWidget *surface = plan->drawingSurface();
        PaintRecorder recorder;
        surface->installEventFilter(&recorder);
        const quint32 composed0 = plan->fpsFrameCount;
        QTRY_VERIFY_WITH_TIMEOUT(plan->fpsFrameCount - composed0 >= 40 && recorder.paints >= 20, 30000);
        surface->removeEventFilter(&recorder);
        QCOMPARE(plan->targetLayer != nullptr && !plan->targetHistory.isEmpty(), targets);

        const qint64 surfaceArea = qint64(surface->width()) * surface->height();
        const double share = double(recorder.area) / double(recorder.paints) / double(surfaceArea);
        const QByteArray figures = QByteArray::number(recorder.paints) + " paints, "
                                   + QByteArray::number(recorder.whole) + " whole, "
                                   + QByteArray::number(100.0 * share, 'f', 1) + " % of the plan each";
        qInfo() << figures.constData();
        // A stray whole repaint (a zone's occupancy, a status change) may
        // come; a cycle's own never covers the plan.
        QVERIFY2(recorder.whole * 10 <= recorder.paints, figures.constData());
        QVERIFY2(share < 0.5, figures.constData());
    }

    // Whenever the table announces a cell, it shows the list the plan drew
    // last (the newest), and lists within a turn were never worked in.
    void objectTableShowsTheNewestList()
    {
        MainWindow &w = window();
        swplot *plan = probe(w).plot();
        ObjectTableModel *model = probe(w).objectListModel1();
        QVERIFY(model);
        QVERIFY(plan->distanceUnit != 2); // the check below reads metres
        int checked = 0, stale = 0;
        QString firstStale;
        connect(model, &QAbstractItemModel::dataChanged, this, [&](const QModelIndex &at) {
            const QVector<tt_ext_track_list_t> &drawn = plan->objectHistory[0];
            if (at.column() != 3 || at.row() >= drawn.size())
                return;
            ++checked;
            const double shown = model->data(at).toDouble();
            if (shown != double(drawn.at(at.row()).y)) {
                if (!stale++)
                    firstStale = QStringLiteral("row %1: %2 shown, %3 drawn")
                                     .arg(at.row())
                                     .arg(shown)
                                     .arg(drawn.at(at.row()).y);
            }
        });
        const quint64 given0 = model->listsGiven(), taken0 = model->listsTaken();
        QTRY_VERIFY_WITH_TIMEOUT(model->listsGiven() - given0 >= 40 && checked >= 20, 30000);
        disconnect(model, &QAbstractItemModel::dataChanged, this, nullptr);
        QVERIFY2(stale == 0, qPrintable(firstStale));
        const quint64 given = model->listsGiven() - given0, taken = model->listsTaken() - taken0;
        qInfo("%llu lists given, %llu taken", given, taken);
        QVERIFY(taken < given);
    }
};

QTEST_MAIN(tst_liverepaint)
#include "tst_liverepaint.moc"
