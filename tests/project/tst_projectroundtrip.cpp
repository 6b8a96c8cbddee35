// A site written and read back is the same site, for a table of sites; a
// second write of what was read gives the same document.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "projectfile.h"
#include "projectreader.h"
#include "projecttestutil.h"

using namespace projecttest;

// Round-trips a table of sites through the writer and the reader. For each row a plan is filled
// from a SiteCase and written, then read into a second plan that may already hold other data, and
// the two plans are compared. The second plan is then written as well, so that both documents can
// be compared, and the calls the reader made to the logged wizard hooks are checked last.
Q_DECLARE_METATYPE(projecttest::SiteCase)

class tst_projectroundtrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolate(); }

    // Each row stores a copy of the case, so c can be reused, but a flag has to be switched off
    // again before the next row or its contents would join that row too.
    void roundTrip_data()
    {
        QTest::addColumn<SiteCase>("site");
        QTest::addColumn<bool>("dirtyTarget");   // the plan read into holds other zones and labels
        SiteCase c;
        QTest::newRow("plan only") << c << false;
        c.eventZones = true;
        QTest::newRow("zones with conditions") << c << true;
        c.eventZones = false;
        c.ignoreZones = true;
        QTest::newRow("ignore zones") << c << true;
        c.ignoreZones = false;
        c.labels = true;
        QTest::newRow("labels with cut texts") << c << true;
        c.labels = false;
        c.lineals = true;
        QTest::newRow("lineals") << c << true;
        SiteCase two;
        two.twoSensors = two.eventZones = two.ignoreZones = true;
        QTest::newRow("two sensors") << two << false;
        // The unit changes what the wizard is told about the reference length: 12.50 becomes
        // 41.01, since 12.5 / 0.3048 = 41.0105.
        SiteCase imperial;
        imperial.imperial = imperial.eventZones = imperial.labels = true;
        QTest::newRow("imperial units") << imperial << false;
        SiteCase all;
        all.eventZones = all.ignoreZones = all.labels = all.lineals = all.twoSensors = all.background = true;
        all.zonesPerSensor = 64;
        QTest::newRow("everything, 64 zones, background") << all << true;
    }

    void roundTrip()
    {
        QFETCH(SiteCase, site);
        QFETCH(bool, dirtyTarget);
        QTemporaryDir dir;
        const QString first = dir.filePath("first.kprj");
        const QString second = dir.filePath("second.kprj");

        auto source = makePlan();
        fillSite(*source, site);
        QString err;
        QVERIFY2(writeProjectSite(first, *ProjectSite::fromPlot(*source), 6400, &err), qPrintable(err));

        auto target = makePlan();
        target->distanceUnit = source->distanceUnit;
        if (dirtyTarget) {
            SiteCase other;
            // The leftovers must be overwritten or cleared by the read; a reader that only set
            // what is enabled in the file would leave them behind and show up in the differences.
            other.eventZones = other.labels = other.lineals = other.ignoreZones = true;
            other.twoSensors = site.twoSensors;
            fillSite(*target, other);
            // Different contents in the slots the source leaves free.
            target->sensors[0].eventZones[63].enable = 1;
            target->labels[50].enable = 1;
            target->lineals[50].enable = 1;
            target->sensors[0].ignoreZones[1].enable = 1;
        }
        HookLog log;
        QVERIFY2(readProjectFile(first, *target, log.hooks(), &err), qPrintable(err));
        const QStringList diff = differences(*source, *target);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.mid(0, 10).join('\n')));

        QVERIFY(writeProjectSite(second, *ProjectSite::fromPlot(*target), 6400, &err));
        QFile a(first), b(second);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // The Config tag carries the time of writing, so two writes a second apart would differ
        // without this.
        QCOMPARE(withoutDate(b.readAll()), withoutDate(a.readAll()));

        // What the wizard is shown: the reference length in its unit, the
        // scale as a whole percentage, the sensor count.
        QVERIFY(log.calls.contains(site.imperial ? "referenceLength 41.01" : "referenceLength 12.50"));
        QVERIFY(log.calls.contains("scale 150"));
        QVERIFY(log.calls.contains(site.twoSensors ? "sensorCount 2" : "sensorCount 1"));
        // Label slot 12 is listed as number 13: the shown number counts from one, the slot from
        // zero.
        if (site.labels) {
            QCOMPARE(int(target->labels[0].textLength), 255);
            QVERIFY(log.calls.contains("addTextLabel 1 Textlabel 13 12"));
        }
        // All 20 bytes are compared, so the three after the 17-character name must be zero.
        if (site.eventZones)
            QCOMPARE(QByteArray(target->sensors[0].eventZones[0].zoneName, 20),
                     QByteArray("Lane 0 & \"0\" <in>").leftJustified(20, '\0'));
    }
};

QTEST_MAIN(tst_projectroundtrip)
#include "tst_projectroundtrip.moc"
