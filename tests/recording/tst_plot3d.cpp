// test-options: XVFB
// The range-Doppler view: axis ranges after construction, the magnitude in
// dB at the right bin, the threshold surface, frames kept but not drawn
// while hidden or minimised and drawn when shown, the hint until the first
// map, drawing at its own pace from the newest frame, draws held for a
// playback that is behind, the hint on frames that carry the stand-in maps
// of a reduced list, and the panel's guarded axis limits.

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSpinBox>
#include <QTest>

#include <QtDataVisualization/QSurfaceDataProxy>
#include <QtDataVisualization/QValue3DAxis>

#include "plot3d.h"
#include "plot3dconfig.h"
#include "ui_plot3dconfig.h"
#include "testdeadline.h"

#include <cmath>
#include <cstring>
#include <memory>

using namespace QtDataVisualization;

class tst_plot3d : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        plot3d view;
        QCOMPARE(view.windowTitle(), QString("2D FFT - 3D Plot"));
        QCOMPARE(view.graph->axisX()->min(), 0.f);
        QCOMPARE(view.graph->axisX()->max(), 320.f);
        QCOMPARE(view.graph->axisY()->max(), 90.f);
        QCOMPARE(view.graph->axisZ()->max(), 256.f);
        QVERIFY(view.fftSeries->isVisible());
        QVERIFY(!view.thresholdSeries->isVisible());
        Ui::plot3dConfig *ui = view.config->form();
        QCOMPARE(ui->spinBox_Height_Max->value(), 100);
        QCOMPARE(ui->spinBox_RangeMax->value(), 320);
        QVERIFY(view.hintShown());
        auto *hint = view.findChild<QLabel *>(QStringLiteral("labelWaitingForMaps"));
        QVERIFY(hint);
        QVERIFY2(hint->text().contains(QStringLiteral("\"Show TargetList(full)\"")), qPrintable(hint->text()));
        QVERIFY(!view.noMapHintShown());
        // The graph joins the window once it has shown that it is preparing.
        QVERIFY(!view.graphShown());
        view.show();
        QTRY_VERIFY_WITH_TIMEOUT(view.graphShown(), loadScaledMs(5000));
    }

    // Frames whose maps are the stand-in of a reduced list say so; a frame
    // with a map of its own takes the hint away again.
    void standInMapsHint_data()
    {
        QTest::addColumn<int>("changedMagnitude"); // index changed away from the stand-in, -1: none
        QTest::addColumn<int>("changedThreshold");
        QTest::addColumn<bool>("hint");
        QTest::newRow("stand-in maps") << -1 << -1 << true;
        QTest::newRow("one magnitude differs") << 81919 << -1 << false;
        QTest::newRow("one threshold differs") << -1 << 8 * 320 + 8 << false;
        QTest::newRow("both differ at the first bin") << 0 << 0 << false;
    }
    void standInMapsHint()
    {
        QFETCH(int, changedMagnitude);
        QFETCH(int, changedThreshold);
        QFETCH(bool, hint);
        auto frame = std::make_unique<VMR6400_TargetList_t>();
        std::memset(frame.get(), 0, sizeof *frame);
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 320; ++j) {
                frame->magnitudeMap[i][j] = std::ldexp(1.0f, (i / 8) % 8 + (j / 8) % 8);
                frame->thresholdMap[i][j] = 1.0f;
            }
        QCOMPARE(frame->magnitudeMap[8][8], 4.0f);
        float *magnitudes = &frame->magnitudeMap[0][0];
        float *thresholds = &frame->thresholdMap[0][0];
        if (changedMagnitude >= 0)
            magnitudes[changedMagnitude] *= 1.5f;
        if (changedThreshold >= 0)
            thresholds[changedThreshold] = 0.5f;
        QCOMPARE(plot3d::isStandInMaps(magnitudes, thresholds), hint);
        plot3d view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        view.slotUpdate(frame.get());
        QTRY_VERIFY_WITH_TIMEOUT(view.framesDrawn() == 1 && !view.drawPending(), loadScaledMs(10000));
        QCOMPARE(view.noMapHintShown(), hint);
        QVERIFY(!view.hintShown());
        if (hint) {
            auto *label = view.findChild<QLabel *>(QStringLiteral("labelNoMapInFrames"));
            QVERIFY(label && label->isVisible());
            QVERIFY2(label->text().contains(QStringLiteral("reduced target lists")), qPrintable(label->text()));
        }
        thresholds[0] = 0.25f; // a map of its own
        view.slotUpdate(frame.get());
        QTRY_VERIFY_WITH_TIMEOUT(view.framesDrawn() == 2 && !view.drawPending(), loadScaledMs(10000));
        QVERIFY(!view.noMapHintShown());
    }

    // A playback with frames due holds the draws: a held frame is drawn
    // when the hold ends, or kMaxHoldMs after the last draw began.
    void heldDraws()
    {
        auto frame = std::make_unique<VMR6400_TargetList_t>();
        std::memset(frame.get(), 0, sizeof *frame);
        plot3d view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        // Started before the first draw began, so that it never reads less
        // than the time since that draw began, which the longest hold counts
        // from (a slow first draw must not look like a broken hold).
        QElapsedTimer held;
        held.start();
        view.slotUpdate(frame.get());
        QTRY_VERIFY_WITH_TIMEOUT(view.framesDrawn() == 1 && !view.drawPending(), loadScaledMs(10000));
        view.slotHoldDraws(true);
        view.slotUpdate(frame.get());
        QTest::qWait(2 * (plot3d::kDrawIntervalMs + plot3d::kRestMs));
        // Read first, then the time: when the longest hold had not passed by
        // the time they were read, the frame must still wait. After a stall
        // of the machine it may rightly have been drawn.
        const int drawnWhileHeld = view.framesDrawn();
        const bool pendingWhileHeld = view.drawPending();
        if (held.elapsed() < plot3d::kMaxHoldMs - 100) {
            QCOMPARE(drawnWhileHeld, 1);
            QVERIFY(pendingWhileHeld);
        }
        view.slotHoldDraws(false);
        QTRY_VERIFY_WITH_TIMEOUT(view.framesDrawn() == 2 && !view.drawPending(), loadScaledMs(10000));
        // Held for good: drawn all the same, once the longest hold passed.
        view.slotHoldDraws(true);
        view.slotUpdate(frame.get());
        QTRY_VERIFY_WITH_TIMEOUT(view.framesDrawn() == 3 && !view.drawPending(), loadScaledMs(10000));
    }

    void drawsFrame()
    {
        auto frame = std::make_unique<VMR6400_TargetList_t>();
        std::memset(frame.get(), 0, sizeof *frame);
        for (int i = 0; i < 256; ++i)
            for (int j = 0; j < 320; ++j) {
                frame->magnitudeMap[i][j] = 1.0f;
                frame->thresholdMap[i][j] = 0.1f;
            }
        frame->magnitudeMap[3][7] = 10.0f;
        plot3d view;
        view.slotUpdate(frame.get()); // hidden: kept, not drawn
        QCOMPARE(view.framesReceived(), 1);
        QCOMPARE(view.framesDrawn(), 0);
        QVERIFY(!view.hintShown());
        QTest::qWait(50);
        QCOMPARE(view.framesDrawn(), 0);
        // Shown, it draws the map it kept without waiting for another.
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        QTRY_COMPARE_WITH_TIMEOUT(view.framesDrawn(), 1, loadScaledMs(5000));
        QSurfaceDataProxy *fft = view.fftSeries->dataProxy();
        QCOMPARE(fft->rowCount(), 256);
        QCOMPARE(fft->columnCount(), 320);
        QCOMPARE(fft->itemAt(3, 7)->y(), 20.f);
        QCOMPARE(fft->itemAt(3, 7)->x(), 7.f);
        QCOMPARE(fft->itemAt(3, 7)->z(), 3.f);
        QCOMPARE(fft->itemAt(0, 0)->y(), 0.f);
        // The hidden threshold surface is filled when it is shown.
        view.config->form()->checkBox_2->setChecked(true);
        QTRY_COMPARE_WITH_TIMEOUT(view.framesDrawn(), 2, loadScaledMs(5000));
        QCOMPARE(view.thresholdSeries->dataProxy()->rowCount(), 256);
        QCOMPARE(view.thresholdSeries->dataProxy()->itemAt(5, 5)->y(), -20.f);
        view.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(view.isMinimized(), loadScaledMs(5000));
        frame->magnitudeMap[3][7] = 100.0f;
        view.slotUpdate(frame.get());
        QCOMPARE(view.framesReceived(), 2);
        QTest::qWait(2 * plot3d::kDrawIntervalMs);
        QCOMPARE(view.framesDrawn(), 2);
        // Restored, it draws the newest map.
        view.showNormal();
        QTRY_COMPARE_WITH_TIMEOUT(view.framesDrawn(), 3, loadScaledMs(5000));
        QCOMPARE(fft->itemAt(3, 7)->y(), 40.f);
    }

    // A sender faster than the view never waits for it: each frame is only
    // taken in, the surface is drawn at most once per draw interval, always
    // from the newest frame, into the same arrays.
    void drawsTheNewestAtItsOwnPace()
    {
        auto frame = std::make_unique<VMR6400_TargetList_t>();
        std::memset(frame.get(), 0, sizeof *frame);
        plot3d view;
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        QElapsedTimer clock;
        clock.start();
        const QSurfaceDataArray *arrays[2] = {nullptr, nullptr};
        for (int burst = 0; burst < 2; ++burst) {
            const int drawnBefore = view.framesDrawn();
            for (int k = 1; k <= 50; ++k) {
                for (int i = 0; i < 256; ++i)
                    for (int j = 0; j < 320; ++j)
                        frame->magnitudeMap[i][j] = float(k + 50 * burst);
                view.slotUpdate(frame.get());
            }
            QCOMPARE(view.framesDrawn(), drawnBefore); // nothing drawn inside a sender's call
            QVERIFY(view.drawPending());
            QTRY_VERIFY_WITH_TIMEOUT(!view.drawPending(), loadScaledMs(10000));
            const float newest = 20.0f * std::log10(float(50 + 50 * burst));
            QCOMPARE(view.fftSeries->dataProxy()->itemAt(100, 200)->y(), newest);
            arrays[burst] = view.fftSeries->dataProxy()->array();
        }
        QCOMPARE(view.framesReceived(), 100);
        QVERIFY(arrays[0] && arrays[0] == arrays[1]);
        QVERIFY2(view.framesDrawn() <= 1 + clock.elapsed() / plot3d::kDrawIntervalMs,
                 qPrintable(QStringLiteral("%1 draws in %2 ms").arg(view.framesDrawn()).arg(clock.elapsed())));
    }

    // After a frame at the window's usual size the surface takes most of the
    // window; the panel below keeps to its own height.
    void surfaceFillsTheWindow()
    {
        auto frame = std::make_unique<VMR6400_TargetList_t>();
        std::memset(frame.get(), 0, sizeof *frame);
        plot3d view;
        view.resize(930, 650);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view, loadScaledMs(5000)));
        view.slotUpdate(frame.get());
        QTRY_COMPARE_WITH_TIMEOUT(view.framesDrawn(), 1, loadScaledMs(5000));
        QTRY_VERIFY_WITH_TIMEOUT(view.graphShown(), loadScaledMs(5000));
        QWidget *surface = view.findChild<QWidget *>(QStringLiteral("plotContainer"));
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface->height() > 0, loadScaledMs(5000));
        QVERIFY2(surface->height() >= view.height() * 6 / 10,
                 qPrintable(QStringLiteral("%1 of %2").arg(surface->height()).arg(view.height())));
        QVERIFY(surface->width() >= view.width() * 9 / 10);
        QVERIFY(surface->geometry().bottom() < view.config->geometry().top());
    }

    void panelGuards()
    {
        plot3d view;
        Ui::plot3dConfig *ui = view.config->form();
        ui->spinBox_RangeMin->setValue(50);
        QCOMPARE(view.graph->axisX()->min(), 50.f);
        QCOMPARE(ui->spinBox_RangeMax->minimum(), 50);
        ui->spinBox_DopplerMax->setValue(10);
        QCOMPARE(view.graph->axisZ()->max(), 10.f);
        ui->spinBox_DopplerMin->setValue(20);               // not below the max: nothing changes
        QCOMPARE(view.graph->axisZ()->min(), 0.f);
        ui->spinBox_Height_Min->setValue(10);
        QMetaObject::invokeMethod(view.config, "on_spinBox_Height_Min_editingFinished");
        QCOMPARE(view.graph->axisY()->min(), 10.f);
        QCOMPARE(view.graph->axisY()->max(), 100.f);
        ui->checkBox->setChecked(false);
        ui->checkBox_2->setChecked(true);
        QVERIFY(!view.fftSeries->isVisible());
        QVERIFY(view.thresholdSeries->isVisible());
    }
};

QTEST_MAIN(tst_plot3d)
#include "tst_plot3d.moc"
