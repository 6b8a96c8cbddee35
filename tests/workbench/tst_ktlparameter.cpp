// The tracker parameter editor against the tracker: every widget can show
// the tracker's value of its parameter (defaults of the product and the
// internal ones), the widget's extremes are either taken by the tracker or
// refused with the box and read back; the window's state before and after
// the first refresh; distances shown exactly; default parameters and the
// product code; the order of a track reset; removing a track by id; flags.

#include <QMutex>
#include <QtTest>

#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include "ktl_parameter.h"
#include "ktl_parametertable.h"
#include "prompts.h"
#include "tt_parameters.h"
#include "tt_tracker.h"
#include "wbtesthelpers.h"

namespace {

double trackerValue(tt_tracker &t, const ktl_parameterWidget &p, int *status)
{
    if (p.type == ktl_valueType::F32) {
        float v = 0;
        *status = t.getParameterF32(p.id, &v);
        return v;
    }
    if (p.type == ktl_valueType::UI16) {
        uint16_t v = 0;
        *status = t.getParameterUI16(p.id, &v);
        return v;
    }
    int16_t v = 0;
    *status = t.getParameterSI16(p.id, &v);
    return v;
}

double widgetValue(QWidget *w)
{
    if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
        return d->value();
    if (auto *s = qobject_cast<QSpinBox *>(w))
        return s->value();
    if (auto *c = qobject_cast<QCheckBox *>(w))
        return c->isChecked() ? 1 : 0;
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->isChecked() ? 1 : 0;
    return -1;
}

} // namespace

class TestKtlParameter : public QObject
{
    Q_OBJECT

    QTemporaryDir settingsDir;
    ScriptedPrompts prompts;
    std::unique_ptr<tt_tracker> tracker;
    QMutex trackerLock;
    std::unique_ptr<ktl_parameter> editor;

    void finish(QWidget *w)
    {
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            emit spin->editingFinished();
    }

private slots:
    void initTestCase()
    {
        wbtest::isolateSettings(settingsDir);
        Prompts::install(&prompts);
    }
    void cleanupTestCase() { Prompts::install(nullptr); }
    void init()
    {
        prompts.clear();
        tracker.reset(new tt_tracker);
        QCOMPARE(tracker->init(0.05f), 0);
        editor.reset(new ktl_parameter(tracker.get(), &trackerLock));
    }
    void cleanup()
    {
        editor.reset();
        tracker.reset();
    }

    void stateBeforeAndAfterTheFirstRefresh()
    {
        QCOMPARE(editor->windowTitle(), QString("Tracker Parameter"));
        QCOMPARE(editor->findChild<QLabel *>("label_ProductCode")->text(), QString("Qarn-7320"));
        QCOMPARE(editor->findChild<QLabel *>("label_TrackerVersion")->text(), QString("---"));
        QVERIFY(editor->findChild<QGroupBox *>("groupBox_RainFilter")->isHidden());
        int count = 0;
        const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
        QCOMPARE(count, 65);
        for (int i = 0; i < count; ++i) {
            QWidget *w = editor->parameterWidget(table[i].objectName);
            QVERIFY2(w, table[i].objectName);
            const bool group = qobject_cast<QGroupBox *>(w) != nullptr;
            const bool removeTrack = QLatin1String(table[i].objectName) == QLatin1String("spinBox_removeTrack");
            QVERIFY2(w->isEnabledTo(editor.get()) == (group || removeTrack), table[i].objectName);
        }
        QCOMPARE(editor->refreshParameters(), 0);
        QCOMPARE(editor->findChild<QLabel *>("label_TrackerVersion")->text(), QString("v3.037"));
        QCOMPARE(editor->findChild<QLabel *>("label_TrackerReleaseDate")->text(), QString("20.09.2024"));
        QCOMPARE(editor->findChild<QLabel *>("label_TrackerCompileDate")->text().size(), 11);
        for (int i = 0; i < count; ++i)
            if (table[i].type != ktl_valueType::None)
                QVERIFY2(editor->parameterWidget(table[i].objectName)->isEnabledTo(editor.get()), table[i].objectName);
        QCOMPARE(qobject_cast<QSpinBox *>(editor->parameterWidget("spinBox_removeTrack"))->value(), 0);
        QVERIFY(!editor->parameterWidget("doubleSpinBox_rainFilterThreshold")->isEnabledTo(editor.get()));
        QCOMPARE(prompts.records.size(), 0);
    }

    // The form as built, against the form's own description written out
    // here (range, decimals, step, suffix and the value before the first
    // refresh; check boxes and groups by their initial state), so a wrong
    // entry of the table that builds the form shows. Two bounds are wider
    // than first drawn up: the remove-track box reaches 99999, the highest
    // object id, and the maximum absolute velocity 999 (below).
    void formAsDescribed_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<double>("step");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("formValue");
        auto row = [](const char *name, double minimum, double maximum, int decimals, double step,
                      const char *suffix, double formValue) {
            QTest::newRow(name) << QString(name) << minimum << maximum << decimals << step
                                << QString::fromUtf8(suffix) << formValue;
        };
        row("doubleSpinBox_CycleTime", 0.00, 1.00, 2, 0.01, " s", 0.00);
        row("doubleSpinBox_InstallationHeight", 0.00, 99.00, 2, 1, " m", 0.00);
        row("checkBox_AngleCorrection", -1, -1, 0, 0, "", 0);
        row("doubleSpinBox_InstallationPitchAngle", 0.0, 90.0, 1, 1, " °", 0.0);
        row("checkBox_ConstantAcceleration", -1, -1, 0, 0, "", 0);
        row("spinBox_removeTrack", 0, 99999, 0, 1, "", 1);
        row("doubleSpinBox_limitAngleMin", -90.00, 0.00, 2, 1, " °", 0.00);
        row("doubleSpinBox_limitAngleMax", 0.00, 90.00, 2, 1, " °", 0.00);
        row("doubleSpinBox_limitRangeMin", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_limitRangeMax", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_limitVelocityMin", 0.00, 99.00, 2, 1, " m/s", 0.00);
        // Up to 999 (not 99): the tracker takes 0..999 here and its own
        // default is 100, which a box ending at 99 would cut and send back.
        row("doubleSpinBox_limitVelocityMax", 0.00, 999.00, 2, 1, " m/s", 0.00);
        row("groupBox_WindFilter", -1, -1, 0, 0, "", 1);
        row("doubleSpinBox_windFilterDistance", 0.00, 99.00, 2, 1, " m", 0.00);
        row("groupBox_RainFilter", -1, -1, 0, 0, "", 0);
        row("doubleSpinBox_rainFilterThreshold", 0.00, 99.99, 2, 1, " dB", 0.00);
        row("doubleSpinBox_gatesDistanceMin", 0.00, 99.00, 2, 0.5, " m", 0.00);
        row("doubleSpinBox_gatesDistanceMinDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_gatesDistanceMax", 0.00, 99.00, 2, 0.5, " m", 0.00);
        row("doubleSpinBox_gatesDistanceMaxDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_gatesVelocityRadialMin", 0.00, 99.00, 2, 0.5, " m/s", 0.00);
        row("doubleSpinBox_gatesVelocityRadialMinDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_gatesVelocityRadialMax", 0.00, 99.00, 2, 0.5, " m/s", 0.00);
        row("doubleSpinBox_gatesVelocityRadialMaxDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_MinNumberTargets", 1, 99, 0, 1, "", 1);
        row("doubleSpinBox_clusteringEpsilonDistanceMinDbScan", 0.00, 99.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_clusteringEpsilonDistanceMinDistDbScan", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_clusteringEpsilonDistanceMaxDbScan", 0.00, 99.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_clusteringEpsilonDistanceMaxDistDbScan", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_clusteringEpsilonVelocityMinDbScan", 0.00, 99.00, 2, 1, " m/s", 0.00);
        row("doubleSpinBox_clusteringEpsilonVelocityMinDistDbScan", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_clusteringEpsilonVelocityMaxDbScan", 0.00, 99.00, 2, 1, " m/s", 0.00);
        row("doubleSpinBox_clusteringEpsilonVelocityMaxDistDbScan", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_initializationCount", 4, 99, 0, 1, "", 4);
        row("groupBox_NMinitialization", -1, -1, 0, 0, "", 1);
        row("spinBox_ReleaseNMin", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_ReleaseNMinDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_ReleaseNMax", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_ReleaseNMaxDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_ReleaseMMin", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_ReleaseMMinDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_ReleaseMMax", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_ReleaseMMaxDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_predictionCount", 0, 99, 0, 1, "", 0);
        row("spinBox_predictionCountDecrement", 0, 99, 0, 1, "", 1);
        row("groupBox_NMtermination", -1, -1, 0, 0, "", 1);
        row("spinBox_TerminationNMin", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_TerminationNMinDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_TerminationNMax", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_TerminationNMaxDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_TerminationMMin", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_TerminationMMinDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("spinBox_TerminationMMax", 0, 50, 0, 1, "", 0);
        row("doubleSpinBox_TerminationMMaxDist", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_PlausibilisationMaxDistance", 0.00, 99.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_PlausibilisationMaxDirection", 0.00, 180.00, 2, 1, " °", 0.00);
        row("doubleSpinBox_PlausibilisationMaxVelocity", 0.00, 99.00, 2, 0.2, " m/s", 0.00);
        row("spinBox_PlausibilisationMaxAssignments", 0, 9999, 0, 1, "", 0);
        row("doubleSpinBox_PlausibilisationRadialVelocityDiff", 0.0, 99.0, 1, 0.2, " m/s", 0.0);
        row("spinBox_StopAndGoMinAgeCounter", 0, 999, 0, 1, "", 0);
        row("spinBox_StopAndGoMaxStaticFrames", 0, 65535, 0, 1, "", 0);
        row("doubleSpinBox_StopAndGoWindowSize", 0.00, 99.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_StopAndGoMinDistanceCovered", 0.00, 999.00, 2, 1, " m", 0.00);
        row("doubleSpinBox_StopAndGoMinActivationSpeed", 0.00, 99.00, 2, 1, " m/s", 0.00);
        row("doubleSpinBox_StopAndGoExclusionRange", 0.00, 999.00, 2, 1, " m", 0.00);
    }
    void formAsDescribed()
    {
        QFETCH(QString, name);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(int, decimals);
        QFETCH(double, step);
        QFETCH(QString, suffix);
        QFETCH(double, formValue);
        QWidget *w = editor->parameterWidget(name);
        QVERIFY(w);
        if (auto *d = qobject_cast<QDoubleSpinBox *>(w)) {
            QCOMPARE(d->minimum(), minimum);
            QCOMPARE(d->maximum(), maximum);
            QCOMPARE(d->decimals(), decimals);
            QCOMPARE(d->singleStep(), step);
            QCOMPARE(d->suffix(), suffix);
            QCOMPARE(d->value(), formValue);
        } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
            QCOMPARE(decimals, 0);
            QCOMPARE(double(s->minimum()), minimum);
            QCOMPARE(double(s->maximum()), maximum);
            QCOMPARE(double(s->singleStep()), step);
            QCOMPARE(s->suffix(), suffix);
            QCOMPARE(double(s->value()), formValue);
        } else if (auto *c = qobject_cast<QCheckBox *>(w)) {
            QCOMPARE(minimum, -1.0);
            QCOMPARE(c->isChecked(), formValue != 0);
        } else if (auto *g = qobject_cast<QGroupBox *>(w)) {
            QCOMPARE(minimum, -1.0);
            QVERIFY(g->isCheckable());
            QCOMPARE(g->isChecked(), formValue != 0);
        } else {
            QFAIL("unexpected widget kind");
        }
    }

    // Each widget shows what the tracker holds, for the internal defaults
    // and the product's: a widget too narrow for its parameter would send a
    // different value back on the next finished edit.
    void widgetsHoldTheTrackersValues_data()
    {
        QTest::addColumn<bool>("productDefaults");
        QTest::newRow("internal defaults") << false;
        QTest::newRow("product defaults") << true;
    }
    void widgetsHoldTheTrackersValues()
    {
        QFETCH(bool, productDefaults);
        if (productDefaults)
            QCOMPARE(tracker->setDefaultParameters(7320, 0), 0);
        QCOMPARE(editor->refreshParameters(), 0);
        int count = 0;
        const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
        for (int i = 0; i < count; ++i) {
            const ktl_parameterWidget &p = table[i];
            if (p.type == ktl_valueType::None || p.type == ktl_valueType::UI32)
                continue;
            int status = 0;
            const double v = trackerValue(*tracker, p, &status);
            QCOMPARE(status, 0);
            const double step = p.kind == ktl_widgetKind::DoubleSpin ? std::pow(10.0, -p.decimals) / 2 + 1e-6 : 0.0;
            QVERIFY2(std::fabs(widgetValue(editor->parameterWidget(p.objectName)) - v) <= step,
                     qPrintable(QString("%1 shows %2, tracker holds %3").arg(p.objectName)
                                    .arg(widgetValue(editor->parameterWidget(p.objectName))).arg(v)));
        }
    }

    // The extremes of every spin box: the tracker takes the value, or the
    // editor says so and shows what the tracker holds.
    void extremesTakenOrRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("atMaximum");
        int count = 0;
        const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
        for (int i = 0; i < count; ++i) {
            const ktl_parameterWidget &p = table[i];
            if (p.type == ktl_valueType::None || p.type == ktl_valueType::UI32 || p.kind == ktl_widgetKind::Check
                || p.kind == ktl_widgetKind::Group)
                continue;
            QTest::newRow(qPrintable(QString(p.objectName) + " max")) << QString(p.objectName) << true;
            QTest::newRow(qPrintable(QString(p.objectName) + " min")) << QString(p.objectName) << false;
        }
    }
    void extremesTakenOrRefused()
    {
        QFETCH(QString, name);
        QFETCH(bool, atMaximum);
        QCOMPARE(tracker->setDefaultParameters(7320, 0), 0);
        QCOMPARE(editor->refreshParameters(), 0);
        QWidget *w = editor->parameterWidget(name);
        const ktl_parameterWidget *p = nullptr;
        int count = 0;
        const ktl_parameterWidget *table = ktl_parameterWidgets(&count);
        for (int i = 0; i < count; ++i)
            if (name == QLatin1String(table[i].objectName))
                p = &table[i];
        QVERIFY(p);
        if (auto *d = qobject_cast<QDoubleSpinBox *>(w))
            d->setValue(atMaximum ? d->maximum() : d->minimum());
        else if (auto *s = qobject_cast<QSpinBox *>(w))
            s->setValue(atMaximum ? s->maximum() : s->minimum());
        const double sent = widgetValue(w);
        finish(w);
        int status = 0;
        const double held = trackerValue(*tracker, *p, &status);
        if (prompts.count(Prompts::Kind::Warning) == 0) {
            QVERIFY2(std::fabs(held - sent) < 1e-3, qPrintable(QString("%1 sent %2 holds %3").arg(name).arg(sent).arg(held)));
        } else {
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
            QCOMPARE(prompts.lastTitle(), QString("Library Set Function"));
            QCOMPARE(prompts.lastText(), QString("Can not set value for ") + QLatin1String(p->parameterName));
            QVERIFY2(std::fabs(widgetValue(w) - held) < 0.01, qPrintable(name));
        }
    }

    void distancesShownExactly()
    {
        QCOMPARE(tracker->setDefaultParameters(7320, 0), 0);
        QCOMPARE(tracker->setParameterF32(TT_PARAMETER_F32_RELEASE_N_MIN_DIST, 12.7f), 0);
        QCOMPARE(editor->refreshParameters(), 0);
        QWidget *w = editor->parameterWidget("doubleSpinBox_ReleaseNMinDist");
        QCOMPARE(qobject_cast<QDoubleSpinBox *>(w)->value(), 12.7);
        finish(w);  // leaving the box unchanged sends it again
        float v = 0;
        tracker->getParameterF32(TT_PARAMETER_F32_RELEASE_N_MIN_DIST, &v);
        QCOMPARE(v, 12.7f);
    }

    // A box shows the tracker's float rounded to its decimals; leaving it
    // unchanged must not write the rounded value back, while a value typed
    // over it (even one equal to an earlier rounding) is what is sent.
    void unchangedBoxSendsTheExactValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<uint>("id");
        QTest::addColumn<float>("held");
        QTest::addColumn<double>("shown");
        QTest::newRow("window size, 2 decimals") << "doubleSpinBox_StopAndGoWindowSize"
                                                 << uint(TT_PARAMETER_F32_STOP_AND_GO_WINDOW_SIZE) << 12.345f << 12.35;
        QTest::newRow("pitch angle, 1 decimal") << "doubleSpinBox_InstallationPitchAngle"
                                                << uint(TT_PARAMETER_F32_INSTALLATION_PITCH_ANGLE) << 7.26f << 7.3;
        QTest::newRow("N/M distance") << "doubleSpinBox_TerminationNMaxDist"
                                      << uint(TT_PARAMETER_F32_TERMINATION_N_MAX_DIST) << 123.456f << 123.46;
    }
    void unchangedBoxSendsTheExactValue()
    {
        QFETCH(QString, name);
        QFETCH(uint, id);
        QFETCH(float, held);
        QFETCH(double, shown);
        QCOMPARE(tracker->setDefaultParameters(7320, 0), 0);
        QCOMPARE(tracker->setParameterF32(id, held), 0);
        QCOMPARE(editor->refreshParameters(), 0);
        auto *box = qobject_cast<QDoubleSpinBox *>(editor->parameterWidget(name));
        QCOMPARE(box->value(), shown);
        float v = 0;
        finish(box);
        QCOMPARE(tracker->getParameterF32(id, &v), 0);
        QCOMPARE(v, held);
        finish(box);  // and again: the read-back keeps it exact
        QCOMPARE(tracker->getParameterF32(id, &v), 0);
        QCOMPARE(v, held);

        // Another value, then the rounded one typed in: both are sent as typed.
        box->setValue(shown - 1.0);
        finish(box);
        QCOMPARE(tracker->getParameterF32(id, &v), 0);
        QCOMPARE(v, float(shown - 1.0));
        box->setValue(shown);
        finish(box);
        QCOMPARE(tracker->getParameterF32(id, &v), 0);
        QCOMPARE(v, float(shown));
        QCOMPARE(prompts.records.size(), 0);
    }

    void refusedValueIsReadBack()
    {
        QCOMPARE(editor->refreshParameters(), 0);
        auto *cycle = qobject_cast<QDoubleSpinBox *>(editor->parameterWidget("doubleSpinBox_CycleTime"));
        cycle->setValue(0.5);
        finish(cycle);
        float v = 0;
        tracker->getParameterF32(TT_PARAMETER_F32_CYCLE_TIME, &v);
        QCOMPARE(v, 0.5f);
        cycle->setValue(0.0);  // below what the tracker takes
        finish(cycle);
        QCOMPARE(prompts.lastText(), QString("Can not set value for TT_PARAMETER_F32_CYCLE_TIME"));
        QCOMPARE(cycle->value(), 0.5);
    }

    void defaultsAndProductCode()
    {
        QCOMPARE(editor->refreshParameters(), 0);
        editor->findChild<QCommandLinkButton *>("commandLinkButton_SetDefaultParameter")->click();
        QCOMPARE(prompts.records.size(), 0);
        auto *range = qobject_cast<QDoubleSpinBox *>(editor->parameterWidget("doubleSpinBox_limitRangeMax"));
        QCOMPARE(range->value(), 250.0);  // the product's list, not the internal 500
        QCOMPARE(qobject_cast<QDoubleSpinBox *>(editor->parameterWidget("doubleSpinBox_CycleTime"))->value(), 0.05);

        // A refused product changes nothing: neither the tracker (no reset
        // to the internal defaults, cycle time kept) nor the window.
        QCOMPARE(tracker->setParameterF32(TT_PARAMETER_F32_CYCLE_TIME, 0.1f), 0);
        editor->slotSetProductCode("qarn-7320");
        QCOMPARE(prompts.records.size(), 1);
        QCOMPARE(prompts.lastTitle(), QString("Tracking Parameter"));
        QCOMPARE(prompts.lastText(), QString("Invalid Product Code"));
        QCOMPARE(editor->productText(), QString("Qarn-7320"));
        QCOMPARE(editor->findChild<QLabel *>("label_ProductCode")->text(), QString("Qarn-7320"));
        float v = 0;
        tracker->getParameterF32(TT_PARAMETER_F32_TARGET_LIMIT_RANGE_MAX, &v);
        QCOMPARE(v, 250.0f);
        tracker->getParameterF32(TT_PARAMETER_F32_CYCLE_TIME, &v);
        QCOMPARE(v, 0.1f);
        QCOMPARE(range->value(), 250.0);
        QCOMPARE(qobject_cast<QDoubleSpinBox *>(editor->parameterWidget("doubleSpinBox_CycleTime"))->value(), 0.05);
    }

    // Both plots are told after the tracker's tracks are gone: a plot that
    // cleared its graphs before the reset could draw the old tracks again.
    void resetOrder()
    {
        tt_context_t *ctx = wbtest::contextOf(tracker.get());
        wbtest::fillContext(ctx, 0, 3);
        QStringList order;
        auto tracksLeft = [ctx] {
            int n = 0;
            for (int i = 0; i < 3; ++i)
                n += ctx->tracks[i].state != TT_TRACK_FREE ? 1 : 0;
            return QString::number(n);
        };
        connect(editor.get(), &ktl_parameter::signalRemoveAllTracksFromPlot, this,
                [&] { order << "plot " + tracksLeft(); });
        connect(editor.get(), &ktl_parameter::signalRemoveAllTracksFromHistoryPlot, this,
                [&] { order << "history " + tracksLeft(); });
        editor->findChild<QCommandLinkButton *>("commandLinkButton_ResetTracks")->click();
        QCOMPARE(order, QStringList({"plot 0", "history 0"}));
        QCOMPARE(prompts.records.size(), 0);

        // Without a context the reset fails; the history signal still comes.
        tt_tracker bare;
        QMutex bareLock;
        ktl_parameter other(&bare, &bareLock);
        order.clear();
        connect(&other, &ktl_parameter::signalRemoveAllTracksFromPlot, this, [&] { order << "plot"; });
        connect(&other, &ktl_parameter::signalRemoveAllTracksFromHistoryPlot, this, [&] { order << "history"; });
        other.slotResetAllTracks();
        QCOMPARE(order, QStringList({"plot", "history"}));
        QCOMPARE(prompts.lastText(), QString("Can not reset tracks"));
    }

    void removeTrackById()
    {
        QCOMPARE(editor->refreshParameters(), 0);
        auto *box = qobject_cast<QSpinBox *>(editor->parameterWidget("spinBox_removeTrack"));
        QCOMPARE(box->maximum(), 99999);  // object ids run to 99999
        box->setValue(4711);
        editor->findChild<QPushButton *>("pushButton_removeTrack")->click();
        QCOMPARE(prompts.lastText(), QString("Can not set value for TT_PARAMETER_UI32_TRACK_HIDE_OBJECT_ID"));
        QCOMPARE(box->value(), 4711);
    }

    void flagsGoToTheTracker()
    {
        QCOMPARE(tracker->setDefaultParameters(7320, 0), 0);
        QCOMPARE(editor->refreshParameters(), 0);
        auto *nm = editor->findChild<QGroupBox *>("groupBox_NMtermination");
        nm->setChecked(false);
        emit nm->clicked(false);
        uint16_t v = 1;
        tracker->getParameterUI16(TT_PARAMETER_UI16_NM_TERMINATION_ACTIVE, &v);
        QCOMPARE(int(v), 0);
        auto *acc = qobject_cast<QCheckBox *>(editor->parameterWidget("checkBox_ConstantAcceleration"));
        acc->click();
        tracker->getParameterUI16(TT_PARAMETER_UI16_CONSTANT_ACCELERATION_ACTIVE, &v);
        QCOMPARE(int(v), acc->isChecked() ? 1 : 0);
        QCOMPARE(prompts.records.size(), 0);
    }
};

QTEST_MAIN(TestKtlParameter)
#include "tst_ktlparameter.moc"
