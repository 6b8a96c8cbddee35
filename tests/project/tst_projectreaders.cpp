// Both readers against hand-written fixtures: what each key stores, which
// keys are skipped, what the wizard is told and in which order; and files
// that are corrupt, truncated, foreign, empty or of a format version this
// program does not know, which leave the plan as it was and say why.
// test-options: ASAN

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPixmap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "projectfile.h"
#include "projectreader.h"
#include "prompts.h"
#include "shotprompts.h"
#include "projecttestutil.h"

using namespace projecttest;

namespace {

// A project file with one key (and `before` on the line ahead of it): the
// key stands on line 4.
bool writeOneKey(const QString &path, int version, const QString &key, const QString &value,
                 const QString &before = QString())
{
    // The file closes when f goes out of scope, so the text is on disk by the time a caller reads
    // it back. A failed open or write comes back as false, which the callers turn into a test
    // failure at once instead of a puzzling read error later.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QString first = before.isEmpty() ? QStringLiteral("<ProductInformation ProductCode=\"6400\"/>")
                                           : QStringLiteral("<Configuration %1/>").arg(before);
    // All four texts go in with one arg call, which replaces the markers in a single pass, so a
    // percent sign in a key or value is not taken for another marker. The value is escaped because
    // a quote or ampersand in it would break the XML. For version 10 the root carries a date and
    // no Version at all.
    QString text = QStringLiteral("<?xml version=\"1.0\"?>\n<Config date=\"2024_01_01_00:00:00\"%1>\n"
                                  "    %2\n    <Configuration %3=\"%4\"/>\n</Config>\n")
                       .arg(version == 11 ? QStringLiteral(" Version=\"1.1\"") : QString(), first, key,
                            value.toHtmlEscaped());
    return f.write(text.toUtf8()) > 0;
}

// The key a value of a 1.0 file is saved under (format 1.1 names the sensor).
QString savedKeyOf(const QString &key)
{
    // The prefix is 12 characters long, so at(12) is the first character behind it.
    // Radarsensor_Gps_lat has a G there and becomes Radarsensor_0_Gps_lat, while
    // Radarsensor_1_AzimuthAngle has a digit and is returned unchanged. A key that ended right
    // after the prefix would be read past its end, so callers must pass a whole key.
    if (key.startsWith("Radarsensor_") && !key.at(12).isDigit())
        return QStringLiteral("Radarsensor_0_") + key.mid(12);
    // Format 1.0 zones belong to sensor 0: EventZone_2_ZoneType is saved as
    // Radarsensor_0_EventZone_2_ZoneType.
    if (key.startsWith("EventZone_"))
        return QStringLiteral("Radarsensor_0_") + key;
    // Keys without a sensor or zone prefix, such as Zoomfaktor, and keys already in the 1.1 form
    // keep their name.
    return key;
}

// The value of the attribute `key` in a written document.
QString attributeText(const QByteArray &doc, const QString &key)
{
    // The leading space and the trailing equals sign and quote tie the search to a whole attribute
    // name. Without the space, EventZone_2_ZoneType would also be found at the end of
    // Radarsensor_0_EventZone_2_ZoneType.
    const QByteArray k = " " + key.toUtf8() + "=\"";
    const int at = doc.indexOf(k);
    // A readable marker instead of an empty string, so that a failed comparison shows whether the
    // key was absent or stood there with no value.
    if (at < 0)
        return QStringLiteral("(missing)");
    const int from = at + k.size();
    // Takes the raw text up to the closing quote. XML entities are not decoded, which is enough
    // for the numbers compared here.
    return QString::fromUtf8(doc.mid(from, doc.indexOf('"', from) - from));
}

// Looks a value up by the short name used in the data tables, so that one test body can check
// fields of different structs and types. All values are widened to double, and an unknown name
// gives NaN, which valuesKeptAsGiven checks for before it loads anything.
double fieldOf(const swplot &p, const QString &field)
{
    // The indices must agree with the keys in the rows of valuesKeptAsGiven_data: sensor 0, event
    // zone 2, condition 1 and label 4. The one exception is elevationAngle1, which looks at sensor
    // 1 to cover a key of the second sensor.
    const sw_sensor_t &s = p.sensors[0];
    const sw_eventzones_t &z = s.eventZones[2];
    const sw_condition_t &c = z.conditions[1];
    const sw_label_t &l = p.labels[4];
    const QHash<QString, double> v = {
        {"zoom", p.zoom}, {"scale", p.backgroundScale}, {"rotation", p.backgroundRotation},
        {"backgroundPosX", p.backgroundPosX}, {"referenceLength", p.referenceLength},
        {"meterPerPixel", p.meterPerPixel}, {"installationHeight", s.installationHeight},
        {"elevationAngle1", p.sensors[1].elevationAngle}, {"azimuthAngle", s.azimuthAngle},
        {"gpsLat", s.gpsLat}, {"gpsLng", s.gpsLng}, {"frequencyChannel", s.frequencyChannel},
        {"maxStopTime", s.maxStopTime}, {"highwayMode", s.highwayMode},
        {"zoneType", z.zoneType}, {"zoneDelay", z.eventMessageDelay},
        {"zoneExtend", z.eventMessageExtend}, {"phaseNumber", z.phaseNumber},
        {"zonePoints", z.nrOfZonePoints}, {"etaPointX", z.etaPointX},
        {"conditionDelay", c.eventMessageDelay}, {"conditionExtend", c.eventMessageExtend},
        {"velocityMin", c.velocityMin}, {"velocityMax", c.velocityMax}, {"etaMax", c.etaMax},
        {"nrCarsMax", c.nrCarsMax}, {"conditionClass", c.conditionClass},
        {"direction", c.direction}, {"fontSize", l.fontSize}, {"red", l.textcolorRed},
        {"labelRotation", l.rotationAngle}};
    return v.value(field, qQNaN());
}

} // namespace

// Each test loads a file into a plan from makePlan and looks at three results: the plan's fields,
// the error text, and the calls that HookLog recorded in place of a wizard. Tests of refused files
// fill two plans alike, offer the file to one of them and expect no difference afterwards. Slots
// ending in _data supply the rows that Qt Test feeds to the slot of the same name.
class tst_projectreaders : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test slot.
    void initTestCase() { isolate(); }

    // The plan is given marked values before the load, so that the three possible outcomes can be
    // told apart: overwritten by the file, kept because the file does not mention the field, or
    // cleared because the format replaces the whole list. On a blank plan, kept and cleared would
    // look the same.
    void format11Fixture()
    {
        auto plan = makePlan();
        plan->distanceUnit = 2;     // feet: the wizard is shown 32.81 for 10 m
        plan->sensors[0].azimuthAngle = 7.0f;
        plan->sensors[1].positionY = 123.0f;
        plan->labels[3].enable = 1; // cleared by a 1.1 load
        HookLog log;
        // Tells the reader that the wizard is showing sensor 0, so the zone lists expected at the
        // end are those of sensor 0 alone, although the file also has a zone for sensor 1.
        log.selected = 0;
        QString err;
        // Versions are reported as a whole number, format 1.1 as 11 and format 1.0 as 10.
        QCOMPARE(projectFileVersion(dataFile("site-v11.kprj")), 11);
        QVERIFY2(readProjectFile(dataFile("site-v11.kprj"), *plan, log.hooks(), &err), qPrintable(err));
        QVERIFY(err.isEmpty());

        QCOMPARE(plan->zoom, 2.5f);                 // a key on the root element
        QCOMPARE(plan->backgroundPosX, -10.5f);
        QCOMPARE(plan->backgroundScale, 150.0f);    // 150.7 is cut to a whole percentage
        QVERIFY(log.calls.contains("scale 150"));
        QCOMPARE(plan->meterPerPixel, 0.037f);
        // The plan keeps the length in metres. Only the figure passed to the wizard follows
        // distanceUnit, which is why the same load gives 10 here and 32.81 in the recorded call.
        QCOMPARE(plan->referenceLength, 10.0f);
        QVERIFY(log.calls.contains("referenceLength 32.81"));
        QCOMPARE(plan->referenceLine[2], 271.0f);
        // QCOMPARE wants the same type on both sides, so integer fields are cast to int before
        // they are compared with a literal.
        QCOMPARE(int(plan->nrOfSensors), 2);        // 3 is refused
        QCOMPARE(int(plan->sensors[1].present), 1);

        const sw_sensor_t &s0 = plan->sensors[0];
        QCOMPARE(s0.positionX, 100.0f);
        QCOMPARE(s0.azimuthAngle, 7.0f);            // not in the file: kept
        QCOMPARE(s0.elevationAngle, -8.5f);
        QCOMPARE(int(s0.maxStopTime), 900);
        QCOMPARE(int(s0.frequencyChannel), 9);      // beyond the wizard's 4: kept
        QCOMPARE(plan->sensors[1].positionX, 300.0f);
        QCOMPARE(plan->sensors[1].positionY, 123.0f);   // not in the file: kept

        const sw_eventzones_t &z = s0.eventZones[3];
        QCOMPARE(int(z.enable), 1);
        QCOMPARE(int(z.zoneNameLength), 20);        // cut at the field
        // Compares exactly 20 bytes and does not rely on a terminating zero. The name is counted
        // after XML decoding: the ampersand and each quote are one character, and the trailing
        // space is the twentieth.
        QCOMPARE(QByteArray(z.zoneName, 20), QByteArray("North & \"left\" turn "));
        QCOMPARE(int(z.nrOfZonePoints), 20);
        QCOMPARE(int(z.zoneType), 1);
        QCOMPARE(int(z.phaseNumber), 255);
        QCOMPARE(int(z.eventMessageDelay), 300);    // beyond the wizard's 20 s: kept
        QCOMPARE(int(z.outputNumber), 4);
        QCOMPARE(z.etaPointY, 44.5f);
        QCOMPARE(z.zonePoints[0].x, 10.0f);
        // Index 19 is the last point of the 20 a zone may have, so the first and last points
        // together cover both ends of the array.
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
        // Counts the zones in use instead of looking at zone 3 alone. A key with a bad index, or a
        // condition key that also switched its zone on, would raise the sum above 1 without
        // disturbing the checks on zone 3.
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
        // Comparing the whole list also catches a call that is repeated, added or out of order.
        // The names shown are one above the index, so index 3 is listed as "EventZone 4" with 3
        // behind it, and lineal 57 as "Lineal 58".
        QCOMPARE(log.calls, expected);
        // Each trace entry ends with the guard's value at that moment, so a single call made
        // without the guard fails here and is printed.
        for (const QString &g : log.guardTrace)
            QVERIFY2(g.endsWith(" 1"), qPrintable(g));
        QCOMPARE(log.guard, 0);
    }

    // Loads the same fixture as format11Fixture with only the selected sensor changed. The zone at
    // index 5 of sensor 1 must now be listed and the one at index 3 of sensor 0 must not, so the
    // lists are filled by the selection and not by what the file holds first.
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

    // Counterpart of format11Fixture for keys that name no sensor: their values are expected in
    // sensor 0. The marked values show where the two formats differ, since a 1.0 load leaves
    // labels and lineals that it does not mention as they were, while the event zones are
    // replaced.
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
        // The value set before the load survives it, as does the azimuth angle above.
        QCOMPARE(int(s0.maxStopTime), 444);
        QCOMPARE(int(plan->showObjectID), 1);
        const sw_eventzones_t &z = s0.eventZones[3];
        QCOMPARE(int(z.enable), 1);
        QCOMPARE(QByteArray(z.zoneName, z.zoneNameLength), QByteArray("Stop line"));
        QCOMPARE(int(z.nrOfZonePoints), 4);
        QCOMPARE(int(z.outputNumber), 6);
        QCOMPARE(int(z.eventMessageDelay), 300);
        QCOMPARE(z.zonePoints[2].y, 42.25f);
        QCOMPARE(int(z.etaEnable), 1);
        QCOMPARE(z.etaPointY, 17.5f);
        QCOMPARE(s0.eventZones[2].zonePoints[0].x, 0.0f);
        int used = 0;
        for (const sw_eventzones_t &e : s0.eventZones)
            used += e.enable;
        QCOMPARE(used, 1);                  // EventZone_20 is beyond format 1.0
        // Sensor 1 loses its zones too, although no 1.0 key can name that sensor. If they stayed,
        // zones of the previous site would mix with those of the loaded one.
        QCOMPARE(int(plan->sensors[1].eventZones[0].enable), 0);
        QCOMPARE(int(s0.ignoreZones[1].enable), 1);
        QCOMPARE(QByteArray(s0.ignoreZones[1].zoneName, s0.ignoreZones[1].zoneNameLength), QByteArray("Tree"));
        QCOMPARE(s0.ignoreZones[1].zonePoints[2].x, 8.0f);
        QCOMPARE(plan->lineals[57].point1Y, -3.5f);
        QCOMPARE(int(plan->lineals[2].enable), 1);
        QCOMPARE(int(plan->labels[3].enable), 1);
        // Lineal 3 comes from the plan and lineal 58 from the file. Both appear because the list
        // is filled from the plan as it stands after the load, not from the keys that were read.
        QVERIFY(log.calls.contains("addLineal Lineal 3"));
        QVERIFY(log.calls.contains("addLineal Lineal 58"));
        QVERIFY(log.calls.contains("addEventZone 1 EventZone 4 3"));
        // Since the format has no labels and the plan keeps its own, the wizard's label list must
        // not be emptied either.
        QVERIFY(!log.calls.contains("clearTextLabels"));
    }

    // Labels are a format 1.1 feature: a file whose root says 1.0 (or, with
    // only a date, reads as 1.0) but which holds label keys and otherwise
    // only keys both formats share is a 1.1 file and loads its labels. Read
    // as 1.0 they would be dropped without a word.
    void labelKeysChooseFormat11_data()
    {
        // An empty root means the fixture is used as it is. Any other text replaces its start tag,
        // so both rows test the same keys under different roots.
        QTest::addColumn<QString>("root");
        QTest::newRow("Version 1.0") << QString();
        QTest::newRow("date only") << QStringLiteral("<Config date=\"2019_06_14_10:30:00\">");
    }
    void labelKeysChooseFormat11()
    {
        QFETCH(QString, root);
        QString file = dataFile("labels-under-v10-root.kprj");
        QTemporaryDir dir;
        // The changed copy goes into the temporary directory, which must live until the end of the
        // test because the file is read once more by projectFileVersion in the last line.
        if (!root.isEmpty()) {
            QFile in(file);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QString text = QString::fromUtf8(in.readAll());
            // The space after Config matters: without it the pattern would also match every
            // Configuration element and replace the keys themselves.
            text.replace(QRegularExpression(QStringLiteral("<Config [^>]*>")), root);
            file = dir.filePath(QStringLiteral("site.kprj"));
            // Declared inside this block so that it is closed, and its buffer written out, before
            // the file is read below.
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(text.toUtf8());
        }
        auto plan = makePlan();
        plan->labels[5].enable = 1; // a 1.1 load replaces the labels
        HookLog log;
        QString err;
        QVERIFY2(readProjectFile(file, *plan, log.hooks(), &err), qPrintable(err));
        const sw_label_t &l = plan->labels[2];
        QCOMPARE(int(l.enable), 1);
        QCOMPARE(QByteArray(l.text, l.textLength), QByteArray("Bus stop"));
        QCOMPARE(l.positionX, 40.0f);
        QCOMPARE(l.positionY, 12.5f);
        QCOMPARE(int(l.fontSize), 14);
        QCOMPARE(int(plan->labels[5].enable), 0);
        // The shared keys are read as well.
        QCOMPARE(plan->backgroundPosX, 5.0f);
        QCOMPARE(plan->meterPerPixel, 0.1f);
        QCOMPARE(int(plan->showObjectID), 1);
        QCOMPARE(plan->lineals[3].point1Y, -3.5f);
        const int cleared = log.calls.indexOf("clearTextLabels");
        QVERIFY2(cleared >= 0, qPrintable(log.calls.join(", ")));
        // Taking everything from clearTextLabels to the end shows two things at once: labels are
        // the last list to be filled, and only the label from the file is added. Label 5, which
        // was enabled before the load, would otherwise turn up as a further entry.
        QCOMPARE(log.calls.mid(cleared),
                 (QStringList{"clearTextLabels", "addTextLabel 1 Textlabel 3 2", "textLabelSettings 2"}));
        // Asking for the version alone gives the same answer as the load, whatever the root says.
        QCOMPARE(projectFileVersion(file), 11);
    }

    // Values at the edges of what the format allows, beyond what the wizard
    // offers: read, saved and read again. Every one is stored as given and
    // written back as the same number; a float of three decimals keeps them
    // where the key is written exactly and comes back to two elsewhere.
    void valuesKeptAsGiven_data()
    {
        // A row follows one value through its whole life: value is what the file holds, read what
        // the plan must have after loading, saved the text the writer must produce, and again what
        // a second load gives. For an azimuth of 12.345 these are 12.345, "12.35" and 12.35,
        // because the key is written with two decimals.
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("read");
        QTest::addColumn<double>("again");
        QTest::addColumn<QString>("saved");     // the key's text in the saved 1.1 file
        // Expected numbers with an f suffix are rounded to float first and then widened, just like
        // the plan's own float fields. A plain 35.01 would be a slightly different double.
        struct Row { int v; const char *key, *value, *field; double read, again; const char *saved; };
        const char *z2 = "Radarsensor_0_EventZone_2_";
        const char *c1 = "Radarsensor_0_EventZone_2_Condition_1_";
        const Row rows[] = {
            {11, "Z:EventMessageDelay", "0", "zoneDelay", 0, 0, "0"},
            {11, "Z:EventMessageDelay", "21", "zoneDelay", 21, 21, "21"},
            {11, "Z:EventMessageDelay", "30", "zoneDelay", 30, 30, "30"},
            {11, "Z:EventMessageDelay", "65535", "zoneDelay", 65535, 65535, "65535"},
            {11, "Z:EventMessageExtend", "300", "zoneExtend", 300, 300, "300"},
            {11, "C:EventMessageDelay", "600", "conditionDelay", 600, 600, "600"},
            {11, "C:EventMessageExtend", "65535", "conditionExtend", 65535, 65535, "65535"},
            {11, "C:EventMessageDelay", "2.9", "conditionDelay", 2, 2, "2"},
            {11, "Radarsensor_0_MaxStopTime", "0", "maxStopTime", 0, 0, "0"},
            {11, "Radarsensor_0_MaxStopTime", "40001", "maxStopTime", 40001, 40001, "40001"},
            {11, "Radarsensor_0_MaxStopTime", "65535", "maxStopTime", 65535, 65535, "65535"},
            {11, "Radarsensor_0_FrequencyChannel", "0", "frequencyChannel", 0, 0, "0"},
            {11, "Radarsensor_0_FrequencyChannel", "5", "frequencyChannel", 5, 5, "5"},
            {11, "Radarsensor_0_FrequencyChannel", "255", "frequencyChannel", 255, 255, "255"},
            {11, "Radarsensor_0_HighwayMode", "5", "highwayMode", 5, 5, "5"},
            {11, "Radarsensor_0_InstallationHeight", "50", "installationHeight", 50, 50, "50.00"},
            {11, "Radarsensor_0_InstallationHeight", "35.01", "installationHeight", 35.01f, 35.01f, "35.01"},
            {11, "Radarsensor_0_InstallationHeight", "6.096", "installationHeight", 6.096f, 6.096f, "6.096"},
            {11, "Radarsensor_0_InstallationHeight", "0", "installationHeight", 0, 0, "0.00"},
            {11, "Radarsensor_0_AzimuthAngle", "350", "azimuthAngle", 350, 350, "350.00"},
            {11, "Radarsensor_0_AzimuthAngle", "12.345", "azimuthAngle", 12.345f, 12.35f, "12.35"},
            {11, "Radarsensor_1_ElevationAngle", "-300", "elevationAngle1", -300, -300, "-300.00"},
            {11, "Radarsensor_0_Gps_lat", "95", "gpsLat", 95, 95, "95.00"},
            {11, "Radarsensor_0_Gps_lat", "48.137", "gpsLat", 48.137f, 48.137f, "48.137"},
            {11, "Radarsensor_0_Gps_lng", "-200.125", "gpsLng", -200.125, -200.125, "-200.125"},
            {11, "Z:PhaseNumber", "255", "phaseNumber", 255, 255, "255"},
            {11, "Z:ZoneType", "9", "zoneType", 9, 9, "9"},
            {11, "Z:ZoneType", "-1", "zoneType", -1, -1, "-1"},
            {11, "Z:NrOfZonePoints", "20", "zonePoints", 20, 20, "20"},
            {11, "Z:EtaPoint_X", "1e9", "etaPointX", 1e9, 1e9, "1000000000.00"},
            {11, "C:ConditionClass", "12", "conditionClass", 12, 12, "12"},
            {11, "C:Direction", "-1", "direction", -1, -1, "-1"},
            {11, "C:VelocityMax", "1e6", "velocityMax", 1e6, 1e6, "1000000.00"},
            {11, "C:VelocityMin", "-5", "velocityMin", -5, -5, "-5.00"},
            {11, "C:VelocityMax", "12.345", "velocityMax", 12.345f, 12.35f, "12.35"},
            {11, "C:EtaMax", "5000", "etaMax", 5000, 5000, "5000.00"},
            {11, "C:NrCarsMax", "0", "nrCarsMax", 0, 0, "0"},
            {11, "Zoomfaktor", "0.001", "zoom", 0.001f, 0, "0.00"},
            {11, "Zoomfaktor", "0", "zoom", 1, 1, "1.00"},      // no zoom: the plan's own
            {11, "BackgroundImageScale", "0", "scale", 0, 0, "0"},
            {11, "BackgroundImageScale", "501", "scale", 501, 501, "501"},
            {11, "BackgroundImageScale", "150.7", "scale", 150, 150, "150"},
            {11, "BackgroundImageRotation", "540", "rotation", 540, 540, "540.00"},
            {11, "ReferenceLength", "0.25", "referenceLength", 0.25, 0.25, "0.25"},
            {11, "ReferenceLength", "12345.678", "referenceLength", 12345.678f, 12345.678f, "12345.678"},
            {11, "MeterPerPixel", "0.037", "meterPerPixel", 0.037f, 0.037f, "0.037"},
            {11, "MeterPerPixel", "1e-7", "meterPerPixel", 1e-7f, 1e-7f, "0.0000001"},
            {11, "Background_PosX", "1e7", "backgroundPosX", 1e7, 1e7, "10000000.00"},
            {11, "Textlabel_4_FontSize", "200", "fontSize", 200, 200, "200"},
            {11, "Textlabel_4_Textcolor_Red", "999", "red", 999, 999, "999"},
            {11, "Textlabel_4_RotationAngle", "270", "labelRotation", 270, 270, "270.00"},
            {10, "Radarsensor_InstallationHeight", "50", "installationHeight", 50, 50, "50.00"},
            {10, "Radarsensor_FrequencyChannel", "9", "frequencyChannel", 9, 9, "9"},
            {10, "Radarsensor_Gps_lat", "-1000", "gpsLat", -1000, -1000, "-1000.00"},
            {10, "EventZone_2_EventMessageDelay", "300", "zoneDelay", 300, 300, "300"},
            {10, "EventZone_2_ZoneType", "4", "zoneType", 4, 4, "4"},
        };
        // The Z: and C: shorthands keep the table readable and are expanded here. C:Direction
        // becomes Radarsensor_0_EventZone_2_Condition_1_Direction, which matches the zone and
        // condition that fieldOf looks at.
        for (const Row &r : rows) {
            QString key = QString::fromLatin1(r.key);
            if (key.startsWith("C:"))
                key = QLatin1String(c1) + key.mid(2);
            else if (key.startsWith("Z:"))
                key = QLatin1String(z2) + key.mid(2);
            // Version, key and value together name the row. The key alone would not do, as several
            // keys appear with more than one value.
            QTest::newRow(qPrintable(QStringLiteral("%1 %2=%3").arg(r.v).arg(key, r.value)))
                << r.v << key << QString(r.value) << QString(r.field) << r.read << r.again
                << QString(r.saved);
        }
    }

    // Loads a single key, checks the field, saves the plan, checks the text that was written, then
    // loads the saved file into a new plan. The second plan has to be a new one: in the first, a
    // key that failed to load again would go unnoticed behind the value already there.
    void valuesKeptAsGiven()
    {
        QFETCH(int, version);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, field);
        QFETCH(double, read);
        QFETCH(double, again);
        QFETCH(QString, saved);
        QTemporaryDir dir;
        const QString path = dir.filePath("edges.kprj");
        QVERIFY(writeOneKey(path, version, key, value));
        auto plan = makePlan();
        // The file holds one key and no sensor count, so the second sensor is set up here for the
        // row that uses a Radarsensor_1_ key.
        plan->nrOfSensors = 2;
        plan->sensors[1].present = 1;
        // A misspelt field name in the table fails here, with the name in the message, and not
        // later as a strange number.
        QVERIFY2(!qIsNaN(fieldOf(*plan, field)), qPrintable(field));
        QString err;
        // Default hooks: the load has no wizard to report to, and the values must be stored all
        // the same.
        QVERIFY2(readProjectFile(path, *plan, ProjectWizardHooks(), &err), qPrintable(err));
        // Both sides go back to float, the precision the plan's decimal fields have. QCOMPARE on
        // floats allows a relative difference of about 1 in 100000. That still separates 12.345
        // from 12.35, and also 65535 from 65534, because the difference of 1 times 100000 is more
        // than 65534.
        QCOMPARE(float(fieldOf(*plan, field)), float(read));

        // Saved and read again into a fresh plan.
        const QString second = dir.filePath("saved.kprj");
        // Saving produces format 1.1 whichever version was loaded, so the rows for format 1.0 also
        // check the step from the old key names to the new ones.
        QVERIFY2(writeProjectSite(second, *ProjectSite::fromPlot(*plan), 6400, &err), qPrintable(err));
        QFile f(second);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray doc = f.readAll();
        const QString savedKey = savedKeyOf(key);
        // The text is checked as well as the number, because a second load could not tell "50.00"
        // from "50", nor "0.0000001" from an exponent form.
        QCOMPARE(attributeText(doc, savedKey), saved);
        auto fresh = makePlan();
        QVERIFY2(readProjectFile(second, *fresh, ProjectWizardHooks(), &err), qPrintable(err));
        // A zoom of 0.001 is saved as "0.00", and a zoom of 0 is not taken over when the file is
        // read. The new plan therefore ends with its own zoom, and the again column is not used
        // for this field.
        if (field == "zoom")    // the plan refuses a zoom of 0: its own is kept
            QCOMPARE(fresh->zoom, makePlan()->zoom);
        else
            QCOMPARE(float(fieldOf(*fresh, field)), float(again));
    }

    // What a field cannot hold, and what is no finite number, refuses the
    // file whole: the message names the key and its line, the plan and the
    // wizard are left as they were.
    void refusedValuesNamed_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("why");
        struct Row { int v; const char *key, *value, *why; };
        // Many rows sit one step beyond a value that valuesKeptAsGiven accepts, such as 65536
        // against 65535 or 21 zone points against 20. Refusal matters because a narrowing cast
        // would give a believable number: a channel of 258 kept in eight bits would become 2.
        // Fractions depend on the key: a condition delay of 2.9 is cut to 2 in the other table,
        // while an output number of 1.5 is refused here.
        const Row rows[] = {
            {11, "Radarsensor_0_MaxStopTime", "65536", "is outside 0 to 65535"},
            {11, "Radarsensor_0_MaxStopTime", "-1", "is outside 0 to 65535"},
            {11, "Radarsensor_0_EventZone_2_EventMessageDelay", "65536", "is outside 0 to 65535"},
            {11, "Radarsensor_0_EventZone_2_Condition_1_EventMessageDelay", "65536.5", "is outside 0 to 65535"},
            {11, "Radarsensor_0_EventZone_2_Condition_1_EventMessageExtend", "nan", "is not a finite number"},
            {11, "Radarsensor_0_FrequencyChannel", "256", "is outside 0 to 255"},
            {11, "Radarsensor_0_EventZone_2_PhaseNumber", "258", "is outside 0 to 255"},
            {11, "Radarsensor_0_EventZone_2_Condition_1_NrCarsMax", "256", "is outside 0 to 255"},
            {11, "Textlabel_4_FontSize", "-1", "is outside 0 to 255"},
            {11, "Radarsensor_0_InstallationHeight", "nan", "is not a finite number"},
            {11, "Radarsensor_0_InstallationHeight", "inf", "is not a finite number"},
            {11, "Radarsensor_0_InstallationHeight", "1e39", "is beyond what a 32-bit float holds"},
            {11, "Radarsensor_1_AzimuthAngle", "abc", "is not a finite number"},
            {11, "Radarsensor_0_EventZone_2_ZonePoint_1_X", "", "is not a finite number"},
            {11, "Radarsensor_0_EventZone_2_ZoneType", "2147483648", "is outside -2147483648 to 2147483647"},
            {11, "Radarsensor_0_EventZone_2_OutputNumber", "1.5", "is not a whole number"},
            {11, "Radarsensor_0_EventZone_2_NrOfZonePoints", "21", "is outside 0 to 20"},
            {11, "Radarsensor_0_IgnoreZone_4_NrOfZonePoints", "11", "is outside 0 to 10"},
            {11, "Radarsensor_0_IgnoreZone_4_NrOfZonePoints", "-5", "is outside 0 to 10"},
            {11, "Lineals_3_Enable", "x", "is not a whole number"},
            {11, "PlotPreferences_HideClass", "99999999999", "is outside -2147483648 to 2147483647"},
            {11, "BackgroundImageScale", "1e10", "is outside -2147483648 to 2147483647"},
            {11, "MeterPerPixel", "-1", "is not a scale above 0"},
            {11, "MeterPerPixel", "nan", "is not a finite number"},
            {11, "ReferenceLength", "0.00", "is not a length above 0"},
            {10, "Radarsensor_FrequencyChannel", "258", "is outside 0 to 255"},
            {10, "EventZone_2_EventMessageDelay", "70000", "is outside 0 to 65535"},
            {10, "Radarsensor_AzimuthAngle", "nan", "is not a finite number"},
            {10, "EventZone_1_NrOfZonePoints", "25", "is outside 0 to 20"},
        };
        for (const Row &r : rows)
            QTest::newRow(qPrintable(QStringLiteral("%1 %2=%3").arg(r.v).arg(r.key, r.value)))
                << r.v << QString(r.key) << QString(r.value) << QString(r.why);
    }

    // The plan starts out full, with zones, ignore zones, labels, lineals and two sensors, so a
    // load that cleared a list before it met the bad value would show up as a difference.
    void refusedValuesNamed()
    {
        QFETCH(int, version);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, why);
        QTemporaryDir dir;
        // The name of the file is part of the expected message further down, so the two must be
        // changed together.
        const QString path = dir.filePath("refused.kprj");
        // A good value before the refused one: it is not applied either.
        QVERIFY(writeOneKey(path, version, key, value, "Background_PosY=\"77.00\""));
        SiteCase c;
        c.eventZones = c.ignoreZones = c.labels = c.lineals = c.twoSensors = true;
        auto plan = makePlan();
        fillSite(*plan, c);
        // A second plan filled from the same case stands in for the state before the load, since
        // the first one is handed to the reader.
        auto before = makePlan();
        fillSite(*before, c);
        HookLog log;
        QString err;
        QVERIFY(!readProjectFile(path, *plan, log.hooks(), &err));
        const QString named = QStringLiteral("%1 on line 4: \"%2\" %3").arg(key, value, why);
        QVERIFY2(err.contains(named), qPrintable(err + " / " + named));
        QVERIFY2(err.startsWith("Can not read project file refused.kprj. "), qPrintable(err));
        // Each entry describes one deviating field. Only the first five are printed, which keeps
        // the output readable when a whole list has changed.
        const QStringList diff = differences(*before, *plan);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 5).join('\n')));
        // No call at all may have been recorded. Even a cleared list would leave the wizard
        // showing something other than the unchanged plan.
        QVERIFY(log.calls.isEmpty());
    }

    // A file that is not a whole project file leaves every record of the
    // plan as it was, fills nothing in the wizard and says why.
    void badFilesChangeNothing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("message");
        // The messages are fragments that tell one cause from another. Damage is reported with its
        // line, while a file that merely stops early is called incomplete.
        QTest::newRow("corrupt") << "corrupt.kprj" << "is damaged at line 31";
        QTest::newRow("truncated") << "truncated.kprj" << "it is incomplete";
        QTest::newRow("foreign") << "foreign.kprj" << "not a project file (its root element is \"Root\"";
        QTest::newRow("empty") << "empty.kprj" << "empty or holds no XML";
        QTest::newRow("binary") << "binary.kprj" << "damaged at line 1";
        QTest::newRow("missing") << "no-such-file.kprj" << "Can not open project file no-such-file.kprj";
    }

    // As in refusedValuesNamed, a full plan and an equally filled twin show whether anything was
    // touched. Here the file fails as a whole, not through a single value.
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
        // A missing file fails at opening and has its own sentence, "Can not open", which the row
        // already checks. The other rows share the opening words tested here.
        if (file != "no-such-file.kprj")
            QVERIFY2(err.startsWith("Can not read project file " + file + ". "), qPrintable(err));
        const QStringList diff = differences(*before, *plan);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 5).join('\n')));
        QVERIFY(log.calls.isEmpty());
    }

    // The root's Version: none, "1.0" and "1.1" are read (by the format the
    // keys show); any other is a format this program does not
    // know, refused whole with its version named (site-v20.kprj: a whole 1.1
    // site with a background under "2.0", which the older reader once took
    // in part). A refused file leaves the plan and the wizard as they were.
    void formatVersions_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("version"); // null: no Version attribute
        QTest::addColumn<bool>("loaded");
        // The first three rows load, so the refusals below cannot simply come from the rewriting
        // of the file.
        QTest::newRow("none") << "site-v10.kprj" << QString() << true;
        QTest::newRow("1.0") << "site-v10.kprj" << "1.0" << true;
        QTest::newRow("1.1") << "site-v11.kprj" << "1.1" << true;
        QTest::newRow("2.0 fixture") << "site-v20.kprj" << "2.0" << false;
        // Every key in this file could be read by the 1.0 reader. It is refused even so, because
        // an unknown version counts for more than keys that look familiar.
        QTest::newRow("2.0 on a 1.0 layout") << "site-v10.kprj" << "2.0" << false;
        QTest::newRow("1.2") << "site-v11.kprj" << "1.2" << false;
        // Versions are not compared as numbers: 1.10 would then equal 1.1 and be loaded.
        QTest::newRow("1.10") << "site-v11.kprj" << "1.10" << false;
        QTest::newRow("garbage") << "site-v11.kprj" << "draft-7 b" << false;
    }

    // Rewrites the Version of a fixture and loads the result. When the load is expected to
    // succeed, the plan must have changed. Otherwise the exact message, the plan, its background
    // and the wizard's calls are all checked.
    void formatVersions()
    {
        QFETCH(QString, base);
        QFETCH(QString, version);
        QFETCH(bool, loaded);
        QFile in(dataFile(base));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        // The match is case-sensitive, so the lower-case version in the XML declaration is left
        // alone.
        const QRegularExpression attribute(QStringLiteral(" Version=\"[^\"]*\""));
        // If a fixture had no such attribute, the replacement below would do nothing and the row
        // would test the fixture's own version unnoticed.
        QVERIFY(text.contains(attribute));
        // A null version removes the attribute altogether, while an empty string would leave
        // Version="" in the file.
        text.replace(attribute, version.isNull() ? QString() : QStringLiteral(" Version=\"%1\"").arg(version));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("site.kprj"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        // Closed by hand because out lives until the end of the test, and buffered text would not
        // yet be in the file when the reader opens it.
        out.close();

        SiteCase c;
        c.eventZones = c.ignoreZones = c.labels = c.lineals = c.twoSensors = c.background = true;
        auto plan = makePlan();
        fillSite(*plan, c);
        auto before = makePlan();
        fillSite(*before, c);
        // QPixmap has no comparison operator, so the picture is copied out as an image before the
        // load and compared again afterwards.
        const QImage background = plan->backgroundSource->toImage();
        HookLog log;
        QString err;
        QCOMPARE(readProjectFile(file, *plan, log.hooks(), &err), loaded);
        if (loaded) {
            QVERIFY2(err.isEmpty(), qPrintable(err));
            // A reader that returned true without storing anything would pass the two checks
            // above. The fixture differs from the filled plan, so some difference must be there.
            QVERIFY(!differences(*before, *plan).isEmpty());
            return;
        }
        // The whole message is compared, including the version as it stood in the file, so a text
        // such as "draft-7 b" must be repeated unchanged.
        QCOMPARE(err, QStringLiteral("Can not read project file site.kprj. It is of format version \"%1\"; "
                                     "this program reads versions 1.0 and 1.1. Nothing was loaded.")
                          .arg(version));
        const QStringList diff = differences(*before, *plan);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 5).join('\n')));
        QCOMPARE(plan->backgroundSource->toImage(), background);
        QVERIFY(log.calls.isEmpty());
    }

    // The reader is chosen by what the file holds, not by the root's
    // Version text alone: a whole two-sensor 1.1 site as the writer saves it
    // loses its Version, has it on a later line of the root tag, or is
    // labelled "1.0", and a 1.0 site is labelled "1.1"; each reads back every
    // zone, condition and ignore zone it holds. A file holding keys of both
    // formats is refused, naming one of each.
    void contentChoosesTheReader_data()
    {
        QTest::addColumn<QString>("source"); // "written": a 1.1 site as saved; else a fixture
        QTest::addColumn<QString>("root");   // the root's start tag after `<Config date="..."`
        QTest::addColumn<QString>("extra");  // an element added after the root's
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("1.1 genuine") << "written" << " Version=\"1.1\">" << QString() << 11 << QString();
        QTest::newRow("1.1 without Version") << "written" << ">" << QString() << 11 << QString();
        QTest::newRow("1.1 Version on a later line")
            << "written" << "\n        Version=\"1.1\">" << QString() << 11 << QString();
        QTest::newRow("1.1 labelled 1.0") << "written" << " Version=\"1.0\">" << QString() << 11 << QString();
        // This row brings its own date behind the Version, which is why the test builds its start
        // tag in a different way from the others.
        QTest::newRow("1.1 Version first") << "written" << " Version=\"1.0\" date=\"x\">" << QString() << 11
                                         << QString();
        QTest::newRow("1.0 genuine") << "site-v10.kprj" << " Version=\"1.0\">" << QString() << 10 << QString();
        QTest::newRow("1.0 without Version") << "site-v10.kprj" << ">" << QString() << 10 << QString();
        QTest::newRow("1.0 labelled 1.1") << "site-v10.kprj" << " Version=\"1.1\">" << QString() << 10 << QString();
        QTest::newRow("1.0 Version on a later line")
            << "site-v10.kprj" << "\n  Version=\"1.1\">" << QString() << 10 << QString();
        QTest::newRow("both formats' keys")
            << "written" << " Version=\"1.1\">" << "<Configuration EventZone_2_Enable=\"1\"/>" << 11
            << "Can not read project file site.kprj. It holds keys of format 1.0 (EventZone_2_Enable on "
               "line 3) and of format 1.1 (Radarsensor_nrOfSensors on line %1); neither format's reader would "
               "load all of it. Nothing was loaded.";
    }

    // Builds two files with the same content, genuine.kprj and a copy whose root tag is changed,
    // and loads both. Plan and wizard calls must be the same for the two, which shows that the
    // root tag had no influence on the result.
    void contentChoosesTheReader()
    {
        QFETCH(QString, source);
        QFETCH(QString, root);
        QFETCH(QString, extra);
        QFETCH(int, version);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString genuine = dir.filePath(QStringLiteral("genuine.kprj"));
        SiteCase c;
        c.eventZones = c.ignoreZones = c.labels = c.lineals = c.twoSensors = true;
        // A known number of zones per sensor lets the end of the test count what arrived.
        c.zonesPerSensor = 5;
        if (source == QLatin1String("written")) {
            auto site = makePlan();
            fillSite(*site, c);
            QString err;
            QVERIFY2(writeProjectSite(genuine, *ProjectSite::fromPlot(*site), 6400, &err), qPrintable(err));
        } else {
            QVERIFY(QFile::copy(dataFile(source), genuine));
        }
        QFile in(genuine);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(in.readAll());
        in.close();
        // The root's own attributes after the date (the fixtures carry a
        // Zoomfaktor there) are kept after the new end of the tag.
        const QRegularExpression tag(QStringLiteral("(<Config date=\"[^\"]*\")( Version=\"[^\"]*\")([^>]*)>"));
        const QRegularExpressionMatch m = tag.match(text);
        QVERIFY(m.hasMatch());
        QString newRoot = root;
        // Puts the remaining attributes in front of the closing bracket, which is the last
        // character of root. With a Version="1.1"> in the row and a Zoomfaktor captured, the tag
        // ends in Version="1.1" Zoomfaktor="..."> and no value of the fixture is lost.
        newRoot.insert(newRoot.size() - 1, m.captured(3));
        // Adding the captured start here would give the tag two date attributes, which is not
        // well-formed XML, so only the element name is put in front.
        if (root.startsWith(QLatin1String(" Version=\"1.0\" date")))
            newRoot = QStringLiteral("<Config") + newRoot;
        else
            newRoot.prepend(m.captured(1));
        if (!extra.isEmpty())
            newRoot += QStringLiteral("\n    ") + extra;
        // Replaced by position and not by pattern, as a replacement given to a regular expression
        // may have backslashes in it read as references to its groups.
        text.replace(m.capturedStart(), m.capturedLength(), newRoot);
        const QString file = dir.filePath(QStringLiteral("site.kprj"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text.toUtf8());
        out.close();

        QString mixed;
        // The second argument receives the explanation when keys of both formats are found. A
        // version is still returned in that case, so a caller has to look at the text as well as
        // the number.
        QCOMPARE(projectFileVersion(file, &mixed), version);
        auto expected = makePlan();
        auto plan = makePlan();
        HookLog expectedLog, log;
        QString err;
        QVERIFY2(readProjectFile(genuine, *expected, expectedLog.hooks(), &err), qPrintable(err));
        if (!refusal.isEmpty()) {
            const int line11 = text.left(text.indexOf(QLatin1String("Radarsensor_nrOfSensors"))).count('\n') + 1;
            // projectFileVersion gives the explanation from "It holds" onwards, and
            // readProjectFile puts the file name in front of it. The same expected text therefore
            // serves for both checks.
            QCOMPARE(mixed, refusal.mid(refusal.indexOf(QLatin1String("It holds"))).arg(line11));
            auto before = makePlan();
            QVERIFY(!readProjectFile(file, *plan, log.hooks(), &err));
            QCOMPARE(err, refusal.arg(line11));
            const QStringList diff = differences(*before, *plan);
            QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 5).join('\n')));
            QVERIFY(log.calls.isEmpty());
            return;
        }
        QVERIFY(mixed.isEmpty());
        QVERIFY2(readProjectFile(file, *plan, log.hooks(), &err), qPrintable(err));
        QVERIFY2(err.isEmpty(), qPrintable(err));
        const QStringList diff = differences(*expected, *plan);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 5).join('\n')));
        // The wizard must also have been told the same things in the same order as by the genuine
        // file.
        QCOMPARE(log.calls, expectedLog.calls);
        // The site read holds zones: a reader that took none would pass the
        // comparison only if the genuine read lost them too.
        int zones = 0;
        // Adds up the enabled zones of all sensors, not only those of the first.
        for (const sw_sensor_t &sen : plan->sensors)
            for (const sw_eventzones_t &z : sen.eventZones)
                zones += z.enable;
        QVERIFY(zones > 0);
        if (source == QLatin1String("written")) {
            // Two sensors with five zones each make 10, so a reader that dropped a single zone
            // from both files would still be caught.
            QCOMPARE(zones, 2 * c.zonesPerSensor);
            // A condition or ignore zone on the second sensor shows that the nested keys came
            // through too, and not only the zones around them.
            QVERIFY(plan->sensors[1].eventZones[0].conditions[0].enable || plan->sensors[1].ignoreZones[0].enable);
        }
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
        // The file is written before the case is changed below, so it holds one sensor without the
        // extra zones.
        QVERIFY(writeProjectSite(dir.filePath("one.kprj"), *ProjectSite::fromPlot(*one), 6400, &err));
        auto plan = makePlan();
        // The same case with a second sensor and event zones added: the plan now has things the
        // file does not mention and which the load has to remove.
        c.twoSensors = c.eventZones = true;
        fillSite(*plan, c);
        HookLog log;
        QVERIFY(readProjectFile(dir.filePath("one.kprj"), *plan, log.hooks(), &err));
        QCOMPARE(int(plan->nrOfSensors), 1);
        QCOMPARE(int(plan->sensors[1].present), 0);
        // Marking the sensor as absent is not enough. Its zones have to be switched off too, or
        // they would come back with it if a second sensor were added later.
        QCOMPARE(int(plan->sensors[1].eventZones[0].enable), 0);
        QVERIFY(log.calls.contains("sensorCount 1"));
    }

    // A background image that is no PNG, or one too large to decode safely,
    // leaves the plan without background and the user told which file and
    // why; a file without the key keeps it, without a word.
    void backgroundImage()
    {
        QTemporaryDir dir;
        // Stands in for the real message boxes and keeps count of what the user would have been
        // told.
        ShotPrompts prompts;
        Prompts::install(&prompts);
        // QVERIFY and QCOMPARE leave the function when they fail, so a plain call at the end could
        // be skipped and a pointer to the destroyed prompts would stay installed. The destructor
        // runs on every way out, and before prompts is destroyed, because it was declared later.
        struct Uninstall
        {
            ~Uninstall() { Prompts::install(nullptr); }
        } uninstall;
        // Expects exactly one warning of three lines: what happened, which file, and why. The
        // record is emptied at the end, so that the next use counts from zero again.
        auto toldOnce = [&](const QString &reason) {
            QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
            const QStringList lines = prompts.lastText().split(QLatin1Char('\n'));
            QCOMPARE(lines.value(0), QStringLiteral("The project was loaded without its background image."));
            QCOMPARE(lines.value(1), QDir::toNativeSeparators(dir.filePath("bg.kprj")));
            QVERIFY2(lines.value(2).contains(reason), qPrintable(prompts.lastText()));
            prompts.clear();
        };
        auto plan = makePlan();
        *plan->backgroundSource = QPixmap(8, 8);
        // Opening for writing empties the file, so each call replaces the previous one, and it is
        // closed when the lambda returns. The value is not escaped because base64 text has no
        // character that is special in an XML attribute.
        auto write = [&](const QByteArray &value) {
            QFile f(dir.filePath("bg.kprj"));
            f.open(QIODevice::WriteOnly);
            f.write("<?xml version=\"1.0\"?>\n<Config date=\"x\" Version=\"1.1\">\n"
                    "<Configuration BackgroundImage=\"" + value + "\"/>\n</Config>");
        };
        QString err;
        // Valid base64 of 12 characters, which makes 12 × 3 / 4 = 9 bytes. Decoding succeeds, and
        // the refusal comes from the content not being a picture.
        write("bm90IGEgcG5n");
        QVERIFY(readProjectFile(dir.filePath("bg.kprj"), *plan, ProjectWizardHooks(), &err));
        QVERIFY(plan->backgroundSource->isNull());
        toldOnce(QStringLiteral("its 9 bytes are no PNG picture"));

        // Only the width is large. With 6000 × 10 = 60,000 pixels the image takes little memory,
        // so the refusal here does not depend on a large area, and the test stays quick.
        QImage big(6000, 10, QImage::Format_RGB32);
        big.fill(Qt::white);
        // The PNG is made in memory by Qt itself, so it is a valid picture and can be refused for
        // its size alone.
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        big.save(&buf, "PNG");
        *plan->backgroundSource = QPixmap(8, 8);
        write(png.toBase64());
        QVERIFY(readProjectFile(dir.filePath("bg.kprj"), *plan, ProjectWizardHooks(), &err));
        QVERIFY(plan->backgroundSource->isNull());
        toldOnce(QStringLiteral("6000 × 10 pixels"));

        // An empty value is no background, not a broken one.
        write("");
        // The load succeeds without a warning, unlike the two cases above where the key held
        // something that could not be used.
        QVERIFY(readProjectFile(dir.filePath("bg.kprj"), *plan, ProjectWizardHooks(), &err));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);

        *plan->backgroundSource = QPixmap(8, 8);
        // This fixture has no background key. The 8 × 8 picture set just before must still be
        // there, whereas the refused images above left the plan with none.
        QVERIFY(readProjectFile(dataFile("site-v11.kprj"), *plan, ProjectWizardHooks(), &err));
        QCOMPARE(plan->backgroundSource->size(), QSize(8, 8));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 0);
    }

};

// Supplies main with an application object, which this test needs because QPixmap can not be used
// without a GUI application. The moc file is included below since the class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_MAIN(tst_projectreaders)
#include "tst_projectreaders.moc"
