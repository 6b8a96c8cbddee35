// The project file as written: the value texts, the document's layout and
// element counts (checked with a DOM parser of its own), the exact scale, the
// version test, and a write that fails.

#include <QBuffer>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

#include "projectfile.h"
#include "projecttestutil.h"

using namespace projecttest;

namespace {

// Checks what the project writer puts out, from single values up to whole files. The layout, scale
// and bounds tests change a fresh plan, turn it into a ProjectSite and write it to memory here,
// under a fixed time so that the date in the Config tag can be compared as text. They then look at
// the raw bytes where order and indentation matter, and fetch single values by key through
// attributeOf. The version and failed write tests need real paths and work in a temporary folder.
QByteArray writeToBytes(const ProjectSite &site)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly | QIODevice::Text);
    writeProjectDocument(&buf, site, 6400, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    return out;
}

// Every key is an attribute of its own Configuration element, so the elements are walked until one
// carries the key. A missing key gives a marker text instead of an empty string, because a key
// such as BackgroundImage can be present and empty.
QString attributeOf(const QByteArray &doc, const QString &key)
{
    QDomDocument dom;
    dom.setContent(doc);
    const QDomNodeList list = dom.elementsByTagName(QStringLiteral("Configuration"));
    for (int i = 0; i < list.size(); ++i) {
        const QDomElement e = list.at(i).toElement();
        if (e.hasAttribute(key))
            return e.attribute(key);
    }
    return QStringLiteral("<absent>");
}

} // namespace

class tst_projectwriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    // All values travel as double, which holds every float and every 32-bit integer exactly;
    // valueTexts casts them back to the type under test. Rows such as double(0.1f) start from the
    // float, so that the cast returns the very same float.
    void valueTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("float 10") << "float" << 10.0 << "10.00";
        QTest::newRow("float 0.25") << "float" << 0.25 << "0.25";
        QTest::newRow("float unset") << "float" << -9999.0 << "-9999.00";
        QTest::newRow("float 0.1") << "float" << double(0.1f) << "0.10";
        // Two decimals, rounded: 0.037 is written 0.04.
        QTest::newRow("float 0.037") << "float" << double(0.037f) << "0.04";
        QTest::newRow("float lat") << "float" << double(48.137154f) << "48.14";
        QTest::newRow("float 1/3") << "float" << double(1.0f / 3.0f) << "0.33";
        QTest::newRow("double rotation") << "double" << -33.456 << "-33.46";
        // Keys two decimals would change: as many as it takes to read back.
        QTest::newRow("exact 0.037") << "exact" << double(0.037f) << "0.037";
        QTest::newRow("exact 0.25") << "exact" << 0.25 << "0.25";
        // Two decimals are the minimum even for exact values: 10 stays 10.00, and more digits
        // appear only where two would read back as another float.
        QTest::newRow("exact 10") << "exact" << 10.0 << "10.00";
        QTest::newRow("exact lat") << "exact" << double(48.137154f) << "48.137154";
        QTest::newRow("exact lng") << "exact" << double(-122.41942f) << "-122.41942";
        // Eight digits are needed here: 0.33 or 0.3333333 would read back as a different float
        // than 1.0f / 3.0f.
        QTest::newRow("exact 1/3") << "exact" << double(1.0f / 3.0f) << "0.33333334";
        QTest::newRow("exact 10 ft") << "exact" << double(10.0f * 0.3048f) << "3.048";
        QTest::newRow("int -5") << "int" << -5.0 << "-5";
        QTest::newRow("uint max") << "uint" << 4294967295.0 << "4294967295";
    }

    // The writer is left without auto formatting, so the whole output is one line and can be
    // compared as a single string. A kind that matches none of the names is written as unsigned.
    void valueTexts()
    {
        QFETCH(QString, kind);
        QFETCH(double, value);
        QFETCH(QString, text);
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        QXmlStreamWriter w(&buf);
        w.writeStartElement("Config");
        if (kind == "float")
            writeXmlFloat(w, "Configuration", "K", float(value));
        else if (kind == "double")
            writeXmlDouble(w, "Configuration", "K", value);
        else if (kind == "exact")
            writeXmlExactFloat(w, "Configuration", "K", float(value));
        else if (kind == "int")
            writeXmlInt(w, "Configuration", "K", int(value));
        else
            writeXmlUInt(w, "Configuration", "K", uint(value));
        w.writeEndElement();
        QCOMPARE(QString::fromUtf8(out), QStringLiteral("<Config><Configuration K=\"%1\"/></Config>").arg(text));
    }

    void stringsAreEscaped()
    {
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        QXmlStreamWriter w(&buf);
        writeXmlString(w, "Configuration", "Empty", QString());
        writeXmlString(w, "Configuration", "Name", "a&b \"c\" <d>");
        // No further element is written after the second one, so its closing mark must already be
        // in the buffer when writeXmlString returns.
        QCOMPARE(out, QByteArray("<Configuration Empty=\"\"/><Configuration Name=\"a&amp;b &quot;c&quot; &lt;d&gt;\"/>"));
    }

    // One sensor without points: 13 plan keys, 11 + 64 x 211 + 40 sensor
    // keys, 7 view flags, 500 lineal and 1200 label keys.
    void documentLayout_data()
    {
        QTest::addColumn<int>("sensors");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("elements");
        // The sum is 13 + 13555 + 7 + 500 + 1200 = 15275, where one sensor takes 11 + 13504 + 40 =
        // 13555. A point adds two elements, X and Y, so 5 points add 10, and a second sensor adds
        // another 13555. A new key in the writer changes these numbers.
        QTest::newRow("one sensor") << 1 << 0 << 15275;
        QTest::newRow("one sensor, 5 points") << 1 << 5 << 15275 + 10;
        QTest::newRow("two sensors") << 2 << 0 << 15275 + 13555;
    }

    void documentLayout()
    {
        QFETCH(int, sensors);
        QFETCH(int, points);
        QFETCH(int, elements);
        auto plan = makePlan();
        plan->nrOfSensors = uint8_t(sensors);
        // The points are split over both kinds of zone: of 5, three go to event zone 3 and two to
        // ignore zone 9, so the element count covers both.
        plan->sensors[0].eventZones[3].nrOfZonePoints = qMin(points, 3);
        plan->sensors[0].ignoreZones[9].nrOfZonePoints = points - qMin(points, 3);
        const QByteArray doc = writeToBytes(*ProjectSite::fromPlot(*plan));

        QDomDocument dom;
        QString err;
        QVERIFY2(dom.setContent(doc, &err), qPrintable(err));
        QCOMPARE(dom.documentElement().tagName(), QStringLiteral("Config"));
        QCOMPARE(dom.elementsByTagName("ProductInformation").size(), 1);
        QCOMPARE(dom.elementsByTagName("ProductInformation").at(0).toElement().attribute("ProductCode"),
                 QStringLiteral("6400"));
        QCOMPARE(dom.elementsByTagName("Configuration").size(), elements);

        // The document ends without a line break, so the last entry is the closing Config tag. The
        // loop below leaves out that line and the first two; the others must be indented by
        // exactly four spaces, which also shows that no element is nested deeper.
        const QList<QByteArray> lines = doc.split('\n');
        QCOMPARE(lines[0], QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        QCOMPARE(lines[1], QByteArray("<Config date=\"2024_03_05_14:07:09\" Version=\"1.1\">"));
        QVERIFY(lines[2].startsWith("    <ProductInformation ProductCode=\"6400\"/>"));
        QVERIFY(lines[3].startsWith("    <Configuration BackgroundImage=\"\"/>"));
        QVERIFY(doc.endsWith("</Config>"));
        for (int i = 2; i < lines.size() - 1; ++i)
            QVERIFY2(lines[i].startsWith("    <") && !lines[i].startsWith("     "), lines[i].constData());
        // Points follow their zone's keys, X before Y, only up to the count.
        if (points > 0) {
            QVERIFY(doc.contains("Radarsensor_0_EventZone_3_EtaPoint_Y=\"0.00\"/>\n    <Configuration "
                                 "Radarsensor_0_EventZone_3_ZonePoint_0_X="));
            QVERIFY(!doc.contains("Radarsensor_0_EventZone_3_ZonePoint_3_X"));
        }
        // Event zone 0 has no points, so its conditions follow the eta point directly. This fixes
        // the order within a zone: keys, points, conditions.
        QVERIFY(doc.contains("Radarsensor_0_EventZone_0_EtaPoint_Y=\"0.00\"/>\n    <Configuration "
                             "Radarsensor_0_EventZone_0_Condition_0_Enable="));
        QCOMPARE(doc.contains("Radarsensor_1_"), sensors == 2);
    }

    // The scale of the plan and of the background read back as the same float.
    void scaleIsExact_data()
    {
        QTest::addColumn<float>("meterPerPixel");
        QTest::addColumn<float>("scale");
        QTest::addColumn<QString>("mppText");
        QTest::addColumn<QString>("scaleText");
        // The background scale is not padded to two decimals as MeterPerPixel is: 100 is written
        // as 100, not 100.00.
        QTest::newRow("two decimals suffice") << 0.25f << 100.0f << "0.25" << "100";
        QTest::newRow("0.037") << 0.037f << 150.0f << "0.037" << "150";
        QTest::newRow("0.0123") << 0.0123f << 99.5f << "0.0123" << "99.5";
        // An empty expected text means that only the value read back is checked, not how it is
        // spelled.
        QTest::newRow("tiny") << 0.0001234f << 1.0f << QString() << "1";
        QTest::newRow("odd float") << 0.123456789f << 333.33f << QString() << QString();
    }

    void scaleIsExact()
    {
        QFETCH(float, meterPerPixel);
        QFETCH(float, scale);
        QFETCH(QString, mppText);
        QFETCH(QString, scaleText);
        auto plan = makePlan();
        plan->meterPerPixel = meterPerPixel;
        plan->backgroundScale = scale;
        const QByteArray doc = writeToBytes(*ProjectSite::fromPlot(*plan));
        const QString m = attributeOf(doc, "MeterPerPixel");
        const QString s = attributeOf(doc, "BackgroundImageScale");
        // An absent key cannot pass here: its marker text converts to 0, which is not among the
        // values in the table.
        QCOMPARE(m.toFloat(), meterPerPixel);
        QCOMPARE(s.toFloat(), scale);
        if (!mppText.isEmpty())
            QCOMPARE(m, mppText);
        if (!scaleText.isEmpty())
            QCOMPARE(s, scaleText);
        // Everything else keeps two decimals.
        QCOMPARE(attributeOf(doc, "Zoomfaktor"), QStringLiteral("1.00"));
        QCOMPARE(attributeOf(doc, "Background_PosX"), QStringLiteral("0.00"));
    }

    // The version is expected as ten times the number in the file, so 1.1 gives 11. A Config tag
    // with a date but no Version counts as 10, while content in which no such tag is found counts
    // as 11.
    void version_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("version");
        QTest::newRow("1.1 on line 2") << QByteArray("<?xml version=\"1.0\"?>\n<Config date=\"x\" Version=\"1.1\">\n</Config>") << 11;
        QTest::newRow("1.0 on line 2") << QByteArray("<?xml version=\"1.0\"?>\n<Config date=\"x\" Version=\"1.0\">\n</Config>") << 10;
        QTest::newRow("no Version") << QByteArray("<?xml version=\"1.0\"?>\n<Config date=\"2019_01_01\">\n</Config>") << 10;
        QTest::newRow("1.1 on a later line of the tag")
            << QByteArray("<?xml version=\"1.0\"?>\n<Config date=\"x\"\n        Version=\"1.1\">\n</Config>") << 11;
        QTest::newRow("1.0 on a later line of the tag")
            << QByteArray("<?xml version=\"1.0\"?>\n<Config date=\"x\"\n        Version=\"1.0\">\n</Config>") << 10;
        QTest::newRow("Version before date")
            << QByteArray("<?xml version=\"1.0\"?>\n<Config Version=\"1.0\" date=\"x\">\n</Config>") << 10;
        QTest::newRow("match on line 3") << QByteArray("a\nb\n<Config date=\"x\">\n") << 10;
        QTest::newRow("match on line 4") << QByteArray("a\nb\nc\n<Config date=\"x\">\n") << 11;
        QTest::newRow("empty") << QByteArray() << 11;
        // The length is given because the bytes contain zeros, at which a plain string constructor
        // would stop.
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0", 11) << 11;
        QTest::newRow("case matters") << QByteArray("<config date=\"x\">\n") << 11;
    }

    void version()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, version);
        QTemporaryDir dir;
        const QString path = dir.filePath("v.kprj");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the content to disk before projectFileVersion opens the path itself.
        f.close();
        QCOMPARE(projectFileVersion(path), version);
    }

    void versionOfMissingAndWrittenFiles()
    {
        QTemporaryDir dir;
        // A file that cannot be opened gets the same answer as one without a recognised tag.
        QCOMPARE(projectFileVersion(dir.filePath("none.kprj")), 11);
        auto plan = makePlan();
        QString err;
        QVERIFY(writeProjectSite(dir.filePath("w.kprj"), *ProjectSite::fromPlot(*plan), 6400, &err));
        QCOMPARE(projectFileVersion(dir.filePath("w.kprj")), 11);
    }

    // A write that cannot happen says so; an existing file is not touched.
    void failedWriteIsReported()
    {
        QTemporaryDir dir;
        auto plan = makePlan();
        QString err;
        QVERIFY(!writeProjectSite(dir.filePath("missing/folder/x.kprj"), *ProjectSite::fromPlot(*plan),
                                  6400, &err));
        QVERIFY(!err.isEmpty());
        // Cleared so that the second check cannot pass on the message of the first failure.
        err.clear();
        // Here the path exists but is a folder, which cannot be opened for writing as a file.
        QVERIFY(!writeProjectSite(dir.path(), *ProjectSite::fromPlot(*plan), 6400, &err));
        QVERIFY(!err.isEmpty());
    }

    // The project file beside a recording is never the recording itself.
    void projectBesideRecording_data()
    {
        // Only the last suffix is replaced, whatever its case, so a.b.bin becomes a.b.kprj. A
        // recording already named .kprj gets the suffix appended, since replacing it would give
        // the recording's own name.
        QTest::addColumn<QString>("recording");
        QTest::addColumn<QString>("project");
        QTest::newRow("bin") << "/data/site.bin" << "/data/site.kprj";
        QTest::newRow("upper case") << "/data/rec.BIN" << "/data/rec.kprj";
        QTest::newRow("other suffix") << "/data/rec.dat" << "/data/rec.kprj";
        QTest::newRow("no suffix") << "/data/rec" << "/data/rec.kprj";
        QTest::newRow("two dots") << "/data/a.b.bin" << "/data/a.b.kprj";
        QTest::newRow("named kprj") << "/data/x.kprj" << "/data/x.kprj.kprj";
    }

    void projectBesideRecording()
    {
        QFETCH(QString, recording);
        QFETCH(QString, project);
        QCOMPARE(projectFileNameFor(recording), project);
    }

    // Length bytes and point counts beyond their fields never reach past them.
    void oversizedRecordsAreBounded()
    {
        auto plan = makePlan();
        sw_eventzones_t &z = plan->sensors[0].eventZones[0];
        // The name fills all 20 bytes and leaves no terminating zero, so the writer has to stop at
        // the field's size and cannot rely on the length or on a zero byte.
        std::memcpy(z.zoneName, "ABCDEFGHIJKLMNOPQRST", 20);
        z.zoneNameLength = 200;
        z.nrOfZonePoints = 500;
        plan->sensors[0].ignoreZones[0].nrOfZonePoints = -3;
        plan->labels[0].textLength = 255;
        plan->nrOfSensors = 7;
        const QByteArray doc = writeToBytes(*ProjectSite::fromPlot(*plan));
        QCOMPARE(attributeOf(doc, "Radarsensor_0_EventZone_0_ZoneName"), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        // Counts are clamped at both ends: 500 points become 20, with index 19 the last one
        // written, -3 becomes 0, and 7 sensors become 2.
        QCOMPARE(attributeOf(doc, "Radarsensor_0_EventZone_0_NrOfZonePoints"), QStringLiteral("20"));
        QVERIFY(doc.contains("Radarsensor_0_EventZone_0_ZonePoint_19_Y"));
        QCOMPARE(attributeOf(doc, "Radarsensor_0_IgnoreZone_0_NrOfZonePoints"), QStringLiteral("0"));
        QCOMPARE(attributeOf(doc, "Radarsensor_nrOfSensors"), QStringLiteral("2"));
        QVERIFY(!doc.contains("Radarsensor_2_"));
    }
};

QTEST_MAIN(tst_projectwriter)
#include "tst_projectwriter.moc"
