// The simulated sensor's target-list blocks, without a network: the reduced
// block's layout, the cells a target lights up in the first map, the limit of
// 512 targets, and the reflections of a scene.
// test-options: LIBS sim

#include <QtTest>

#include <cstring>

#include "simtargetlist.h"
#include "simtargetlistframe.h"
#include "targetliststream.h"
#include "trafficscene.h"

class tst_TargetListFrame : public QObject
{
    Q_OBJECT

private slots:
    void reducedBlockLayout()
    {
        sim::TargetListFrameBuilder b;
        std::vector<sim::RadarTarget> targets(3);
        for (int i = 0; i < 3; ++i) {
            targets[std::size_t(i)].rangeM = 20.0f + 10.0f * float(i);
            targets[std::size_t(i)].level = 50.0f;
        }
        b.build(targets, 1234, 5678);
        const VMR6400_TargetList_t &full = b.full();
        QCOMPARE(full.header.format, int16_t(0));
        QCOMPARE(full.header.frameCounter, int16_t(1234));
        QCOMPARE(full.header.timeMs, 5678u);
        QCOMPARE(int(full.header.count), 3);
        QCOMPARE(full.targets[2].rangeM, 40.0f);
        const unsigned char *reduced = b.reducedBytes();
        QVERIFY(std::memcmp(reduced, &full, 20500) == 0);
        QVERIFY(std::memcmp(reduced + 20500, full.tail, 16) == 0);
        QCOMPARE(full.tail[3], sim::TargetListFrameBuilder::TailWords[3]);
    }

    void mapPeaksFollowTheTargets()
    {
        sim::TargetListFrameBuilder b;
        sim::RadarTarget t;
        t.rangeM = 100.0f;
        t.radialSpeedMs = -20.0f;
        t.level = 99.0f;
        b.build({t}, 1, 0);
        const int row = b.rangeRow(100.0f), column = b.dopplerColumn(-20.0f);
        QCOMPARE(b.full().magnitudeMap[row][column], 99.0f);
        // The next list without the target puts the floor back.
        b.build({}, 2, 0);
        QVERIFY(b.full().magnitudeMap[row][column] < 20.0f);
        QCOMPARE(int(b.full().header.count), 0);
    }

    void atMost512Targets()
    {
        sim::TargetListFrameBuilder b;
        std::vector<sim::RadarTarget> many(600);
        for (auto &t : many)
            t.rangeM = 1000.0f; // beyond the map: clamped to its last row
        b.build(many, 1, 0, 1);
        QCOMPARE(int(b.full().header.count), VMR6400_MAX_TARGETS);
        QCOMPARE(b.full().header.format, int16_t(1));
    }

    void sceneReflections()
    {
        sim::TrafficScene scene("default");
        scene.advance(1.0);
        const std::vector<sim::RadarTarget> targets = sim::TargetListStream::targetsOf(scene);
        QVERIFY(!targets.empty());
        QVERIFY(targets.size() >= scene.objects().size() / 2);
        for (const sim::RadarTarget &t : targets) {
            QVERIFY(t.rangeM >= 1.0f);
            QVERIFY(t.azimuthDeg >= -180.0f && t.azimuthDeg <= 180.0f);
            QVERIFY(t.level > 0.0f);
        }
    }
};

QTEST_GUILESS_MAIN(tst_TargetListFrame)
#include "tst_targetlistframe.moc"
