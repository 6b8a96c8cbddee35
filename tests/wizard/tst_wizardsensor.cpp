// Reference length and sensor placement: values written into the records
// in the unit the records keep, what reaches the tracker, the elevation
// colouring, the live inclination, moving, and adding and removing sensor 2.

#include <QTest>

#include "ui_wizard.h"
#include "wizardtestutil.h"

using namespace wizardtest;

namespace {
// Compared with the widget's style sheet as whole strings, so spacing and the final semicolon
// count.
const char *const kRed = "background-color: rgb(255, 0, 0);";
const char *const kWhite = "background-color: rgb(255, 255, 255);";
}

// The tests tell apart the ways a value arrives. An edit in a field is written to the plan record
// and, for some fields, also sent to the tracker; a refresh from the plan is shown without being
// written or sent; a reported azimuth is shown only, while a reported inclination is stored as
// well. Signal spies count what is sent. Records keep metres whatever unit is shown.
class tst_wizardsensor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void heightAndReferenceInFeetAndMetres_data()
    {
        QTest::addColumn<int>("unit");
        QTest::addColumn<double>("height");
        QTest::addColumn<float>("heightMetres");
        QTest::addColumn<double>("reference");
        QTest::addColumn<float>("referenceMetres");
        // Unit 2 reads entries as feet: 10 x 0.3048 = 3.048 m and 100 x 0.3048 = 30.48 m. Unit 0
        // stores them unchanged.
        QTest::newRow("feet") << 2 << 10.0 << 3.048f << 100.0 << 30.48f;
        QTest::newRow("metres") << 0 << 10.0 << 10.0f << 100.0 << 100.0f;
    }

    void heightAndReferenceInFeetAndMetres()
    {
        QFETCH(int, unit);
        QFETCH(double, height);
        QFETCH(float, heightMetres);
        QFETCH(double, reference);
        QFETCH(float, referenceMetres);
        Rig rig;
        rig.plan->distanceUnit = unit;
        rig.wiz->showWelcomePage();
        rig.clickTree("Sensor Position");
        // Created after the page has opened, so that only the edit below is counted.
        QSignalSpy pushed(rig.wiz.get(), &wizard::signalSendInstallationHeightToTracker);
        rig.ui()->doubleSpinBoxSensorInstallationHeight->setValue(height);
        QVERIFY(qAbs(rig.plan->sensors[0].installationHeight - heightMetres) < 1e-5f);
        QCOMPARE(pushed.count(), 1);
        QVERIFY(qAbs(pushed.at(0).at(0).value<float32_it>() - heightMetres) < 1e-5f);
        // The refresh shows the stored value in the shown unit again.
        rig.ui()->doubleSpinBoxSensorInstallationHeight->setValue(20.0);
        // Field and record now disagree, the field holding 20, so only a refresh from the record
        // can bring the first height back.
        rig.plan->sensors[0].installationHeight = heightMetres;
        rig.clickTree("Sensor Position");
        // No tolerance is needed: the spin box rounds to its decimals, which removes the small
        // error of converting a float to feet and back.
        QCOMPARE(rig.ui()->doubleSpinBoxSensorInstallationHeight->value(), height);
        rig.ui()->doubleSpinBoxReferenceLength->setValue(reference);
        QVERIFY(qAbs(rig.plan->referenceLength - referenceMetres) < 1e-4f);
    }

    // A feet display takes every height of 1 to 35 m; a 12 m record is not
    // clamped to 35 ft.
    void heightRangeInFeetCoversMetreRange()
    {
        Rig rig;
        rig.plan->distanceUnit = 2;
        rig.plan->sensors[0].installationHeight = 12.0f;
        rig.wiz->showWelcomePage();
        rig.clickTree("Sensor Position");
        QVERIFY(qAbs(rig.ui()->doubleSpinBoxSensorInstallationHeight->value() - 39.37) < 0.01);
        // Showing must not write back: the rounded 39.37 ft would be about 11.99998 m, and the
        // record would drift with each visit to the page.
        QCOMPARE(rig.plan->sensors[0].installationHeight, 12.0f);
    }

    void elevationColour_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("red");
        // The accepted range is -15 to 0 with both ends included; the rows half a degree outside
        // turn red.
        QTest::newRow("-15") << -15.0 << false;
        QTest::newRow("-15.5") << -15.5 << true;
        QTest::newRow("0") << 0.0 << false;
        QTest::newRow("0.5") << 0.5 << true;
        QTest::newRow("-7") << -7.0 << false;
    }

    void elevationColour()
    {
        QFETCH(double, value);
        QFETCH(bool, red);
        Rig rig;
        // A spin box signals only a real change. Starting from -3, a value no row uses, makes sure
        // that each row, 0 included, triggers one.
        rig.ui()->doubleSpinBoxSensorElevationAngle->setValue(-3.0);
        QSignalSpy pushed(rig.wiz.get(), &wizard::signalSendElevationAngleToTracker);
        rig.ui()->doubleSpinBoxSensorElevationAngle->setValue(value);
        QCOMPARE(rig.ui()->doubleSpinBoxSensorElevationAngle->styleSheet(), QString::fromLatin1(red ? kRed : kWhite));
        // Red is a warning, not a refusal: the value is stored and sent all the same.
        QCOMPARE(rig.plan->sensors[0].elevationAngle, float(value));
        QCOMPARE(pushed.count(), 1);
    }

    void guardedRefreshWritesNothing()
    {
        Rig rig;
        rig.plan->sensors[0].azimuthAngle = 33.0f;
        rig.plan->sensors[0].maxStopTime = 77;
        rig.plan->sensors[0].frequencyChannel = 3;
        rig.plan->sensors[0].highwayMode = 1;
        QSignalSpy stop(rig.wiz.get(), &wizard::signalSendMaxStopTimeToTracker);
        // The tab holding the fields checked below is made current before the refresh.
        rig.ui()->tabWidget->setCurrentIndex(4);
        rig.wiz->refreshPageFromSitePlan();
        QCOMPARE(rig.ui()->doubleSpinBoxSensorAzimuthAngle->value(), 33.0);
        // Channels count from 1 and rows from 0, so channel 3 is row 2; further down, choosing row
        // 0 stores channel 1.
        QCOMPARE(rig.ui()->comboBoxFrequencyChannel->currentIndex(), 2);
        QVERIFY(rig.ui()->checkBoxHighwayMode->isChecked());
        QCOMPARE(stop.count(), 0);
        // The refresh has to lower its guard again, or the edits below would be shown but not
        // stored.
        QCOMPARE(rig.wiz->updateGuard, uint8_t(0));
        // Channel and road gradient are stored, nothing is sent.
        QSignalSpy any(rig.wiz.get(), &wizard::signalSendElevationAngleToTracker);
        rig.ui()->comboBoxFrequencyChannel->setCurrentIndex(0);
        rig.ui()->doubleSpinBoxSensorRoadGradientAngle->setValue(2.5);
        QCOMPARE(int(rig.plan->sensors[0].frequencyChannel), 1);
        QCOMPARE(rig.plan->sensors[0].roadGradientAngle, 2.5f);
        QCOMPARE(any.count(), 0);
        // The azimuth reported from the plan's mouse handling is shown only.
        rig.wiz->slotUpdateRadarAzimuthAngle(-45.0f);
        QCOMPARE(rig.ui()->doubleSpinBoxSensorAzimuthAngle->value(), -45.0);
        QCOMPARE(rig.plan->sensors[0].azimuthAngle, 33.0f);
    }

    void inclination()
    {
        Rig rig;
        // Set first because the elevation is the reported pitch plus the road gradient: -5 + 2 =
        // -3. The roll is shown as reported.
        rig.ui()->doubleSpinBoxSensorRoadGradientAngle->setValue(2.0);
        rig.wiz->slotInclinationSensorToWizard(0, -5.0f, 1.5f);
        QCOMPARE(rig.ui()->doubleSpinBoxSensorElevationAngle->value(), -3.0);
        QCOMPARE(rig.plan->sensors[0].elevationAngle, -3.0f);
        QCOMPARE(rig.ui()->doubleSpinBoxSensorRollAngle->value(), 1.5);
        // Another sensor's reading and a pitch of exactly 90 are dropped.
        rig.wiz->slotInclinationSensorToWizard(1, -8.0f, 0.0f);
        rig.wiz->slotInclinationSensorToWizard(0, 90.0f, 0.0f);
        // Had either reading been taken, the field would show -8 + 2 = -6 or try to show 90 + 2 =
        // 92.
        QCOMPARE(rig.ui()->doubleSpinBoxSensorElevationAngle->value(), -3.0);
    }

    void moveSensor_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<float>("dx");
        QTest::addColumn<float>("dy");
        // At 0.25 m per pixel a step of 1 m is 1 / 0.25 = 4 pixels. Y grows downwards, so up is
        // negative.
        QTest::newRow("left") << "pushButtonMoveSensorLEFT" << -4.0f << 0.0f;
        QTest::newRow("right") << "pushButtonMoveSensorRIGHT" << 4.0f << 0.0f;
        QTest::newRow("up") << "pushButtonMoveSensorUP" << 0.0f << -4.0f;
        QTest::newRow("down") << "pushButtonMoveSensorDOWN" << 0.0f << 4.0f;
    }

    void moveSensor()
    {
        QFETCH(QString, button);
        QFETCH(float, dx);
        QFETCH(float, dy);
        Rig rig;
        rig.plan->meterPerPixel = 0.25f;
        rig.plan->sensors[0].positionX = 100.0f;
        rig.plan->sensors[0].positionY = 200.0f;
        rig.ui()->doubleSpinBoxSensorMoveValue->setValue(1.0);
        // The button is looked up by object name, so the names in the data rows must match the
        // form; findChild returns null for an unknown one.
        rig.wiz->findChild<QPushButton *>(button)->click();
        QCOMPARE(rig.plan->sensors[0].positionX, 100.0f + dx);
        QCOMPARE(rig.plan->sensors[0].positionY, 200.0f + dy);
    }

    // Values a project may hold (a scale of 1e-39 m a pixel, a reference
    // line whose ends lie 6e38 pixels apart) make a step of the sensor or a
    // typed reference length no number: refused, by name, changing nothing
    // a project would save.
    void stepsThatGiveNoNumberAreRefused()
    {
        Rig rig;
        // Still above 0 as a float, but 1 m / 1e-39 is 1e39 pixels, beyond the largest float of
        // about 3.4e38, so the step becomes infinite.
        rig.plan->meterPerPixel = 1e-39f;
        rig.plan->sensors[0].positionX = 100.0f;
        rig.plan->sensors[0].positionY = 200.0f;
        rig.ui()->doubleSpinBoxSensorMoveValue->setValue(1.0);
        rig.ui()->pushButtonMoveSensorRIGHT->click();
        QCOMPARE(rig.plan->sensors[0].positionX, 100.0f);
        QCOMPARE(rig.plan->sensors[0].positionY, 200.0f);
        QCOMPARE(rig.prompts.lastText(), QStringLiteral("Sensor 1 was not moved: at 1e-39 metres per pixel a step "
                                                        "of 1 m leaves the positions a site can hold."));

        // Emptied so that the count of one further down covers the reference length alone.
        rig.prompts.clear();
        rig.plan->meterPerPixel = 0.25f;
        rig.plan->referenceLength = 12.5f;
        // Each end fits a float but their distance of 6e38 does not. Taken as infinite, it would
        // turn 20 m into a scale of 0.
        const float line[4] = {-3e38f, 0.0f, 3e38f, 0.0f};
        std::copy(line, line + 4, rig.plan->referenceLine);
        // Brings the field to 12.5 before the edit, the value it must return to once 20 is
        // refused.
        rig.wiz->showReferenceLength();
        rig.ui()->doubleSpinBoxReferenceLength->setValue(20.0);
        QCOMPARE(rig.plan->meterPerPixel, 0.25f);
        QCOMPARE(rig.plan->referenceLength, 12.5f);
        QCOMPARE(rig.ui()->doubleSpinBoxReferenceLength->value(), 12.5);
        QCOMPARE(rig.prompts.records.size(), 1);
        QCOMPARE(rig.prompts.lastText(),
                 QStringLiteral("A reference length of 20.00 m gives no usable scale for the reference line drawn; "
                                "the length and the scale were kept. Draw the reference line on the picture again."));
    }

    void addAndRemoveSecondSensor()
    {
        Rig rig;
        // The record is zeroed first, so the position, channel and present flag checked below can
        // only come from the Add button.
        std::memset(&rig.plan->sensors[1], 0, sizeof(sw_sensor_t));
        rig.ui()->tabWidget->setCurrentIndex(4);
        rig.ui()->pushButtonAddSensor->click();
        // Two sensors are the limit: the second click changes neither the list nor the count.
        rig.ui()->pushButtonAddSensor->click();
        QCOMPARE(rig.ui()->comboBoxSensor->count(), 2);
        QCOMPARE(int(rig.plan->nrOfSensors), 2);
        QCOMPARE(rig.plan->sensors[1].positionX, 500.0f);
        QCOMPARE(int(rig.plan->sensors[1].frequencyChannel), 2);
        QCOMPARE(int(rig.plan->sensors[1].present), 1);
        // The page shows the new record, not what it held before.
        QCOMPARE(rig.ui()->comboBoxFrequencyChannel->currentIndex(), 1);
        rig.ui()->comboBoxSensor->setCurrentIndex(0);
        // With the first sensor selected the button removes nothing; the second has to be selected
        // to be removed.
        rig.ui()->pushButtonRemoveSensor->click();
        QCOMPARE(rig.ui()->comboBoxSensor->count(), 2);
        rig.ui()->comboBoxSensor->setCurrentIndex(1);
        rig.ui()->pushButtonRemoveSensor->click();
        QCOMPARE(rig.ui()->comboBoxSensor->count(), 1);
        QCOMPARE(int(rig.plan->nrOfSensors), 1);
        // Removal also resets the record, so no position or present flag of the old sensor stays
        // in the plan.
        QCOMPARE(rig.plan->sensors[1].positionX, SW_UNSET);
        QCOMPARE(int(rig.plan->sensors[1].present), 0);
    }
};

QTEST_MAIN(tst_wizardsensor)
#include "tst_wizardsensor.moc"
