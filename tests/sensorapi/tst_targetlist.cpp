// The full and reduced target-list streams end to end against the simulated
// sensor: new and re-read lists, the placeholder maps of a reduced list, the
// compact and map-row getters, a wrong format word, a closed and a silent
// stream, frame-counter jumps and the mode switch that restarts the sockets,
// also while a slow command holds the channel.
// test-options: SENSOR ASAN TSAN

#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "apiimplementation.h"
#include "simcommands.h"
#include "simtargetlist.h"
#include "simtargetlistframe.h"
#include "simulatedsensor.h"
#include "objectliststream.h"
#include "targetliststream.h"
#include "vmr6400api.h"
#include "testdeadline.h"

namespace {

std::unique_ptr<VMR6400_TargetList_t> newList(unsigned char fill = 0)
{
    std::unique_ptr<VMR6400_TargetList_t> l(new VMR6400_TargetList_t);
    std::memset(static_cast<void *>(l.get()), fill, sizeof *l);
    return l;
}

// Bytes from 20 on, the part a failed get must leave alone.
bool restIs(const VMR6400_TargetList_t &l, unsigned char fill)
{
    const auto *p = reinterpret_cast<const unsigned char *>(&l);
    for (std::size_t i = 20; i < sizeof l; ++i)
        if (p[i] != fill)
            return false;
    return true;
}

} // namespace

class tst_TargetList : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<sim::SimulatedSensor> sensor;
    APIHandle_t handle = nullptr;

    sim::TargetListStream *full() const { return sim::fullTargetListStream(*sensor); }
    sim::TargetListStream *reduced() const { return sim::reducedTargetListStream(*sensor); }

    // Waits for a list the sensor sent (frame counter set), read for the first time.
    bool waitForNewList(int (*get)(APIHandle_t, VMR6400_TargetList_t *), VMR6400_TargetList_t *l)
    {
        QElapsedTimer t;
        t.start();
        // A deadline for a stalled stream, not a rate: a loaded machine or a
        // checker may hold the sensor's thread a few seconds.
        while (t.elapsed() < 20000) {
            if (get(handle, l) == 0 && l->header.listState == VMR6400_LIST_NEW && l->header.frameCounter != 0)
                return true;
            QTest::qWait(5);
        }
        return false;
    }

    // One row per target-list stream: the full (mode 1) and the reduced (2).
    static void modeRows()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("full") << 1;
        QTest::newRow("reduced") << 2;
    }

private slots:
    void initTestCase()
    {
        sim::SensorOptions options;
        options.address = "127.0.0.2";
        options.rate = 10;
        sensor = std::make_unique<sim::SimulatedSensor>(options);
        std::string error;
        QVERIFY2(sensor->start(&error), error.c_str());
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);
    }

    void cleanupTestCase()
    {
        VMR6400_closeConnection(handle);
        sensor.reset();
    }

    void cleanup()
    {
        // A mode that is set again keeps its stream: each test starts its own,
        // once the connection's mender has applied the switch off (a switch
        // on that follows before it would keep the old stream).
        VMR6400_setTargetListOutput(handle, 0);
        QTRY_COMPARE_WITH_TIMEOUT(full()->clientCount(), 0, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(reduced()->clientCount(), 0, loadScaledMs(5000));
        sensor->faults().clear();
        sensor->settings().setWord("targetListFormat", 0);
    }

    void nullHandleAndPointers()
    {
        auto l = newList(0xCD);
        QCOMPARE(VMR6400_getTargetList(nullptr, l.get()), 1);
        QCOMPARE(l->header.listState, int32_t(VMR6400_TARGETLIST_NONE));
        QVERIFY(restIs(*l, 0));
        QCOMPARE(VMR6400_getTargetList(handle, nullptr), 15);
        QCOMPARE(VMR6400_getReducedTargetList(handle, nullptr), 15);
        QCOMPARE(VMR6400_getReducedTargetListCompact(handle, nullptr), 15);
        QCOMPARE(VMR6400_getTargetListAndMapRow(handle, nullptr, nullptr), 15);
    }

    // After opening no target-list stream runs; mode 3 is refused. A switch
    // changes the target streams only: the command channel and the object
    // list keep their connections, and a mode set again keeps its stream.
    void modeSwitch()
    {
        QCOMPARE(full()->clientCount(), 0);
        QCOMPARE(reduced()->clientCount(), 0);
        const int commandConnections = sensor->commandConnections();
        const int objectAccepted = sensor->objectListStream().acceptedCount();
        QCOMPARE(VMR6400_setTargetListOutput(handle, 3), 8);

        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        // The sensor counts a connection when it accepts it, which can come
        // after the client's connect has returned.
        QTRY_COMPARE_WITH_TIMEOUT(full()->clientCount(), 1, loadScaledMs(5000));
        QCOMPARE(reduced()->clientCount(), 0);

        const int fullAccepted = full()->acceptedCount();
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        QCOMPARE(VMR6400_setTargetListOutput(handle, 2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(reduced()->clientCount(), 1, loadScaledMs(5000));
        QTRY_COMPARE_WITH_TIMEOUT(full()->clientCount(), 0, loadScaledMs(5000));
        QCOMPARE(full()->acceptedCount(), fullAccepted);

        QCOMPARE(VMR6400_setReducedTargetListOutput(handle, 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(reduced()->clientCount(), 0, loadScaledMs(5000));
        QCOMPARE(sensor->commandConnections(), commandConnections);
        QCOMPARE(sensor->objectListStream().acceptedCount(), objectAccepted);
        VMR6400_DeviceInfo_t info;
        QCOMPARE(VMR6400_getDeviceInfo(handle, &info), 0);
    }

    // A list switched on again while a slow command holds the channel: its
    // stream waits for the channel, and until the switch is applied every get
    // answers "nothing new" (0, read before), never a failed receiver (11)
    // that would make the window report the list as lost. Then lists come.
    void switchOnWhileChannelBusy_data() { modeRows(); }
    void switchOnWhileChannelBusy()
    {
        QFETCH(int, mode);
        auto get = mode == 1 ? VMR6400_getTargetList : VMR6400_getReducedTargetList;
        sim::TargetListStream *stream = mode == 1 ? full() : reduced();
        QCOMPARE(VMR6400_setTargetListOutput(handle, mode), 0);
        auto l = newList();
        QVERIFY(waitForNewList(get, l.get()));
        // Off: the stream's receiver ends, its record keeps the ended state.
        QCOMPARE(VMR6400_setTargetListOutput(handle, 0), 0);
        QTRY_COMPARE_WITH_TIMEOUT(stream->clientCount(), 0, loadScaledMs(5000));

        sensor->settings().setWord("lateReplyMs", 1500);
        sensor->faults().set(sim::Fault::LateReply);
        const int requestsBefore = sensor->requestsReceived();
        std::atomic<int> commandStatus{-1};
        std::thread command([&] {
            int32_t channel = -1;
            commandStatus = VMR6400_getFrequencyChannel(handle, &channel);
        });
        struct Join {
            std::thread &t;
            ~Join()
            {
                if (t.joinable())
                    t.join();
            }
        } join{command};
        // The sensor has the request: the channel is held until it replies.
        QTRY_VERIFY_WITH_TIMEOUT(commandStatus >= 0 || sensor->requestsReceived() > requestsBefore, loadScaledMs(5000));
        QCOMPARE(VMR6400_setTargetListOutput(handle, mode), 0);
        int gets = 0;
        while (commandStatus < 0) {
            auto marked = newList(0xAB);
            const int status = get(handle, marked.get());
            QVERIFY2(status == 0, qPrintable(QStringLiteral("get %1 answered %2").arg(gets).arg(status)));
            // (A list may come just as the reply frees the channel.)
            QVERIFY2(marked->header.listState == VMR6400_TARGETLIST_READ_BEFORE
                         || (marked->header.listState == VMR6400_LIST_NEW && commandStatus >= 0),
                     qPrintable(QString::number(marked->header.listState)));
            ++gets;
            QTest::qWait(20);
        }
        command.join();
        sensor->faults().clear();
        QCOMPARE(int(commandStatus), 0);
        QVERIFY(gets > 0);
        QVERIFY(waitForNewList(get, l.get()));
        QCOMPARE(stream->clientCount(), 1);
    }

    // With both switches on, a restart runs the reduced list only.
    void bothSwitchesReducedWins()
    {
        auto &api = sensorapi::ApiImplementation::instance();
        {
            std::lock_guard<sensorapi::TimedMutex> lock(apiMutex);
            sensorapi::VMR6400_handleIntern_t *c = api.findConnection(handle);
            QVERIFY(c);
            c->fullTargetList = true;
            c->reducedTargetList = true;
            QCOMPARE(api.restartConnection(handle), 0);
            QVERIFY(!c->fullTargetList);
            QVERIFY(c->reducedTargetList);
        }
        QTRY_COMPARE_WITH_TIMEOUT(reduced()->clientCount(), 1, loadScaledMs(5000));
        QCOMPARE(full()->clientCount(), 0);
    }

    // Pauses the full stream and waits until the last list it sent has been
    // handed out into l (as new): nothing can arrive after it.
    bool pauseAfterLastList(VMR6400_TargetList_t *l)
    {
        sensor->faults().set(sim::Fault::TargetStreamSilent);
        if (!sensor->runOnSensorThread([] {})) // no list is being built any more
            return false;
        const int16_t last = full()->lastFrameCounter();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            if (VMR6400_getTargetList(handle, l) == 0 && l->header.frameCounter == last)
                return true;
            QTest::qWait(2);
        }
        return false;
    }

    // A list is new once; read again it carries state 2 and is copied whole
    // again. The unread entry, with nothing unread, writes the state only.
    void newThenReadBefore()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        auto first = newList();
        QVERIFY(waitForNewList(VMR6400_getTargetList, first.get()));
        QVERIFY(pauseAfterLastList(first.get()));
        auto copy = newList();
        std::memcpy(copy.get(), first.get(), sizeof *first);

        QCOMPARE(VMR6400_getTargetList(handle, first.get()), 0);
        QCOMPARE(first->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        first->header.listState = copy->header.listState;
        QVERIFY(std::memcmp(first.get(), copy.get(), sizeof *first) == 0);

        auto other = newList(0xEE);
        QCOMPARE(VMR6400_getTargetList(handle, other.get()), 0);
        QCOMPARE(other->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        other->header.listState = copy->header.listState;
        QVERIFY(std::memcmp(other.get(), copy.get(), sizeof *other) == 0);

        auto untouched = newList(0xEE);
        QCOMPARE(VMR6400_getTargetListUnread(handle, untouched.get()), 0);
        QCOMPARE(untouched->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QCOMPARE(untouched->header.frameCounter, int16_t(int16_t(0xEEEE)));
        QVERIFY(restIs(*untouched, 0xEE));

        // The map-row getter needs the list itself: it copies it whole.
        std::vector<float> row(320, -1.0f);
        auto withRow = newList(0xEE);
        QCOMPARE(VMR6400_getTargetListAndMapRow(handle, withRow.get(), row.data()), 0);
        QCOMPARE(withRow->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QCOMPARE(withRow->header.frameCounter, copy->header.frameCounter);
        QVERIFY(std::memcmp(row.data(), copy->magnitudeMap[128], 1280) == 0);

        QVERIFY(copy->header.count > 0);
        QVERIFY(copy->header.count <= VMR6400_MAX_TARGETS);
        const VMR6400_Target_t &t = copy->targets[0];
        QVERIFY(t.rangeM > 0.0f && t.rangeM < 300.0f);
        QVERIFY(std::fabs(t.azimuthDeg) <= 90.0f);
        QVERIFY(t.level > 0.0f);
        QCOMPARE(copy->tail[0], sim::TargetListFrameBuilder::TailWords[0]);
        QCOMPARE(copy->thresholdMap[10][10], 40.0f);
    }

    // Right after a stream is switched on, before its first whole block:
    // nothing new, never a list the sensor did not send, never 517.
    void beforeFirstBlock_data() { modeRows(); }

    void beforeFirstBlock()
    {
        QFETCH(int, mode);
        auto get = mode == 1 ? VMR6400_getTargetList : VMR6400_getReducedTargetList;
        sensor->faults().set(sim::Fault::TargetStreamSilent);
        QCOMPARE(VMR6400_setTargetListOutput(handle, mode), 0);
        auto l = newList(0xEE);
        QCOMPARE(get(handle, l.get()), 0);
        QCOMPARE(l->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QCOMPARE(int(l->header.count), 0);
        QVERIFY(restIs(*l, 0));
        auto unread = mode == 1 ? VMR6400_getTargetListUnread : VMR6400_getReducedTargetListUnread;
        auto u = newList(0xEE);
        QCOMPARE(unread(handle, u.get()), 0);
        QCOMPARE(u->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QVERIFY(restIs(*u, 0xEE));
        sensor->faults().clear();
        QVERIFY(waitForNewList(get, l.get()));
        QCOMPARE(l->header.format, int16_t(0));
    }

    // Lets the full stream send `lists` more lists, stops it again and
    // returns the frame counter of the last one sent.
    int16_t sendMore(int lists)
    {
        const std::size_t before = full()->listsPublished();
        sensor->faults().set(sim::Fault::TargetStreamSilent, false);
        QElapsedTimer t;
        t.start();
        while (full()->listsPublished() < before + std::size_t(lists) && t.elapsed() < 5000)
            QTest::qWait(5);
        sensor->faults().set(sim::Fault::TargetStreamSilent);
        sensor->runOnSensorThread([] {});
        return full()->lastFrameCounter();
    }

    // The getters hand out the newest list: lists that came meanwhile are
    // skipped, and do not count as unread afterwards. The unread entry hands
    // out every list not handed out yet, oldest first, each once.
    void newestAndUnread()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        auto l = newList();
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        QVERIFY(pauseAfterLastList(l.get()));

        const int16_t newest = sendMore(3);
        QElapsedTimer t;
        t.start();
        // The first new list handed out is the newest one sent.
        int status = 0;
        while (((status = VMR6400_getTargetList(handle, l.get())) != 0 || l->header.listState != VMR6400_LIST_NEW)
               && t.elapsed() < 5000)
            QTest::qWait(2);
        QCOMPARE(l->header.listState, int32_t(VMR6400_LIST_NEW));
        // ...unless the receiver had not stored the last ones yet: then the
        // next new list is the newest.
        while (l->header.frameCounter != newest && t.elapsed() < 5000) {
            if (VMR6400_getTargetList(handle, l.get()) == 0 && l->header.listState == VMR6400_LIST_NEW)
                continue;
            QTest::qWait(2);
        }
        QCOMPARE(l->header.frameCounter, newest);
        QCOMPARE(VMR6400_getTargetListUnread(handle, l.get()), 0);
        QCOMPARE(l->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));

        const int16_t last = sendMore(3);
        QVERIFY(int16_t(last - newest) >= 3);
        // The unread entry hands out a list once the stream has shown where
        // it ended (the next list's header): the last one sent before the
        // silence waits; the plain getter hands it out at once.
        const int16_t lastShown = int16_t(last - 1);
        QList<int> got;
        t.restart();
        while ((got.isEmpty() || got.last() != lastShown) && t.elapsed() < 5000) {
            if (VMR6400_getTargetListUnread(handle, l.get()) == 0 && l->header.listState == VMR6400_LIST_NEW)
                got << l->header.frameCounter;
            else
                QTest::qWait(2);
        }
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.first(), int(int16_t(newest + 1)));
        for (int i = 1; i < got.size(); ++i)
            QCOMPARE(got[i], int(int16_t(got[i - 1] + 1)));
        QCOMPARE(got.last(), int(lastShown));
        QCOMPARE(VMR6400_getTargetListUnread(handle, l.get()), 0);
        QCOMPARE(l->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        // The next header shown is not yet the whole list: on a slow machine
        // its body may still be on the way.
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        QCOMPARE(l->header.frameCounter, last);
    }

    void mapRow()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        auto l = newList();
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        std::vector<float> row(320, -1.0f);
        // Polled by hand: each get changes what the next one reports.
        QElapsedTimer t;
        t.start();
        bool fresh = false;
        while (!fresh && t.elapsed() < 5000) {
            fresh = VMR6400_getTargetListAndMapRow(handle, l.get(), row.data()) == 0
                && l->header.listState == VMR6400_LIST_NEW;
            if (!fresh)
                QTest::qWait(5);
        }
        QVERIFY(fresh);
        QVERIFY(std::memcmp(row.data(), l->magnitudeMap[128], 1280) == 0);
        QVERIFY(std::memcmp(row.data(), reinterpret_cast<const char *>(l.get()) + 184340, 1280) == 0);
        // Without a row it is the plain getter.
        QCOMPARE(VMR6400_getTargetListAndMapRow(handle, l.get(), nullptr), 0);
        // A cleared list gives a row of zeros.
        std::fill(row.begin(), row.end(), -1.0f);
        QCOMPARE(VMR6400_getTargetListAndMapRow(nullptr, l.get(), row.data()), 1);
        QCOMPARE(row[0], 0.0f);
        QCOMPARE(row[319], 0.0f);
    }

    // A reduced list carries the placeholder maps and its tail words.
    void reducedList()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 2), 0);
        auto l = newList();
        // The compact getter right after the whole one, until both gave the
        // same newest list (the next one may come between the two).
        VMR6400_TargetListCompact_t compact;
        bool same = false;
        for (int attempt = 0; attempt < 20 && !same; ++attempt) {
            QVERIFY(waitForNewList(VMR6400_getReducedTargetList, l.get()));
            std::memset(&compact, 0, sizeof compact);
            QCOMPARE(VMR6400_getReducedTargetListCompact(handle, &compact), 0);
            same = compact.header.frameCounter == l->header.frameCounter;
        }
        QVERIFY(same);
        QVERIFY(l->header.count > 0);
        QCOMPARE(l->magnitudeMap[8][8], 4.0f);
        QCOMPARE(l->magnitudeMap[0][0], 1.0f);
        QCOMPARE(l->magnitudeMap[63][63], 16384.0f);
        QCOMPARE(l->magnitudeMap[64][64], 1.0f);
        // The first map: 8 x 8 tiles of 2^((row/8)%8 + (column/8)%8).
        for (int r = 0; r < VMR6400_MAP_ROWS; ++r)
            for (int c = 0; c < VMR6400_MAP_COLUMNS; ++c) {
                const float tile = float(1u << ((r / 8) % 8 + (c / 8) % 8));
                if (l->magnitudeMap[r][c] != tile || l->thresholdMap[r][c] != 1.0f)
                    QFAIL(qPrintable(QString("map cell %1,%2").arg(r).arg(c)));
            }
        for (int i = 0; i < 4; ++i)
            QCOMPARE(l->tail[i], sim::TargetListFrameBuilder::TailWords[i]);

        // The compact list is the same list without maps and the last tail word.
        QCOMPARE(compact.header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QCOMPARE(compact.header.frameCounter, l->header.frameCounter);
        QVERIFY(std::memcmp(compact.targets, l->targets, sizeof compact.targets) == 0);
        QCOMPARE(compact.tail[2], sim::TargetListFrameBuilder::TailWords[2]);
    }

    // The keep-maps getter hands out what the plain getter does, but writes
    // neither map on any answer: a new list, nothing new, a failure.
    void reducedListKeepingMaps()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 2), 0);
        auto mapsAre = [](const VMR6400_TargetList_t &l, unsigned char fill) {
            const auto *p = reinterpret_cast<const unsigned char *>(l.magnitudeMap);
            const std::size_t n = sizeof l.magnitudeMap + sizeof l.thresholdMap;
            return std::all_of(p, p + n, [fill](unsigned char b) { return b == fill; });
        };
        auto kept = newList(0xAB);
        auto whole = newList();
        bool same = false;
        for (int attempt = 0; attempt < 20 && !same; ++attempt) {
            std::memset(static_cast<void *>(kept.get()), 0xAB, sizeof *kept);
            QVERIFY(waitForNewList(VMR6400_getReducedTargetListKeepMaps, kept.get()));
            // The same newest list again, whole (unless the next one came between).
            QCOMPARE(VMR6400_getReducedTargetList(handle, whole.get()), 0);
            same = whole->header.frameCounter == kept->header.frameCounter;
        }
        QVERIFY(same);
        QVERIFY(mapsAre(*kept, 0xAB));
        QVERIFY(kept->header.count > 0);
        QVERIFY(std::memcmp(kept->targets, whole->targets, sizeof kept->targets) == 0);
        QVERIFY(std::memcmp(kept->tail, whole->tail, sizeof kept->tail) == 0);
        QCOMPARE(whole->header.listState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QCOMPARE(whole->magnitudeMap[63][63], 16384.0f);

        // Nothing new (mostly, this soon): the plain getter clears the whole
        // list, this one all but the maps.
        QCOMPARE(VMR6400_getReducedTargetListKeepMaps(handle, kept.get()), 0);
        QVERIFY(mapsAre(*kept, 0xAB));
        // A failure clears the rest but not the maps.
        QCOMPARE(VMR6400_getReducedTargetListKeepMaps(nullptr, kept.get()), 1);
        QCOMPARE(int(kept->header.count), 0);
        QCOMPARE(kept->header.listState, int32_t(VMR6400_TARGETLIST_NONE));
        QCOMPARE(kept->tail[0], 0.0f);
        QVERIFY(mapsAre(*kept, 0xAB));
        QCOMPARE(VMR6400_getReducedTargetListKeepMaps(handle, nullptr), 15);
    }

    // The pause after a get is the calling thread's own setting: switched
    // off, the thread's gets answer as before (the newest list, then
    // nothing new), and another thread keeps its pauses.
    void listPauseIsTheCallersOwn()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 2), 0);
        QCOMPARE(VMR6400_setListPause(0), 1);
        auto l = newList();
        const bool got = waitForNewList(VMR6400_getReducedTargetList, l.get());
        const int again = VMR6400_getReducedTargetList(handle, l.get());
        const int32_t againState = l->header.listState;
        int otherWas = -1, otherAfter = -1;
        std::thread other([&] {
            otherWas = VMR6400_setListPause(0);
            otherAfter = VMR6400_setListPause(1);
        });
        other.join();
        QCOMPARE(VMR6400_setListPause(1), 0);
        QVERIFY(got);
        QCOMPARE(again, 0);
        QCOMPARE(againState, int32_t(VMR6400_TARGETLIST_READ_BEFORE));
        QCOMPARE(otherWas, 1);
        QCOMPARE(otherAfter, 0);
        QCOMPARE(VMR6400_setListPause(1), 1);
    }

    void wrongFormatWord_data() { modeRows(); }

    void wrongFormatWord()
    {
        QFETCH(int, mode);
        auto get = mode == 1 ? VMR6400_getTargetList : VMR6400_getReducedTargetList;
        QCOMPARE(VMR6400_setTargetListOutput(handle, mode), 0);
        sensor->faults().set(sim::Fault::TargetListBadFormat);
        auto l = newList();
        QTRY_COMPARE_WITH_TIMEOUT(get(handle, l.get()), 517, loadScaledMs(5000));
        // The list has been copied all the same.
        QCOMPARE(l->header.format, int16_t(1));
        QVERIFY(l->header.count > 0);
    }

    // The sensor closes the stream: 11, list state 3, no targets, the rest of
    // the caller's list untouched; commands still pass the link check.
    void closedStream_data() { modeRows(); }

    void closedStream()
    {
        QFETCH(int, mode);
        auto get = mode == 1 ? VMR6400_getTargetList : VMR6400_getReducedTargetList;
        sim::TargetListStream *stream = mode == 1 ? full() : reduced();
        QCOMPARE(VMR6400_setTargetListOutput(handle, mode), 0);
        auto l = newList();
        QVERIFY(waitForNewList(get, l.get()));
        const int accepted = stream->acceptedCount();
        sensor->faults().set(sim::Fault::TargetStreamClose);
        auto marked = newList(0xAB);
        QElapsedTimer t;
        t.start();
        int status = 0;
        while ((status = get(handle, marked.get())) != 11 && t.elapsed() < 5000) {
            std::memset(static_cast<void *>(marked.get()), 0xAB, sizeof *marked);
            QTest::qWait(5);
        }
        QCOMPARE(status, 11);
        QCOMPARE(marked->header.listState, int32_t(VMR6400_TARGETLIST_NONE));
        QCOMPARE(int(marked->header.count), 0);
        QCOMPARE(marked->header.format, int16_t(int16_t(0xABAB)));
        QVERIFY(restIs(*marked, 0xAB));
        int32_t channel = -1;
        QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0); // the link is fine
        // Once the sensor takes connections again, the gets restart the
        // stream by themselves.
        sensor->faults().clear();
        QVERIFY(waitForNewList(get, l.get()));
        QVERIFY(stream->acceptedCount() > accepted);
    }

    // A target stream that stops sending, between blocks or half-way through
    // one, turns silent within the silence rule (1 s, seen within 1.25 s):
    // 30 with list state 4 and no targets. When the sensor goes on, lists
    // flow again, and a stalled block is completed, never handed out torn.
    void silentTargetStream_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("between blocks") << int(sim::Fault::TargetStreamSilent);
        QTest::newRow("half-way through a block") << int(sim::Fault::TargetStreamStallHalfway);
    }

    void silentTargetStream()
    {
        QFETCH(int, fault);
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        auto l = newList();
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        const sim::Fault f = sim::Fault(fault);
        sensor->faults().set(f);
        if (f == sim::Fault::TargetStreamStallHalfway)
            QTRY_VERIFY_WITH_TIMEOUT(full()->stallingMidBlock(), loadScaledMs(5000));
        QVERIFY(sensor->runOnSensorThread([] {}));
        const int16_t lastSent = full()->lastFrameCounter();
        QElapsedTimer t;
        t.start();
        int status = 0;
        while ((status = VMR6400_getTargetList(handle, l.get())) != 30 && t.elapsed() < 5000)
            QTest::qWait(10);
        QCOMPARE(status, 30);
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString("silent after %1 ms").arg(t.elapsed())));
        QCOMPARE(l->header.listState, int32_t(VMR6400_TARGETLIST_SILENT));
        QCOMPARE(int(l->header.count), 0);
        int32_t channel = -1;
        QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0); // a silent stream is no link failure

        sensor->faults().set(f, false);
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        QCOMPARE(l->header.format, int16_t(0));
        if (f == sim::Fault::TargetStreamStallHalfway) {
            // The stalled list is completed (the next may overtake it before
            // the get): whole lists, in step with the frame counter.
            const int step = int16_t(l->header.frameCounter - lastSent);
            QVERIFY2(step == 0 || step == 1, qPrintable(QString::number(step)));
            QCOMPARE(l->tail[3], sim::TargetListFrameBuilder::TailWords[3]);
            QCOMPARE(l->thresholdMap[10][10], 40.0f);
        }
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
    }

    // The object stream falls silent: 30 with list state 7, and the sensor
    // receives the keep-alive "0"; commands still pass the link check.
    void silentObjectStream()
    {
        sim::ObjectListStream &objects = sensor->objectListStream();
        const std::size_t keepAlive = objects.keepAliveBytes();
        sensor->faults().set(sim::Fault::ObjectStreamSilent);
        auto list = std::make_unique<VMR6400_ObjectList_t>();
        QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), 30, loadScaledMs(5000));
        QCOMPARE(list->header.listState, int32_t(VMR6400_OBJECTLIST_SILENT));
        QCOMPARE(int(list->header.count), 0);
        QTRY_VERIFY_WITH_TIMEOUT(objects.keepAliveBytes() > keepAlive, loadScaledMs(5000));
        int32_t channel = -1;
        QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0);
        sensor->faults().clear();
        QTRY_COMPARE_WITH_TIMEOUT(VMR6400_getObjectList(handle, list.get()), 0, loadScaledMs(5000));
    }

    // Frame counters count up by one; with the jump switch they skip lists.
    void frameCounter()
    {
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        auto l = newList();
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        int16_t last = l->header.frameCounter;
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        QVERIFY(int16_t(l->header.frameCounter - last) >= 1);

        sensor->settings().setWord("frameCounterJump", 3);
        sensor->faults().set(sim::Fault::FrameCounterJump);
        // Once the switch acts, each list is 4 ahead of the one before.
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        last = l->header.frameCounter;
        QVERIFY(waitForNewList(VMR6400_getTargetList, l.get()));
        const int step = int16_t(l->header.frameCounter - last);
        QVERIFY2(step > 0 && step % 4 == 0, qPrintable(QString::number(step)));
    }

    // Two sensors at once keep their lists apart.
    void twoSensors()
    {
        sim::SensorOptions options;
        options.address = "127.0.0.3";
        options.rate = 10;
        options.scene = "highway";
        sim::SimulatedSensor second(options);
        std::string error;
        QVERIFY2(second.start(&error), error.c_str());
        APIHandle_t h2 = nullptr;
        QCOMPARE(VMR6400_openConnection(&h2, 127, 0, 0, 3), 0);
        QCOMPARE(VMR6400_setTargetListOutput(h2, 2), 0);
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        QTRY_COMPARE_WITH_TIMEOUT(sim::reducedTargetListStream(second)->clientCount(), 1, loadScaledMs(5000));
        QCOMPARE(sim::fullTargetListStream(second)->clientCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(full()->clientCount(), 1, loadScaledMs(5000));
        auto a = newList(), b = newList();
        QVERIFY(waitForNewList(VMR6400_getTargetList, a.get()));
        QTRY_VERIFY_WITH_TIMEOUT(VMR6400_getReducedTargetList(h2, b.get()) == 0 && b->header.frameCounter != 0, loadScaledMs(5000));
        QCOMPARE(b->magnitudeMap[8][8], 4.0f);
        QVERIFY(a->magnitudeMap[8][8] != 4.0f || a->thresholdMap[0][0] != 1.0f);
        QCOMPARE(VMR6400_closeConnection(h2), 0);
    }
};

QTEST_GUILESS_MAIN(tst_TargetList)
#include "tst_targetlist.moc"
