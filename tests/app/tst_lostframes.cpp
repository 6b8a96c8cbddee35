// The lost-frame count of a recording, one table for its three readers: the
// recording indicator fed by the acquisition worker from the recorder's own
// count while the lists come (a real worker with scripted sensor answers and
// clock, a real recorder whose disk refuses the scripted writes, and a real
// indicator joined to it as the main window joins them), the reader's scan of
// the file the recorder wrote and a fresh check of it. Each row is
// a sequence of frame counters with the times they came, and the lists whose
// write failed (the file lacks them). The worker's handle is real (a closed
// connection to the simulated sensor); what it answers is scripted.
// test-options: SENSOR ASAN TIMEOUT 600

#include "aquisitionclass.h"
#include "../recording/support/clockrows.h"
#include "scratch.h"
#include "qplaybackdata.h"
#include "recfilechecker.h"
#include "lostframes.h"
#include "qrecorddata.h"
#include "recheader.h"
#include "recordactivewidget.h"
#include "recordingrecovery.h"
#include "ui_recordactivewidget.h"
#include "testdeadline.h"

#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <deque>
#include <memory>

namespace {

struct Script
{
    QMutex lock;
    std::deque<int> counters;
    std::deque<qint64> stamps;
    std::deque<quint32> times; // the sensor's, in the list
    qint64 now = 0;
} script;

int targetList(APIHandle_t, VMR6400_TargetList_t *list)
{
    QMutexLocker l(&script.lock);
    if (script.counters.empty()) {
        list->header.listState = VMR6400_TARGETLIST_READ_BEFORE;
        return 0;
    }
    list->header.listState = VMR6400_LIST_NEW;
    list->header.frameCounter = int16_t(uint16_t(script.counters.front()));
    list->header.timeMs = script.times.front();
    script.now = script.stamps.front();
    script.counters.pop_front();
    script.stamps.pop_front();
    script.times.pop_front();
    return 0;
}

int objectList(APIHandle_t, VMR6400_ObjectList_t *list)
{
    list->header.listState = VMR6400_LIST_NEW;
    return 0;
}

int output(APIHandle_t, int) { return 0; }

// The disk: refuses the writes of the scripted lists (records are numbered
// from 1, in the order the lists were taken).
QMutex failLock;
QSet<quint64> failingRecords;

int scriptedDisk(uint64_t record)
{
    QMutexLocker l(&failLock);
    return failingRecords.contains(record) ? ENOSPC : 0;
}

qint64 listTime()
{
    QMutexLocker l(&script.lock);
    return script.now;
}

QVector<qint64> every50(int n, qint64 from = 1000000)
{
    QVector<qint64> v;
    for (int i = 0; i < n; ++i)
        v << from + 50 * i;
    return v;
}

QVector<int> run(int from, int n)
{
    QVector<int> v;
    for (int i = 0; i < n; ++i)
        v << uint16_t(from + i);
    return v;
}

// How the lists' arrival stamps fall, and where in them the counter does
// something (`at`): the record the stamps make no loss of.
struct StampPattern
{
    const char *name;
    QVector<qint64> stamps;
    int at;
    QString gaps; // the gaps line the pattern's silences make, or ""
};

QVector<StampPattern> stampPatterns()
{
    const qint64 t0 = 1000000;
    auto steps = [](QVector<qint64> &v, int n, qint64 step) {
        for (int i = 0; i < n; ++i)
            v << v.last() + step;
    };
    QVector<StampPattern> out;
    {
        // The sensor's first 1.5 s at once, then 2.5 s of lists.
        QVector<qint64> v(30, t0);
        steps(v, 55, 50);
        out.push_back({"1.5 s at once at the start", v, 80, QString()});
    }
    {
        QVector<qint64> v{t0};
        steps(v, 7, 1);
        steps(v, 20, 50);
        out.push_back({"1 ms apart at the start", v, 20, QString()});
    }
    {
        QVector<qint64> v{t0};
        steps(v, 14, 50);
        v << v.last() + 1000;
        steps(v, 19, 1);
        steps(v, 12, 50);
        out.push_back({"a stall and a burst in the middle", v, 37, recording::gapsText(1, 1000)});
    }
    {
        // Lists held 0.7 s come at once; the counter's turn is among them.
        QVector<qint64> v{t0};
        steps(v, 19, 50);
        v << v.last() + 700;
        steps(v, 13, 0);
        out.push_back({"a burst at the end", v, 27, recording::gapsText(1, 700)});
    }
    out.push_back({"one stamp throughout", QVector<qint64>(30, t0), 15, QString()});
    {
        QVector<qint64> v{t0};
        steps(v, 9, 50);
        v << v.last() - 2000;
        steps(v, 19, 50);
        out.push_back({"stamps stepping back", v, 20, QString()});
    }
    {
        QVector<qint64> v{t0};
        steps(v, 19, 50);
        v << v.last() + 60000;
        steps(v, 15, 50);
        out.push_back({"a minute's silence", v, 31, recording::gapsText(1, 60000)});
    }
    {
        QVector<qint64> v{t0};
        steps(v, 24, 100);
        out.push_back({"10 lists a second", v, 15, QString()});
    }
    {
        QVector<qint64> v{t0};
        steps(v, 39, 10);
        out.push_back({"100 lists a second", v, 25, QString()});
    }
    return out;
}

// A sensor's counter over n lists that steps by one except at `at`, where it
// does what `kind` says; none of them loses a list.
QVector<int> counterCase(const QString &kind, int n, int at)
{
    QVector<int> v(n);
    // The counter before the turn, and where it goes then.
    int before = 40000;
    int after = 40001;
    if (kind == "back by 1 across the wrap")
        before = 0, after = 65535;
    else if (kind == "back by 100 across the wrap")
        before = 2, after = uint16_t(2 - 100);
    else if (kind == "back by 5000 across the wrap")
        before = 2, after = uint16_t(2 - 5000);
    else if (kind == "jump 10 to 30000")
        before = 10, after = 30000;
    else if (kind == "restart 40000 to 3")
        before = 40000, after = 3;
    for (int i = 0; i < at; ++i)
        v[i] = uint16_t(before - (at - 1 - i));
    for (int i = at; i < n; ++i)
        v[i] = uint16_t(after + (i - at));
    if (kind == "constant") // four lists repeat the one before
        for (int i = at; i < n; ++i)
            v[i] = i < at + 4 ? before : uint16_t(before + 1 + (i - at - 4));
    return v;
}

} // namespace

class tst_lostframes : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    APIHandle_t kSensor1 = nullptr;

private slots:
    void initTestCase()
    {
        const QList<APIHandle_t> handles = apptest::closedSensorHandles(1);
        QCOMPARE(handles.size(), 1);
        kSensor1 = handles[0];
        qRecordData::setWriteHook(scriptedDisk);
    }
    void cleanupTestCase() { qRecordData::setWriteHook(nullptr); }

    void counting_data()
    {
        QTest::addColumn<QVector<int>>("counters");
        QTest::addColumn<QVector<qint64>>("stamps");
        QTest::addColumn<QVector<int>>("failed");    // lists whose write fails
        QTest::addColumn<uint>("lost");              // indicator and check
        QTest::addColumn<uint>("readerLost");        // the reader's scan
        QTest::addColumn<uint>("restarts");
        QTest::addColumn<QString>("gaps");           // the gaps line, or ""

        QTest::newRow("7 8 9 12") << QVector<int>{7, 8, 9, 12} << every50(4) << QVector<int>{} << 2u << 2u << 0u << QString();
        QTest::newRow("10 11 12 13 17") << QVector<int>{10, 11, 12, 13, 17} << every50(5) << QVector<int>{} << 3u
                                        << 3u << 0u << QString();
        QTest::newRow("through the wrap") << QVector<int>{65534, 65535, 0, 1} << every50(4) << QVector<int>{} << 0u
                                          << 0u << 0u << QString();
        QTest::newRow("repeated counter") << QVector<int>{100, 100, 100} << every50(3) << QVector<int>{} << 0u << 0u
                                          << 0u << QString();
        QTest::newRow("gap across the wrap") << QVector<int>{65533, 65534, 2, 3} << every50(4) << QVector<int>{} << 3u
                                             << 3u << 0u << QString();
        QTest::newRow("restart: 40000 then 3") << QVector<int>{39998, 39999, 40000, 3, 4} << every50(5)
                                               << QVector<int>{} << 0u << 0u << 1u << QString();
        // A jump the time allows (a minute's lists more than the interval
        // holds) loses the lists between; one further is a restart,
        // whichever raw value is the larger.
        QTest::newRow("jump by 13") << QVector<int>{7, 8, 9, 22, 23} << every50(5) << QVector<int>{} << 12u << 12u << 0u
                                    << QString();
        // 500 lists need 5 s even at 100 lists a second: after 150 ms the
        // counter cannot have run on that far; after 6 s it can.
        QTest::newRow("jump by 500 across the wrap, 150 ms in")
            << QVector<int>{65300, 65301, 65302, 266, 267} << every50(5) << QVector<int>{} << 0u << 0u << 1u
            << QString();
        QTest::newRow("jump by 500 across the wrap, 6 s in")
            << run(65536 - 120, 120) + QVector<int>{499, 500} << every50(122) << QVector<int>{} << 499u << 499u
            << 0u << QString();
        QTest::newRow("jump: 10 then 30000")
            << QVector<int>{8, 9, 10, 30000, 30001} << every50(5) << QVector<int>{} << 0u << 0u << 1u << QString();
        QTest::newRow("jump: 10 then 40000")
            << QVector<int>{8, 9, 10, 40000, 40001} << every50(5) << QVector<int>{} << 0u << 0u << 1u << QString();
        // A step back across the wrap is a restart as one without it.
        QTest::newRow("back by 1 across the wrap") << QVector<int>{65534, 65535, 0, 65535, 0, 1} << every50(6)
                                                   << QVector<int>{} << 0u << 0u << 1u << QString();
        QTest::newRow("back by 100 across the wrap") << QVector<int>{65535, 0, 1, 2, 65438, 65439} << every50(6)
                                                     << QVector<int>{} << 0u << 0u << 1u << QString();
        QTest::newRow("back by 5000 across the wrap") << QVector<int>{65535, 0, 1, 2, 60538, 60539} << every50(6)
                                                      << QVector<int>{} << 0u << 0u << 1u << QString();
        QTest::newRow("back by 100 without the wrap")
            << QVector<int>{500, 501, 502, 402, 403} << every50(5) << QVector<int>{} << 0u << 0u << 1u << QString();
        // Unless the time between says the counter went round: 65436 lists
        // at 50 ms are 3271.8 s.
        {
            QVector<qint64> round = every50(4);
            const qint64 last = round.last() + 65436 * 50;
            round << last << last + 50;
            QTest::newRow("back by 100 after the time of 65436 lists")
                << QVector<int>{65535, 0, 1, 2, 65438, 65439} << round << QVector<int>{} << 65435u << 65435u << 0u
                << "gaps: 1 (longest 3271.8 s)";
        }
        QTest::newRow("restart: 9 then 3") << QVector<int>{7, 8, 9, 3, 4} << every50(5) << QVector<int>{} << 0u << 0u
                                           << 1u << QString();

        // A 5 s outage: the sensor's 20 lists a second, 99 of them missing.
        QVector<qint64> silent = every50(10);
        const qint64 before = silent.last();
        silent << before + 5000 << before + 5050 << before + 5100;
        // Every silence is a gap, also one whose lists are counted lost.
        QTest::newRow("5 s silence, then a restart") << run(100, 10) + QVector<int>{1, 2, 3} << silent
                                                     << QVector<int>{} << 99u << 99u << 1u
                                                     << "gaps: 1 (longest 5.0 s)";
        QTest::newRow("5 s silence, the counter shows it") << run(100, 10) + QVector<int>{209, 210, 211} << silent
                                                           << QVector<int>{} << 99u << 99u << 0u
                                                           << "gaps: 1 (longest 5.0 s)";
        // The counter went on by one: the sensor sent nothing in between.
        QTest::newRow("5 s pause, the counter goes on") << run(100, 13) << silent << QVector<int>{} << 0u << 0u
                                                        << 0u << "gaps: 1 (longest 5.0 s)";
        // Two pauses, the longer first: "longest" is the longest, not the last.
        {
            QVector<qint64> twoPauses = silent;
            const qint64 after = twoPauses.last();
            twoPauses << after + 2000 << after + 2050 << after + 2100;
            QTest::newRow("5 s pause, then a 2 s one") << run(100, 16) << twoPauses << QVector<int>{} << 0u << 0u
                                                       << 0u << "gaps: 2 (longest 5.0 s)";
        }
        // The reader was held up 150 ms: the API kept the lists, they come in
        // a burst, nothing is lost.
        QTest::newRow("late reader, lists kept")
            << run(1, 9) << QVector<qint64>{0, 50, 100, 150, 200, 250, 400, 400, 450} << QVector<int>{} << 0u << 0u
            << 0u << QString();

        // A stall of 3 s, then the lists the sensor held back in a burst: none
        // lost, one gap; the burst's spacing does not shorten the cycle, so
        // the lists after it at the usual 50 ms are no gaps.
        {
            QVector<qint64> burst = every50(40);
            const qint64 stalled = burst.last() + 3000;
            for (int i = 0; i < 300; ++i)
                burst << stalled + i;
            for (int i = 1; i <= 20; ++i)
                burst << stalled + 299 + 50 * i;
            QTest::newRow("3 s stall, then a burst") << run(1, 360) << burst << QVector<int>{} << 0u << 0u << 0u
                                                    << "gaps: 1 (longest 3.0 s)";
        }
        // At 100 lists a second a silence of a few cycles is a loaded
        // machine taking lists late, never a gap; one past the floor is.
        for (int pauseMs : {40, 100, 190, 260}) {
            const bool gap = pauseMs == 260;
            QVector<qint64> paused;
            for (int i = 0; i < 10; ++i)
                paused << 1000000 + 10 * i;
            const qint64 resumed = paused.last() + pauseMs;
            for (int i = 0; i < 5; ++i)
                paused << resumed + 10 * i;
            QTest::addRow("100 lists a second, %d ms silence", pauseMs)
                << run(1, 15) << paused << QVector<int>{} << 0u << 0u << 0u
                << (gap ? recording::gapsText(1, pauseMs) : QString());
        }
        // Every stamp pattern with every counter turn that loses nothing:
        // what the stamps do must not make a restart or a step back read
        // as lists lost.
        for (const StampPattern &p : stampPatterns())
            for (const char *kind : {"back by 1 across the wrap", "back by 100 across the wrap",
                                     "back by 5000 across the wrap", "jump 10 to 30000", "constant",
                                     "restart 40000 to 3"}) {
                const uint restarts = QByteArray(kind) == "constant" ? 0u : 1u;
                QTest::addRow("%s, %s", p.name, kind) << counterCase(kind, p.stamps.size(), p.at) << p.stamps
                                                      << QVector<int>{} << 0u << 0u << restarts << p.gaps;
            }
        // A sensor held up (the reader stopped, the link stalled) drops what
        // it cannot queue: the lists it queued come first, in a burst that
        // brings no time, then the counter shows how far it ran on. Held 15 s
        // at every rate (90 s at 20 lists a second), `queued` of them kept.
        struct Hold
        {
            int cycleMs, before, holdMs, queued;
        };
        for (const Hold &h : {Hold{10, 30, 15000, 193}, Hold{50, 20, 15000, 20}, Hold{50, 20, 90000, 206},
                              Hold{100, 20, 15000, 20}, Hold{200, 20, 15000, 20}}) {
            QVector<qint64> stamps = every50(h.before);
            for (int i = 0; i < h.before; ++i)
                stamps[i] = 1000000 + qint64(h.cycleMs) * i;
            const qint64 resumed = stamps.last() + h.holdMs;
            for (int i = 0; i < h.queued; ++i)
                stamps << resumed + i;
            const uint lostLists = uint(h.holdMs / h.cycleMs - h.queued);
            QVector<int> counters = run(64000, h.before + h.queued);
            const int jumped = 64000 + h.before + h.queued + int(lostLists);
            counters += run(jumped, 12);
            for (int i = 1; i <= 12; ++i)
                stamps << resumed + h.queued + qint64(h.cycleMs) * i;
            QTest::addRow("held %d s at %d lists a second", h.holdMs / 1000, 1000 / h.cycleMs)
                << counters << stamps << QVector<int>{} << lostLists << lostLists << 0u
                << recording::gapsText(1, h.holdMs);
        }
        // The smallest such file: one queued list after a minute's silence,
        // then the counter 1202 on.
        {
            QVector<qint64> stamps = every50(20);
            const qint64 resumed = stamps.last() + 61000;
            stamps << resumed << resumed + 1 << resumed + 51;
            QTest::newRow("61 s silence, one list, then 1202 on")
                << run(100, 21) + QVector<int>{120 + 1202, 120 + 1203} << stamps << QVector<int>{} << 1201u << 1201u
                << 0u << recording::gapsText(1, 61000);
        }
        // A backlog read at Record, on one stamp, skips 5: lost, not a
        // restart, though no stamp brings time.
        {
            QVector<qint64> stamps(10, 1000000);
            for (int i = 1; i <= 10; ++i)
                stamps << 1000000 + 50 * i;
            QTest::newRow("a skip in the burst at the start")
                << run(100, 6) + run(111, 14) << stamps << QVector<int>{} << 5u << 5u << 0u << QString();
        }
        // A sensor at 5 lists a second whose lists come 188 to 212 ms apart:
        // its own cycle, no gap, also before the cycle is learnt.
        {
            QVector<qint64> stamps{1000000};
            const int jitter[] = {188, 212, 205, 195, 210, 190, 212, 188};
            for (int i = 0; i < 30; ++i)
                stamps << stamps.last() + jitter[i % 8];
            QTest::newRow("5 lists a second, 188 to 212 ms apart")
                << run(7, 31) << stamps << QVector<int>{} << 0u << 0u << 0u << QString();
        }
        // At 10 lists a second a silence is a gap past three cycles: 280 ms
        // is none, 320 ms is one.
        for (int pauseMs : {280, 320}) {
            QVector<qint64> stamps;
            for (int i = 0; i < 20; ++i)
                stamps << 1000000 + 100 * i;
            const qint64 resumed = stamps.last() + pauseMs;
            for (int i = 0; i < 5; ++i)
                stamps << resumed + 100 * i;
            QTest::addRow("10 lists a second, %d ms silence", pauseMs)
                << run(1, 25) << stamps << QVector<int>{} << 0u << 0u << 0u
                << (pauseMs > 300 ? recording::gapsText(1, pauseMs) : QString());
        }
        // The cycle an outage before a restart is counted at is the median
        // of the intervals learnt: 100 ms here (their mean is 124, their
        // quartiles 85 and 115, the shortest 70, the longest and the last
        // 250), so 2 s held 19 lists.
        {
            QVector<qint64> stamps{1000000};
            const int intervals[] = {70, 85, 100, 115, 250};
            for (int i = 0; i < 20; ++i)
                stamps << stamps.last() + intervals[i % 5];
            const qint64 restarted = stamps.last() + 2000;
            stamps << restarted << restarted + 100;
            QTest::newRow("outage at a median cycle of 100 ms, then a restart")
                << run(500, 21) + QVector<int>{3, 4} << stamps << QVector<int>{} << 19u << 19u << 1u
                << recording::gapsText(1, 2000);
        }
        // A burst teaches no cycle: after 40 lists 1 ms apart the outage
        // before a restart still counts at 50 ms (39 lists in 2 s).
        {
            QVector<qint64> stamps = every50(20);
            const qint64 burst = stamps.last() + 1000;
            for (int i = 0; i < 40; ++i)
                stamps << burst + i;
            for (int i = 1; i <= 5; ++i)
                stamps << burst + 39 + 50 * i;
            const qint64 restarted = stamps.last() + 2000;
            stamps << restarted << restarted + 50;
            QTest::newRow("a 40-list burst, an outage, then a restart")
                << run(30000, 65) + QVector<int>{3, 4} << stamps << QVector<int>{} << 39u << 39u << 1u
                << "gaps: 2 (longest 2.0 s)";
        }
        QTest::newRow("failed write in between") << run(1, 10) << every50(10) << QVector<int>{4} << 1u << 1u << 0u << QString();
        // Lists the file lacks after its last record: the recording keeps
        // their number, so every later reading of the file counts them.
        QTest::newRow("failed writes at the end")
            << run(1, 8) << every50(8) << QVector<int>{6, 7} << 2u << 2u << 0u << QString();
    }

    void counting()
    {
        QFETCH(QVector<int>, counters);
        QFETCH(QVector<qint64>, stamps);
        QFETCH(QVector<int>, failed);
        QFETCH(uint, lost);
        QFETCH(uint, readerLost);
        QFETCH(uint, restarts);
        QFETCH(QString, gaps);
        // The sensor's time stays 0: the arrivals judge.
        check(counters, stamps, QVector<quint32>(counters.size(), 0u), failed, lost, readerLost, restarts, gaps);
    }

    // Lists with the sensor's time in them: its clock judges the counter.
    void clockCounting_data()
    {
        QTest::addColumn<QVector<int>>("counters");
        QTest::addColumn<QVector<qint64>>("stamps");  // arrivals
        QTest::addColumn<QVector<quint32>>("times");  // the sensor's
        QTest::addColumn<uint>("lost");
        QTest::addColumn<uint>("restarts");
        QTest::addColumn<QString>("gaps");

        for (const clockrows::Row &r : clockrows::rows())
            QTest::newRow(qPrintable(r.name)) << r.lists.counters << r.lists.stamps << r.lists.times << r.lost
                                              << r.restarts << r.gaps;
    }

    void clockCounting()
    {
        QFETCH(QVector<int>, counters);
        QFETCH(QVector<qint64>, stamps);
        QFETCH(QVector<quint32>, times);
        QFETCH(uint, lost);
        QFETCH(uint, restarts);
        QFETCH(QString, gaps);
        check(counters, stamps, times, QVector<int>{}, lost, lost, restarts, gaps);
    }

private:
    void check(const QVector<int> &counters, const QVector<qint64> &stamps, const QVector<quint32> &times,
               const QVector<int> &failed, uint lost, uint readerLost, uint restarts, const QString &gaps)
    {
        QCOMPARE(stamps.size(), counters.size());
        QCOMPARE(times.size(), counters.size());

        // The indicator, while the lists come
        {
            QMutexLocker l(&script.lock);
            script.counters.clear();
            script.stamps.clear();
            script.times.clear();
        }
        {
            QMutexLocker l(&failLock);
            failingRecords.clear();
            for (int i : failed)
                failingRecords.insert(quint64(i) + 1);
        }
        // Room for every row's lists: the scripted lists come faster than a
        // sensor sends them, and none may be dropped here.
        qRecordData::setQueueLimit(qint64(400) * qint64(sizeof(VMR6400_TargetList_t) + 8));
        apptest::ScratchRecording recording;
        qRecordData::setQueueLimit(0);
        QVERIFY(recording.isArmed());
        qRecordData *recorder = recording.recorder();
        AcquisitionCalls calls;
        calls.getTargetList = targetList;
        calls.getReducedTargetList = targetList;
        calls.getReducedTargetListKeepMaps = targetList;
        calls.getTargetListUnread = targetList;
        calls.getReducedTargetListUnread = targetList;
        calls.getObjectList = objectList;
        calls.setTargetListOutput = output;
        calls.now = listTime;
        aquisitionClass worker(kSensor1, nullptr, calls);
        recordActiveWidget panel(dir.filePath("none.bin"), true);
        connect(&worker, &aquisitionClass::signalFramesLost, &panel, &recordActiveWidget::slotFramesLost);
        connect(&worker, &aquisitionClass::signalCounterRestart, &panel, &recordActiveWidget::slotCounterRestart);
        connect(&worker, &aquisitionClass::signalWriteFailed, &panel, &recordActiveWidget::slotWriteFailed);
        connect(&worker, &aquisitionClass::signalGaps, &panel, &recordActiveWidget::slotGaps);
        QVERIFY(worker.setRecorder(recorder, true, 0, true));
        {
            QMutexLocker l(&script.lock);
            for (int i = 0; i < counters.size(); ++i) {
                script.counters.push_back(counters[i]);
                script.stamps.push_back(stamps[i]);
                script.times.push_back(times[i]);
            }
        }
        QTRY_COMPARE_WITH_TIMEOUT(int(recorder->figures().written + recorder->figures().failedWrites),
                                  counters.size(), 20000);
        QString shown = QStringLiteral("Lost Frames: %1").arg(lost);
        if (restarts)
            shown += QStringLiteral(", restarts: %1").arg(restarts);
        // A failure at the end is still going on; one in between has passed.
        if (!failed.isEmpty() && failed.last() == counters.size() - 1)
            shown += QStringLiteral(" (cannot write: disk full)");
        if (!gaps.isEmpty())
            shown += QLatin1Char('\n') + gaps; // a line of its own: the lost figure stays
        // The worker reports the recorder's count in its next cycles.
        QTRY_COMPARE_WITH_TIMEOUT(panel.form()->labelLostFrames->text(), shown, loadScaledMs(10000));
        QCOMPARE(panel.total(), lost);
        QCOMPARE(panel.restarts(), restarts);
        worker.setRecorder(nullptr, true, 0, true);
        QCOMPARE(recorder->figures().dropped, quint64(0));

        // The reader's scan of the file the recorder wrote
        const QString name = dir.filePath(QStringLiteral("%1.bin").arg(QTest::currentDataTag()));
        QCOMPARE(recorder->stopRecording(name), name);
        qPlaybackData reader(nullptr);
        QSignalSpy scanned(&reader, &qPlaybackData::signalNrOfLostFramesInPlaybackFile);
        QVERIFY(reader.slotLoadFile(name));
        QCOMPARE(scanned.size(), 1);
        QCOMPARE(scanned.at(0).at(0).value<uint32_t>(), readerLost);
        QCOMPARE(reader.getCounterRestarts(), restarts);

        // A fresh check of the saved file, told nothing by the recorder: the
        // lists the file cannot show come from beside it
        recFileChecker checker;
        QSignalSpy finished(&checker, &recFileChecker::signalFileCheckingFinished);
        checker.startChecking(name);
        QVERIFY(finished.wait(loadScaledMs(10000)) || finished.size() == 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const auto info = finished.at(0).at(1).value<recFileInfo_t>();
        QCOMPARE(uint(info.lostFrames), lost);
        QCOMPARE(uint(info.counterRestarts), restarts);
        QCOMPARE(info.gaps > 0 ? recording::gapsText(uint32_t(info.gaps), info.longestGapMs) : QString(), gaps);
        QTRY_VERIFY_WITH_TIMEOUT(!checker.isRunning(), loadScaledMs(10000));
        // The recording left by an ended run, offered at the next start:
        // its recovery counts by the same rule.
        {
            const QString tmp = dir.filePath(QStringLiteral("left"));
            const QString folder = tmp + QStringLiteral("/verdanta-abc123");
            QVERIFY(QDir().mkpath(folder));
            QFile owner(folder + QStringLiteral("/owner"));
            QVERIFY(owner.open(QIODevice::WriteOnly));
            owner.write("2147483000 1"); // a process id no process has: an ended run
            owner.close();
            const QString copy = folder + QStringLiteral("/20240101_120000_6400_dataStream.bin");
            QVERIFY(QFile::copy(name, copy));
            if (QFile::exists(name + QStringLiteral(".lost"))) // the lists the file lacks at its end
                QVERIFY(QFile::copy(name + QStringLiteral(".lost"), copy + QStringLiteral(".lost")));
            const QByteArray oldTmp = qgetenv("TMPDIR");
            qputenv("TMPDIR", QFile::encodeName(tmp));
            const QList<recording::LeftRecording> left = recording::findLeftRecordings();
            if (oldTmp.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTmp);
            QDir(folder).removeRecursively();
            QCOMPARE(left.size(), 1);
            QCOMPARE(left.first().lostLists, readerLost);
        }
        QFile::remove(name);
        QFile::remove(name + QStringLiteral(".lost"));
    }
};

QTEST_MAIN(tst_lostframes)
#include "tst_lostframes.moc"
