// Both readers against hand-written fixtures: what each key stores, which
// keys are skipped, what the wizard is told and in which order; and files
// that are corrupt, truncated, foreign or empty, which leave the plan as it
// was and say why.

#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "projectfile.h"
#include "projectreader.h"
#include "projecttestutil.h"

using namespace projecttest;

class tst_projectreaders : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    void format11Fixture()
    {
        auto plan = makePlan();
        plan->distanceUnit = 2;     // feet: the wizard is shown 32.81 for 10 m
        plan->sensors[0].azimuthAngle = 7.0f;
        plan->sensors[1].positionY = 123.0f;
        plan->labels[3].enable = 1; // cleared by a 1.1 load
        HookLog log;
        log.selected = 0;
        QString err;
        QCOMPARE(projectFileVersion(dataFile("site-v11.kprj")), 11);
        QVERIFY2(readProjectFile(dataFile("site-v11.kprj"), *plan, log.hooks(), &err), qPrintable(err));
        QVERIFY(err.isEmpty());

        QCOMPARE(plan->zoom, 2.5f);                 // a key on the root element
        QCOMPARE(plan->backgroundPosX, -10.5f);
        QCOMPARE(plan->backgroundScale, 150.0f);    // 150.7 is cut to a whole percentage
        QVERIFY(log.calls.contains("scale 150"));
        QCOMPARE(plan->meterPerPixel, 0.037f);
        QCOMPARE(plan->referenceLength, 10.0f);
        QVERIFY(log.calls.contains("referenceLength 32.81"));
        QCOMPARE(plan->referenceLine[2], 271.0f);
        QCOMPARE(int(plan->nrOfSensors), 2);        // 3 is refused
        QCOMPARE(int(plan->sensors[1].present), 1);

        const sw_sensor_t &s0 = plan->sensors[0];
        QCOMPARE(s0.positionX, 100.0f);
        QCOMPARE(s0.azimuthAngle, 7.0f);            // "abc" leaves it
        QCOMPARE(s0.elevationAngle, -8.5f);
        QCOMPARE(int(s0.maxStopTime), 900);
        QCOMPARE(int(s0.frequencyChannel), 2);      // 258: low 8 bits
        QCOMPARE(plan->sensors[1].positionX, 300.0f);
        QCOMPARE(plan->sensors[1].positionY, 123.0f);   // not in the file: kept

        const sw_eventzones_t &z = s0.eventZones[3];
        QCOMPARE(int(z.enable), 1);
        QCOMPARE(int(z.zoneNameLength), 20);        // cut at the field
        QCOMPARE(QByteArray(z.zoneName, 20), QByteArray("North & \"left\" turn "));
        QCOMPARE(int(z.nrOfZonePoints), 20);        // 99 kept within the slots
        QCOMPARE(int(z.zoneType), 1);
        QCOMPARE(int(z.phaseNumber), 1);            // 257: low 8 bits
        QCOMPARE(int(z.eventMessageDelay), 20);     // 300: the wizard's 20 s at most
        QCOMPARE(int(z.outputNumber), 4);
        QCOMPARE(z.etaPointY, 44.5f);
        QCOMPARE(z.zonePoints[0].x, 10.0f);
        QCOMPARE(z.zonePoints[19].y, 19.0f);
        // Condition 2: "_Enable" 1 after its limits resets them; condition 4
        // with 2 is on and keeps them.
        QCOMPARE(int(z.conditions[2].enable), 1);
        QCOMPARE(z.conditions[2].etaMax, 999.0f);
        QCOMPARE(int(z.conditions[2].nrCarsMax), 255);
        QCOMPARE(int(z.conditions[2].eventMessageDelay), 2);
        QCOMPARE(int(z.conditions[4].enable), 1);
        QCOMPARE(z.conditions[4].etaMax, 5.0f);
        // Condition keys touch only the condition; bad indices touch nothing.
        int used = 0;
        for (const sw_eventzones_t &e : s0.eventZones)
            used += e.enable;
        QCOMPARE(used, 1);
        QCOMPARE(int(plan->sensors[1].eventZones[5].enable), 1);
        QCOMPARE(int(s0.ignoreZones[2].enable), 1);
        QCOMPARE(int(s0.ignoreZones[2].ignoreEverything), 1);
        QCOMPARE(s0.ignoreZones[2].zonePoints[9].x, 9.5f);
        QCOMPARE(int(plan->hideClass), 1);
        QCOMPARE(int(plan->showRadar), 0);
        QCOMPARE(int(plan->lineals[57].enable), 1);
        QCOMPARE(plan->lineals[57].point1Y, 33.0f);
        QCOMPARE(plan->lineals[4].point0X, 0.0f);
        QCOMPARE(int(plan->labels[3].enable), 0);
        QCOMPARE(int(plan->labels[7].enable), 1);
        QCOMPARE(QByteArray(plan->labels[7].text, plan->labels[7].textLength), QByteArray("Gate"));
        QCOMPARE(plan->labels[7].textcolorRed, 200);
        QCOMPARE(plan->labels[7].positionY, 70.25f);

        // The wizard: rotation, scale and reference length first, then the
        // lists of the sensor it shows, by index, and the guard held
        // throughout and given back.
        const QStringList expected = {
            "rotation 15", "scale 150", "referenceLength 32.81", "sensorCount 2",
            "checkBox PlotPreferences_HideClass 1", "clearEventZones",
            "addEventZone 1 EventZone 4 3", "eventZoneSettings 3 North & \"left\" turn ",
            "clearIgnoreZones", "addIgnoreZone 1 IgnoreZone 3 2", "ignoreZoneSettings 2",
            "clearLineals", "addLineal Lineal 58", "clearTextLabels",
            "addTextLabel 1 Textlabel 8 7", "textLabelSettings 7"};
        QCOMPARE(log.calls, expected);
        for (const QString &g : log.guardTrace)
            QVERIFY2(g.endsWith(" 1"), qPrintable(g));
        QCOMPARE(log.guard, 0);
    }

    void listsFollowTheSelectedSensor()
    {
        auto plan = makePlan();
        HookLog log;
        log.selected = 1;
        QString err;
        QVERIFY(readProjectFile(dataFile("site-v11.kprj"), *plan, log.hooks(), &err));
        QVERIFY(log.calls.contains("addEventZone 1 EventZone 6 5"));
        QVERIFY(!log.calls.contains("addEventZone 1 EventZone 4 3"));
    }

    void format10Fixture()
    {
        auto plan = makePlan();
        plan->sensors[0].azimuthAngle = 7.0f;
        plan->sensors[0].maxStopTime = 444;
        plan->labels[3].enable = 1;         // 1.0 has no labels: kept
        plan->lineals[2].enable = 1;        // kept and listed
        plan->sensors[1].eventZones[0].enable = 1;  // cleared
        HookLog log;
        QString err;
        QCOMPARE(projectFileVersion(dataFile("site-v10.kprj")), 10);
        QVERIFY2(readProjectFile(dataFile("site-v10.kprj"), *plan, log.hooks(), &err), qPrintable(err));

        QCOMPARE(plan->backgroundPosX, 5.0f);
        QCOMPARE(plan->backgroundScale, 99.0f);
        QVERIFY(log.calls.contains("scale 99"));
        QCOMPARE(plan->meterPerPixel, 0.1f);
        const sw_sensor_t &s0 = plan->sensors[0];
        QCOMPARE(s0.positionX, 120.0f);
        QCOMPARE(s0.azimuthAngle, 7.0f);
        QCOMPARE(s0.installationHeight, 5.5f);
        QCOMPARE(int(s0.frequencyChannel), 2);
        QCOMPARE(int(s0.highwayMode), 1);
        QCOMPARE(int(s0.maxStopTime), 444);
        QCOMPARE(int(plan->showObjectID), 1);
        const sw_eventzones_t &z = s0.eventZones[3];
        QCOMPARE(int(z.enable), 1);
        QCOMPARE(QByteArray(z.zoneName, z.zoneNameLength), QByteArray("Stop line"));
        QCOMPARE(int(z.nrOfZonePoints), 4);
        QCOMPARE(int(z.outputNumber), 6);
        QCOMPARE(int(z.eventMessageDelay), 20);
        QCOMPARE(z.zonePoints[2].y, 42.25f);
        QCOMPARE(int(z.etaEnable), 1);
        QCOMPARE(z.etaPointY, 17.5f);
        QCOMPARE(s0.eventZones[2].zonePoints[0].x, 0.0f);
        int used = 0;
        for (const sw_eventzones_t &e : s0.eventZones)
            used += e.enable;
        QCOMPARE(used, 1);                  // EventZone_20 is beyond format 1.0
        QCOMPARE(int(plan->sensors[1].eventZones[0].enable), 0);
        QCOMPARE(int(s0.ignoreZones[1].enable), 1);
        QCOMPARE(QByteArray(s0.ignoreZones[1].zoneName, s0.ignoreZones[1].zoneNameLength), QByteArray("Tree"));
        QCOMPARE(s0.ignoreZones[1].zonePoints[2].x, 8.0f);
        QCOMPARE(plan->lineals[57].point1Y, -3.5f);
        QCOMPARE(int(plan->lineals[2].enable), 1);
        QCOMPARE(int(plan->labels[3].enable), 1);
        QVERIFY(log.calls.contains("addLineal Lineal 3"));
        QVERIFY(log.calls.contains("addLineal Lineal 58"));
        QVERIFY(log.calls.contains("addEventZone 1 EventZone 4 3"));
        QVERIFY(!log.calls.contains("clearTextLabels"));
    }

    // Values beyond what the wizard accepts are kept to its ranges; a zoom,
    // reference length or metres per pixel of zero or below is refused (the
    // plan keeps its own, shown as NaN here); angles of the full circle wrap.
    void outOfRangeValuesAreBounded_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("expected");
        const double kept = qQNaN();
        struct Row { int v; const char *key, *value, *field; double expected; };
        const Row rows[] = {
            {11, "Zoomfaktor", "0", "zoom", kept},
            {11, "Zoomfaktor", "-3", "zoom", kept},
            {11, "Zoomfaktor", "0.0001", "zoom", 0.01},
            {11, "Zoomfaktor", "1e9", "zoom", 100},
            {11, "BackgroundImageScale", "150.7", "scale", 150},
            {11, "BackgroundImageScale", "-0.5", "scale", 1},
            {11, "BackgroundImageScale", "1e12", "scale", 500},
            {11, "BackgroundImageRotation", "540", "rotation", 180},
            {11, "BackgroundImageRotation", "-190", "rotation", 170},
            {11, "Background_PosX", "1e30", "backgroundPosX", 1e6},
            {11, "ReferenceLength", "0", "referenceLength", kept},
            {11, "ReferenceLength", "1e7", "referenceLength", 9999.99},
            {11, "MeterPerPixel", "-1", "meterPerPixel", kept},
            {11, "MeterPerPixel", "1e9", "meterPerPixel", 1e4},
            {11, "MeterReference1_Y", "-1e12", "referenceLine3", -1e6},
            {11, "Radarsensor_0_InstallationHeight", "0", "installationHeight", 1},
            {11, "Radarsensor_0_InstallationHeight", "100", "installationHeight", 35},
            {11, "Radarsensor_1_ElevationAngle", "-300", "elevationAngle1", -90},
            {11, "Radarsensor_0_AzimuthAngle", "350", "azimuthAngle", -10},
            {11, "Radarsensor_0_Gps_lat", "95", "gpsLat", 90},
            {11, "Radarsensor_0_Gps_lng", "-200", "gpsLng", -180},
            {11, "Radarsensor_0_FrequencyChannel", "0", "frequencyChannel", 1},
            {11, "Radarsensor_0_FrequencyChannel", "7", "frequencyChannel", 4},
            {11, "Radarsensor_0_FrequencyChannel", "258", "frequencyChannel", 2},
            {11, "Radarsensor_0_MaxStopTime", "0", "maxStopTime", 1},
            {11, "Radarsensor_0_MaxStopTime", "50000", "maxStopTime", 40000},
            {11, "Radarsensor_0_HighwayMode", "5", "highwayMode", 1},
            {11, "Radarsensor_0_EventZone_2_ZoneType", "9", "zoneType", 3},
            {11, "Radarsensor_0_EventZone_2_ZoneType", "-1", "zoneType", 0},
            {11, "Radarsensor_0_EventZone_2_EventMessageDelay", "300", "zoneDelay", 20},
            {11, "Radarsensor_0_EventZone_2_EventMessageExtend", "-5", "zoneExtend", 0},
            {11, "Radarsensor_0_EventZone_2_ZonePoint_1_X", "-1e20", "zonePoint1X", -1e6},
            {11, "Radarsensor_0_EventZone_2_EtaPoint_Y", "3e9", "etaPointY", 1e6},
            {11, "Radarsensor_0_IgnoreZone_4_ZonePoint_9_Y", "1e8", "ignorePoint9Y", 1e6},
            {11, "Radarsensor_0_EventZone_2_Condition_1_VelocityMax", "-5", "velocityMax", 0},
            {11, "Radarsensor_0_EventZone_2_Condition_1_VelocityMax", "1e6", "velocityMax", 9999 * 1.60934},
            {11, "Radarsensor_0_EventZone_2_Condition_1_QueuelengthMin", "1e6", "queueMin", 9999},
            {11, "Radarsensor_0_EventZone_2_Condition_1_EtaMax", "5000", "etaMax", 999.99},
            {11, "Radarsensor_0_EventZone_2_Condition_1_ConditionClass", "12", "conditionClass", 7},
            {11, "Radarsensor_0_EventZone_2_Condition_1_Direction", "-1", "direction", 0},
            {11, "Radarsensor_0_EventZone_2_Condition_1_EventMessageExtend", "99.9", "conditionExtend", 20},
            {11, "Textlabel_4_FontSize", "200", "fontSize", 120},
            {11, "Textlabel_4_Textcolor_Red", "999", "red", 255},
            {11, "Textlabel_4_Textcolor_Blue", "-3", "blue", 0},
            {11, "Textlabel_4_RotationAngle", "270", "labelRotation", -90},
            {11, "Textlabel_4_Position_X", "1e7", "labelX", 1e6},
            {11, "Lineals_3_Point_1_Y", "1e9", "linealY", 1e6},
            {10, "Zoomfaktor", "0", "zoom", kept},
            {10, "BackgroundImageScale", "0.5", "scale", 1},
            {10, "Radarsensor_InstallationHeight", "50", "installationHeight", 35},
            {10, "Radarsensor_FrequencyChannel", "9", "frequencyChannel", 4},
            {10, "Radarsensor_Gps_lat", "-1000", "gpsLat", -90},
            {10, "EventZone_2_EventMessageDelay", "300", "zoneDelay", 20},
            {10, "EventZone_2_ZoneType", "4", "zoneType", 3},
            {10, "EventZone_2_ZonePoint_1_X", "1e9", "zonePoint1X", 1e6},
            {10, "IgnoreZone_4_ZonePoint_9_Y", "1e8", "ignorePoint9Y", 1e6},
        };
        for (const Row &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2=%3").arg(r.v).arg(r.key, r.value)))
                << r.v << QString(r.key) << QString(r.value) << QString(r.field) << r.expected;
    }

    void outOfRangeValuesAreBounded()
    {
        QFETCH(int, version);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, field);
        QFETCH(double, expected);
        auto fieldOf = [&field](const swplot &p) -> double {
            const sw_sensor_t &s = p.sensors[0];
            const sw_eventzones_t &z = s.eventZones[2];
            const sw_condition_t &c = z.conditions[1];
            const sw_label_t &l = p.labels[4];
            const QHash<QString, double> v = {
                {"zoom", p.zoom}, {"scale", p.backgroundScale}, {"rotation", p.backgroundRotation},
                {"backgroundPosX", p.backgroundPosX}, {"referenceLength", p.referenceLength},
                {"meterPerPixel", p.meterPerPixel}, {"referenceLine3", p.referenceLine[3]},
                {"installationHeight", s.installationHeight},
                {"elevationAngle1", p.sensors[1].elevationAngle}, {"azimuthAngle", s.azimuthAngle},
                {"gpsLat", s.gpsLat}, {"gpsLng", s.gpsLng}, {"frequencyChannel", s.frequencyChannel},
                {"maxStopTime", s.maxStopTime}, {"highwayMode", s.highwayMode},
                {"zoneType", z.zoneType}, {"zoneDelay", z.eventMessageDelay},
                {"zoneExtend", z.eventMessageExtend}, {"zonePoint1X", z.zonePoints[1].x},
                {"etaPointY", z.etaPointY}, {"ignorePoint9Y", s.ignoreZones[4].zonePoints[9].y},
                {"velocityMax", c.velocityMax}, {"queueMin", c.queuelengthMin},
                {"etaMax", c.etaMax}, {"conditionClass", c.conditionClass},
                {"direction", c.direction}, {"conditionExtend", c.eventMessageExtend},
                {"fontSize", l.fontSize}, {"red", l.textcolorRed}, {"blue", l.textcolorBlue},
                {"labelRotation", l.rotationAngle}, {"labelX", l.positionX},
                {"linealY", p.lineals[3].point1Y}};
            return v.value(field, qQNaN());
        };

        QTemporaryDir dir;
        const QString path = dir.filePath("bounds.kprj");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<?xml version=\"1.0\"?>\n<Config date=\"2024_01_01_00:00:00\"%1>\n"
                               "    <Configuration %2=\"%3\"/>\n</Config>\n")
                    .arg(version == 11 ? QStringLiteral(" Version=\"1.1\"") : QString(), key, value)
                    .toUtf8());
        f.close();
        auto plan = makePlan();
        plan->nrOfSensors = 2;
        const double before = fieldOf(*plan);
        QVERIFY2(!qIsNaN(before), qPrintable(field));
        QString err;
        QVERIFY2(readProjectFile(path, *plan, ProjectWizardHooks(), &err), qPrintable(err));
        const double got = fieldOf(*plan);
        QCOMPARE(float(got), float(qIsNaN(expected) ? before : expected));
    }

    // A file that is not a whole project file leaves every record of the
    // plan as it was, fills nothing in the wizard and says why.
    void badFilesChangeNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        QTest::newRow("corrupt") << "corrupt.kprj" << "is damaged at line 31";
        QTest::newRow("truncated") << "truncated.kprj" << "it is incomplete";
        QTest::newRow("foreign") << "foreign.kprj" << "not a project file (its root element is \"Root\"";
        QTest::newRow("empty") << "empty.kprj" << "empty or holds no XML";
        QTest::newRow("binary") << "binary.kprj" << "damaged at line 1";
        QTest::newRow("missing") << "no-such-file.kprj" << "Can not open project file no-such-file.kprj";
    }

    void badFilesChangeNothing()
    {
        QFETCH(QString, file);
        QFETCH(QString, message);
        SiteCase c;
        c.eventZones = c.ignoreZones = c.labels = c.lineals = c.twoSensors = true;
        auto plan = makePlan();
        fillSite(*plan, c);
        auto before = makePlan();
        fillSite(*before, c);
        HookLog log;
        QString err;
        QVERIFY(!readProjectFile(dataFile(file), *plan, log.hooks(), &err));
        QVERIFY2(err.contains(message), qPrintable(err));
        if (file != "no-such-file.kprj")
            QVERIFY2(err.startsWith("Can not read project file " + file + ". "), qPrintable(err));
        const QStringList diff = differences(*before, *plan);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 5).join('\n')));
        QVERIFY(log.calls.isEmpty());
    }

    // A one-sensor file over a two-sensor plan: the second sensor goes, so
    // that nothing of it lingers unsaved and unsent.
    void oneSensorFileOverTwoSensorPlan()
    {
        QTemporaryDir dir;
        auto one = makePlan();
        SiteCase c;
        fillSite(*one, c);
        QString err;
        QVERIFY(writeProjectSite(dir.filePath("one.kprj"), *ProjectSite::fromPlot(*one), 6400, &err));
        auto plan = makePlan();
        c.twoSensors = c.eventZones = true;
        fillSite(*plan, c);
        HookLog log;
        QVERIFY(readProjectFile(dir.filePath("one.kprj"), *plan, log.hooks(), &err));
        QCOMPARE(int(plan->nrOfSensors), 1);
        QCOMPARE(int(plan->sensors[1].present), 0);
        QCOMPARE(int(plan->sensors[1].eventZones[0].enable), 0);
        QVERIFY(log.calls.contains("sensorCount 1"));
    }

    // A background image that is no PNG, or one too large to decode safely,
    // leaves the plan without background; a file without the key keeps it.
    void backgroundImage()
    {
        QTemporaryDir dir;
        auto plan = makePlan();
        *plan->backgroundSource = QPixmap(8, 8);
        auto write = [&](const QByteArray &value) {
            QFile f(dir.filePath("bg.kprj"));
            f.open(QIODevice::WriteOnly);
            f.write("<?xml version=\"1.0\"?>\n<Config date=\"x\" Version=\"1.1\">\n"
                    "<Configuration BackgroundImage=\"" + value + "\"/>\n</Config>");
        };
        QString err;
        write("bm90IGEgcG5n");
        QVERIFY(readProjectFile(dir.filePath("bg.kprj"), *plan, ProjectWizardHooks(), &err));
        QVERIFY(plan->backgroundSource->isNull());

        QImage big(6000, 10, QImage::Format_RGB32);
        big.fill(Qt::white);
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        big.save(&buf, "PNG");
        *plan->backgroundSource = QPixmap(8, 8);
        write(png.toBase64());
        QVERIFY(readProjectFile(dir.filePath("bg.kprj"), *plan, ProjectWizardHooks(), &err));
        QVERIFY(plan->backgroundSource->isNull());

        *plan->backgroundSource = QPixmap(8, 8);
        QVERIFY(readProjectFile(dataFile("site-v11.kprj"), *plan, ProjectWizardHooks(), &err));
        QCOMPARE(plan->backgroundSource->size(), QSize(8, 8));
    }

    // Values no plan can use are refused: a scale that is not a positive
    // number, point counts outside the slots.
    void unusableValues_data()
    {
        QTest::addColumn<QByteArray>("attribute");
        QTest::addColumn<float>("meterPerPixel");
        QTest::addColumn<int>("points");
        QTest::newRow("scale 0") << QByteArray("MeterPerPixel=\"0.00\"") << 0.25f << 0;
        QTest::newRow("scale negative") << QByteArray("MeterPerPixel=\"-1\"") << 0.25f << 0;
        QTest::newRow("scale nan") << QByteArray("MeterPerPixel=\"nan\"") << 0.25f << 0;
        QTest::newRow("scale exponent") << QByteArray("MeterPerPixel=\"2.5e-2\"") << 0.025f << 0;
        QTest::newRow("points negative") << QByteArray("Radarsensor_0_EventZone_1_NrOfZonePoints=\"-5\"") << 0.25f << 0;
        QTest::newRow("points too many") << QByteArray("Radarsensor_0_EventZone_1_NrOfZonePoints=\"21\"") << 0.25f << 20;
    }

    void unusableValues()
    {
        QFETCH(QByteArray, attribute);
        QFETCH(float, meterPerPixel);
        QFETCH(int, points);
        QTemporaryDir dir;
        QFile f(dir.filePath("v.kprj"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<?xml version=\"1.0\"?>\n<Config date=\"x\" Version=\"1.1\">\n<Configuration " + attribute
                + "/>\n</Config>");
        f.close();
        auto plan = makePlan();
        plan->meterPerPixel = 0.25f;
        QString err;
        QVERIFY(readProjectFile(f.fileName(), *plan, ProjectWizardHooks(), &err));
        QCOMPARE(plan->meterPerPixel, meterPerPixel);
        QCOMPARE(int(plan->sensors[0].eventZones[1].nrOfZonePoints), points);
    }
};

QTEST_MAIN(tst_projectreaders)
#include "tst_projectreaders.moc"
