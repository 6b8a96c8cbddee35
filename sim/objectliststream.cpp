/*
 * Sends the scene's objects as binary lists, one a tick, and lets fault switches disturb that
 * output for tests. onTick() first handles the switches that close or silence the stream, then
 * builds a list and sends it plain, doubled, cut short or split into pieces. Lists that go out
 * whole can be noted as digests, guarded by a mutex, for comparison with what a reader received.
 * The latest list is kept so that sendMarked() can send it again with another frame counter.
 */
#include "objectliststream.h"

#include "simtargetlist.h"
#include "simulatedsensor.h"
#include "trafficscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {
// The sensor reports its objects with the class codes and the quality scale
// (percent) of its own tracker, the same the application's local tracker uses.
int32_t sensorClassCode(ObjectClass cls)
{
    // Several classes share a code, so a reader cannot tell a motorbike from a car or a bicycle
    // from a pedestrian.
    switch (cls) {
    case ObjectClass::Car:
    case ObjectClass::Motorbike:
        return 30;
    case ObjectClass::Truck:
        return 70;
    case ObjectClass::Bicycle:
    case ObjectClass::Pedestrian:
        return 10;
    case ObjectClass::Unknown:
        break;
    }
    return 2;
}
} // namespace

ObjectListStream::ObjectListStream(SimulatedSensor &sensor) : StreamServer(sensor, 60610, "object list") {}

VMR6400_ObjectList_t ObjectListStream::buildList(const TrafficScene &scene, uint32_t tick, int16_t format)
{
    VMR6400_ObjectList_t list;
    // The struct is sent and digested as raw bytes, so padding and unused object slots have to be
    // zero as well.
    std::memset(&list, 0, sizeof list);
    list.header.format = format;
    list.header.timeMs = uint32_t(scene.time() * 1000.0);
    list.header.timeWord = tick;
    // Keeps only the low 16 bits: tick 32768 appears as -32768, while timeWord holds the full
    // value.
    list.header.frameCounter = int16_t(tick);
    int n = 0;
    for (const SceneObject &o : scene.objects()) {
        // Objects beyond the capacity of the array are left out; the first ones in scene order
        // stay.
        if (n == VMR6400_MAX_OBJECTS)
            break;
        VMR6400_Object_t &r = list.objects[n++];
        r.id = o.id;
        r.quality = 90.0f;
        r.objectType = sensorClassCode(o.cls);
        r.zone1 = o.zone;
        r.zone2 = -1;
        r.x = o.x;
        r.y = o.y;
        r.vx = o.vx;
        r.vy = o.vy;
        r.speed = std::sqrt(o.vx * o.vx + o.vy * o.vy);
        r.length[0] = o.length;
        r.length[1] = o.width;
    }
    list.header.count = uint16_t(n);
    return list;
}

void ObjectListStream::onTick(const TrafficScene &scene, uint32_t tick)
{
    FaultSwitches &faults = sensor_.faults();
    // Tested before all else, so clients are closed at each tick while the switch is on, whatever
    // other faults are set.
    if (faults.isOn(Fault::ObjectStreamClose)) {
        closeClients(false);
        return;
    }
    // Lists written in pieces with pauses hold back the ones after them.
    if (faults.isOn(Fault::ObjectStreamSilent) || clientCount() == 0 || piecesPending())
        return;
    // The format fault changes this one header field; the rest of the list stays regular.
    const VMR6400_ObjectList_t list = buildList(scene, tick, faults.isOn(Fault::ObjectListBadFormat) ? 2 : 1);
    last_ = list;
    auto bytes = reinterpret_cast<const unsigned char *>(&list);
    auto block = std::make_shared<std::vector<unsigned char>>(bytes, bytes + sizeof list);
    if (shortThenSplitDue()) {
        const SettingsStore &settings = sensor_.settings();
        // Both lengths are limited to one list, which keeps the pointer arithmetic below inside
        // the buffers.
        const std::size_t by = std::min<std::size_t>(sizeof list, settings.word("splitShortBy", 13));
        const std::size_t head = std::min<std::size_t>(sizeof list, settings.word("splitHeadBytes", 13));
        // The list after it: the next tick's counter, a list's time later.
        VMR6400_ObjectList_t next = buildList(scene, tick + 1, list.header.format);
        next.header.timeMs += 50;
        last_ = next;
        // Only the second list is noted, as the first one goes out without its tail.
        noteSent(reinterpret_cast<const unsigned char *>(&next));
        auto nb = reinterpret_cast<const unsigned char *>(&next);
        // With the default 13s the pieces are size - 13, 13 and size - 13 bytes long. The first
        // two together are exactly one list long, so a reader that only counts bytes takes the
        // next list's head for the missing tail.
        publishInPieces({std::make_shared<const std::vector<unsigned char>>(bytes, bytes + sizeof list - by),
                         std::make_shared<const std::vector<unsigned char>>(nb, nb + head),
                         std::make_shared<const std::vector<unsigned char>>(nb + head, nb + sizeof next)},
                        int(settings.word("splitPauseMs", 30)));
        return;
    }
    if (faults.isOn(Fault::ObjectListBurst)) {
        // The first list of the burst is marked so that a test can tell them apart.
        VMR6400_ObjectList_t first = buildList(scene, tick - 1, list.header.format);
        // The added list goes in front with the previous tick's counters, so the counters rise
        // within the block. Both lists show the same scene, hence the same objects and time.
        auto fb = reinterpret_cast<const unsigned char *>(&first);
        block->insert(block->begin(), fb, fb + sizeof first);
    }
    bool firstShort = false, lastShort = false;
    if (faults.isOn(Fault::ObjectListShortBlock)) {
        faults.set(Fault::ObjectListShortBlock, false); // one short block only
        // In a burst the first list is the short one: the write then ends
        // at no list's end.
        const std::size_t by = std::min<std::size_t>(sizeof list, sensor_.settings().word("objectListShortBy", 13));
        // A block longer than one list means a burst, which decides the list to be shortened.
        firstShort = block->size() > sizeof list;
        lastShort = !firstShort;
        // Marks the end of the list to be cut; `by` bytes in front of it go. In a burst the second
        // list then follows directly on the shortened first.
        const auto at = block->begin() + std::ptrdiff_t(firstShort ? sizeof list : block->size());
        block->erase(at - std::ptrdiff_t(by), at);
    }
    // Only lists that are still whole are noted, oldest first.
    if (block->size() > sizeof list && !firstShort)
        noteSent(block->data());
    // Found from the block's end, since a shortened first list moves the start of the second.
    if (!lastShort)
        noteSent(block->data() + block->size() - sizeof list);
    publish(block);
}

void ObjectListStream::keepSentDigests(std::size_t limit)
{
    std::lock_guard<std::mutex> lock(sentMutex_);
    // A limit of 0 turns the noting off and empties the store; a smaller one drops the oldest
    // digests.
    sentLimit_ = limit;
    while (sent_.size() > sentLimit_)
        sent_.pop_front();
}

std::vector<uint64_t> ObjectListStream::sentDigests() const
{
    std::lock_guard<std::mutex> lock(sentMutex_);
    // Returns a copy, so the caller can go through it without holding the lock.
    return std::vector<uint64_t>(sent_.begin(), sent_.end());
}

void ObjectListStream::noteSent(const unsigned char *list)
{
    std::lock_guard<std::mutex> lock(sentMutex_);
    if (sentLimit_ == 0)
        return;
    // A copy is needed because the caller's bytes must stay as they are and may start at an
    // unaligned address. Bytes 8 to 11 are cleared in it, so lists that differ only there get
    // equal digests; the comparing side has to clear them too.
    VMR6400_ObjectList_t copy;
    std::memcpy(&copy, list, sizeof copy);
    std::memset(reinterpret_cast<unsigned char *>(&copy) + 8, 0, 4);
    sent_.push_back(TargetListStream::digestOf(reinterpret_cast<const unsigned char *>(&copy), sizeof copy));
    while (sent_.size() > sentLimit_)
        sent_.pop_front();
}

void ObjectListStream::sendMarked(int16_t frameCounter)
{
    // Changes a copy, so last_ keeps its own counter. The format is set back to 1 in case the last
    // list was built under the format fault. This list is not noted among the digests.
    VMR6400_ObjectList_t list = last_;
    list.header.format = 1;
    list.header.frameCounter = frameCounter;
    auto bytes = reinterpret_cast<const unsigned char *>(&list);
    publish(std::make_shared<std::vector<unsigned char>>(bytes, bytes + sizeof list));
}

bool ObjectListStream::onAccepted()
{
    // Follows the same switch that makes onTick() close the connected clients.
    return !sensor_.faults().isOn(Fault::ObjectStreamClose);
}

void ObjectListStream::onClientBytes(const unsigned char *data, std::size_t size)
{
    // Counts characters and not reads, so several '0' arriving together all count; other bytes are
    // ignored.
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == '0')
            ++keepAlive_;
}

} // namespace sim
