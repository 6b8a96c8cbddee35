#include "simtargetlist.h"

#include "simulatedsensor.h"
#include "trafficscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

constexpr unsigned short kFullPort = 60910;
constexpr unsigned short kReducedPort = 60911;
constexpr double kPi = 3.14159265358979323846;

float levelOf(ObjectClass cls)
{
    switch (cls) {
    case ObjectClass::Truck: return 60.0f;
    case ObjectClass::Car: return 50.0f;
    case ObjectClass::Motorbike: return 42.0f;
    case ObjectClass::Bicycle: return 38.0f;
    case ObjectClass::Pedestrian: return 35.0f;
    default: return 40.0f;
    }
}

} // namespace

TargetListStream::TargetListStream(SimulatedSensor &sensor, Kind kind)
    : StreamServer(sensor, kind == Kind::Full ? kFullPort : kReducedPort,
                   kind == Kind::Full ? "full target list" : "reduced target list"),
      kind_(kind), freeRunTimer_(sensor.io()), paceTimer_(sensor.io())
{
}

TargetListStream::~TargetListStream() = default;

std::vector<RadarTarget> TargetListStream::targetsOf(const TrafficScene &scene)
{
    std::vector<RadarTarget> out;
    for (const SceneObject &o : scene.objects()) {
        const float speed = std::hypot(o.vx, o.vy);
        // A vehicle reflects from several points along its length.
        const int points = std::clamp(1 + int(o.length / 4.0f), 1, 3);
        const float ux = speed > 0.1f ? o.vx / speed : 0.0f;
        const float uy = speed > 0.1f ? o.vy / speed : 1.0f;
        for (int k = 0; k < points; ++k) {
            if (out.size() == VMR6400_MAX_TARGETS)
                return out;
            const float along = (float(k) - float(points - 1) / 2.0f) * o.length / float(points);
            const float x = o.x + ux * along;
            const float y = o.y + uy * along;
            const float range = std::hypot(x, y);
            if (range < 1.0f)
                continue;
            RadarTarget t;
            t.azimuthDeg = float(std::atan2(x, y) * 180.0 / kPi);
            t.rangeM = range;
            t.radialSpeedMs = (x * o.vx + y * o.vy) / range;
            t.level = levelOf(o.cls) - 2.0f * float(k);
            t.signalLevel = t.level - 20.0f * std::log10(std::max(range, 10.0f) / 10.0f);
            out.push_back(t);
        }
    }
    return out;
}

bool TargetListStream::onAccepted()
{
    return !sensor_.faults().isOn(Fault::TargetStreamClose);
}

void TargetListStream::onTick(const TrafficScene &scene, uint32_t)
{
    targets_ = targetsOf(scene);
    FaultSwitches &faults = sensor_.faults();
    if (faults.isOn(Fault::TargetStreamClose)) {
        closeClients(false);
        return;
    }
    if (!faults.isOn(Fault::TargetStreamStallHalfway))
        setStallMidBlock(false); // the stalled block goes out, then the rest
    if (sensor_.settings().word("targetListFreeRun")) {
        if (!freeRunning_ && clientCount() > 0) {
            freeRunning_ = true;
            lastProgress_ = std::chrono::steady_clock::now();
            sentAtLastProgress_ = blocksSent();
            queuedTotal_ = blocksSent();
            freeRun();
        }
        return;
    }
    if (!pacing_ && clientCount() > 0) {
        pacing_ = true;
        nextList_ = std::chrono::steady_clock::now();
        paced();
    }
}

double TargetListStream::periodMs() const
{
    const uint32_t listRate = sensor_.settings().word("listRate");
    if (listRate > 0)
        return 1000.0 / double(listRate);
    return 1000.0 / (sensor_.options().rate > 0 ? sensor_.options().rate : 20.0);
}

double TargetListStream::nextCycleUs()
{
    const SettingsStore &settings = sensor_.settings();
    const double nominal = periodMs() * 1000.0;
    double cycle = nominal;
    if (const uint32_t alternate = settings.word("cycleAlternateUs")) {
        cycle += alternateLong_ ? double(alternate) : -double(alternate);
        alternateLong_ = !alternateLong_;
    }
    double amount = double(settings.word("cycleWobbleUs"));
    if (const uint32_t percent = settings.word("cycleWobblePercent"))
        amount = nominal * double(percent) / 100.0;
    if (amount > 0) {
        if (!rngSeeded_) {
            rng_.seed(settings.word("clockSeed", 1));
            rngSeeded_ = true;
        }
        double wobble = 0;
        if (settings.word("cycleWobbleNormal")) {
            std::normal_distribution<double> normal(0.0, amount);
            do
                wobble = normal(rng_);
            while (std::abs(wobble) > 3 * amount);
        } else {
            wobble = std::uniform_real_distribution<double>(-amount, amount)(rng_);
        }
        cycle += wobble;
    }
    // A cycle the settings drive to nothing still takes the sensor a little.
    return std::max(cycle, 100.0);
}

double TargetListStream::driftFactor() const
{
    return 1.0 + double(int32_t(sensor_.settings().word("clockDriftPpm"))) / 1e6;
}

uint32_t TargetListStream::stampOf(double clockMs) const
{
    double whole = std::floor(clockMs);
    const uint32_t rounding = sensor_.settings().word("clockStampRounding");
    if (rounding == 1)
        whole = std::round(clockMs);
    else if (rounding == 2)
        whole = std::ceil(clockMs);
    // The sensor's millisecond clock is 32 bits wide and wraps.
    return uint32_t(uint64_t(int64_t(whole)));
}

void TargetListStream::paced()
{
    // The timers run only while a client is connected, so that a sensor
    // being stopped (its clients closed) has nothing left to wait for.
    if (clientCount() == 0 || sensor_.settings().word("targetListFreeRun")) {
        pacing_ = false;
        return;
    }
    publishList();
    const auto period = std::chrono::microseconds(int64_t(std::llround(nextCycleUs())));
    const auto now = std::chrono::steady_clock::now();
    // The lists are due on the sensor's timeline (each cycle after the one
    // before, as the clock settings draw it), so that the rate is the
    // sensor's over any stretch. A timer that fired late makes
    // the next list come sooner, but never closer than half a period to this
    // one (no bursts); a sensor held up for more than a second (a stopped
    // process) starts a new timeline instead of sending the missed lists.
    nextList_ += period;
    if (now - nextList_ > std::chrono::seconds(1))
        nextList_ = now;
    const auto send = std::max(nextList_, now + period / 2);
    paceTimer_.expires_at(send);
    paceTimer_.async_wait([this](const boost::system::error_code &ec) {
        if (!ec) // cancelled only when the stream goes away
            paced();
    });
}

void TargetListStream::keepSentDigests(std::size_t limit)
{
    std::lock_guard<std::mutex> lock(sentMutex_);
    sentLimit_ = limit;
    while (sent_.size() > sentLimit_)
        sent_.pop_front();
}

std::vector<TargetListStream::SentList> TargetListStream::sentDigests() const
{
    std::lock_guard<std::mutex> lock(sentMutex_);
    return std::vector<SentList>(sent_.begin(), sent_.end());
}

uint64_t TargetListStream::digestOf(const unsigned char *data, std::size_t size)
{
    uint64_t h = 14695981039346656037ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

Block TargetListStream::nextBlock()
{
    const std::size_t length = kind_ == Kind::Full ? TargetListFrameBuilder::FullLength
                                                   : TargetListFrameBuilder::ReducedLength;
    // Reuse a block no client queue holds any more.
    for (auto &b : pool_)
        if (b.use_count() == 1)
            return b;
    auto b = std::make_shared<std::vector<unsigned char>>(length);
    if (pool_.size() < 8)
        pool_.push_back(b);
    return b;
}

void TargetListStream::publishList()
{
    FaultSwitches &faults = sensor_.faults();
    setHold(faults.isOn(Fault::TargetStreamHold));
    // Lists written in pieces with pauses hold back the ones after them.
    if (faults.isOn(Fault::TargetStreamSilent) || clientCount() == 0 || piecesPending())
        return;
    const SettingsStore &settings = sensor_.settings();
    const auto now = std::chrono::steady_clock::now();
    // When the sensor made this list: its place on the timeline.
    const auto made = freeRunning_ ? now : nextList_;
    if (faults.isOn(Fault::TargetStreamReboot)) {
        faults.set(Fault::TargetStreamReboot, false);
        rebooting_ = true;
        rebootEnds_ = now + std::chrono::milliseconds(settings.word("rebootSilenceMs", 5000));
        if (!settings.word("rebootKeepsBacklog", 0))
            dropQueued();
        ++reboots_;
        rebootSinceSent_ = true;
        return;
    }
    if (rebooting_) {
        if (now < rebootEnds_)
            return; // down: no list made, the counter and the clock still
        rebooting_ = false;
        counter_ = int16_t(uint16_t(settings.word("rebootCounter", 0)) - 1u); // the step below brings it there
        if (!settings.word("rebootClockRunsOn", 0) && clockStarted_) {
            clockMs_ = 0;
            lastMade_ = made;
        }
    }
    const bool stall = faults.isOn(Fault::TargetStreamStallHalfway);
    if (!stall)
        setStallMidBlock(false);
    else if (stallingMidBlock())
        return; // stalled: nothing new until the stalled block is out
    // Lists made and not sent: the first ones after those still to go out
    // are made on the timeline, then the rest at once before this one.
    if (faults.isOn(Fault::ListsUnsent)) {
        unsentPendingAny_ = true; // before the switch goes off: a test waits on both
        faults.set(Fault::ListsUnsent, false);
        unsentPending_ = true;
        unsentDelay_ = settings.word("unsentAfterLists", 0);
        unsentLeft_ = settings.word("unsentLists", 1);
        unsentAtOnce_ = settings.word("unsentAtOnceLists", 0);
    }
    bool sendThis = true;
    uint32_t atOnce = 0;
    if (unsentPending_) {
        if (unsentDelay_ > 0) {
            --unsentDelay_;
        } else if (unsentLeft_ > 0) {
            --unsentLeft_;
            sendThis = false;
        } else {
            atOnce = unsentAtOnce_;
            unsentPending_ = false;
        }
    }
    int step = 1;
    if (faults.isOn(Fault::FrameCounterJump))
        step += int(sensor_.settings().word("frameCounterJump", 3));
    if (faults.isOn(Fault::FrameCounterStill))
        step = 0;
    if (faults.isOn(Fault::FrameCounterBack)) {
        step = -int(sensor_.settings().word("frameCounterBack", 5000)); // a sensor that restarted
        faults.set(Fault::FrameCounterBack, false);
    }
    // The sensor's clock runs on by the timeline's time since the last list
    // it made; the lists the counter skipped took their cycles too.
    if (!clockStarted_) {
        clockStarted_ = true;
        clockMs_ = double(settings.word("clockStartMs"));
    } else {
        clockMs_ += std::chrono::duration<double, std::milli>(made - lastMade_).count() * driftFactor();
    }
    lastMade_ = made;
    if (step > 1)
        clockMs_ += double(step - 1) * periodMs();
    if (faults.isOn(Fault::SensorClockSet)) {
        faults.set(Fault::SensorClockSet, false);
        clockMs_ += double(int32_t(settings.word("clockSetMs", uint32_t(-1000))));
        clockSetSinceSent_ = true;
    }
    for (uint32_t k = 0; k < atOnce; ++k)
        clockMs_ += nextCycleUs() / 1000.0 * driftFactor();
    unsentSinceSent_ += atOnce;
    unsent_ += atOnce;
    made_ += atOnce + 1;
    counter_ = int16_t(uint16_t(counter_) + uint16_t(step) + uint16_t(atOnce));
    timeMs_ = stampOf(clockMs_);
    if (!sendThis) {
        ++unsentSinceSent_;
        ++unsent_;
        return;
    }
    if (!unsentPending_)
        unsentPendingAny_ = false;
    const int16_t format = faults.isOn(Fault::TargetListBadFormat)
        ? int16_t(1)
        : int16_t(sensor_.settings().word("targetListFormat", 0));
    builder_.build(targets_, counter_, timeMs_, format);

    Block block = nextBlock();
    auto *bytes = const_cast<std::vector<unsigned char> *>(block.get());
    if (kind_ == Kind::Full)
        std::memcpy(bytes->data(), builder_.fullBytes(), TargetListFrameBuilder::FullLength);
    else
        std::memcpy(bytes->data(), builder_.reducedBytes(), TargetListFrameBuilder::ReducedLength);
    if (shortThenSplitDue()) {
        publishShortThenSplit(*bytes, format);
        return;
    }
    // Out-of-step streams: the client must not take these as lists.
    if (faults.isOn(Fault::TargetListShortBlocks) || faults.isOn(Fault::TargetListCutBlock)) {
        std::size_t keep = bytes->size() / 2;
        if (faults.isOn(Fault::TargetListShortBlocks))
            keep = bytes->size() - std::min<std::size_t>(bytes->size(), sensor_.settings().word("targetListShortBy", 13));
        else
            faults.set(Fault::TargetListCutBlock, false); // one cut block only
        block = std::make_shared<const std::vector<unsigned char>>(bytes->begin(), bytes->begin() + keep);
    }
    queuedTotal_ += std::size_t(clientCount());
    if (stall)
        setStallMidBlock(true); // this list stops half-way
    logList(bytes->data(), bytes->size());
    if (publishHook_)
        publishHook_(counter_);
    // Two lists written in halves, crossed: what a client that cuts blocks
    // by their length alone would take for one list.
    auto half = [](const std::vector<unsigned char> &b, bool first) {
        const std::size_t h = b.size() / 2;
        return std::make_shared<const std::vector<unsigned char>>(first ? b.begin() : b.begin() + std::ptrdiff_t(h),
                                                                  first ? b.begin() + std::ptrdiff_t(h) : b.end());
    };
    if (interleaveStage_ == 2) {
        publish(half(interleaveFirst_, false));
        publish(half(interleaveSecond_, false));
        interleaveStage_ = 0;
    }
    if (interleaveStage_ == 0 && faults.isOn(Fault::TargetListInterleave)) {
        interleaveFirst_.assign(block->begin(), block->end());
        interleaveStage_ = 1;
    } else if (interleaveStage_ == 1) {
        interleaveSecond_.assign(block->begin(), block->end());
        publish(half(interleaveFirst_, true));
        publish(half(interleaveSecond_, true));
        interleaveStage_ = 2;
        faults.set(Fault::TargetListInterleave, false); // once
    } else {
        publish(block);
    }
    lastCounter_ = counter_;
    ++published_;
}

void TargetListStream::publishShortThenSplit(const std::vector<unsigned char> &list, int16_t format)
{
    const SettingsStore &settings = sensor_.settings();
    const std::size_t by = std::min<std::size_t>(list.size(), settings.word("splitShortBy", 13));
    const std::size_t head = std::min<std::size_t>(list.size(), settings.word("splitHeadBytes", 13));
    auto shortList = std::make_shared<const std::vector<unsigned char>>(list.begin(), list.end() - std::ptrdiff_t(by));
    // The list after it: the next counter, a list's time later.
    counter_ = int16_t(uint16_t(counter_) + 1);
    timeMs_ += uint32_t(periodMs());
    ++made_;
    builder_.build(targets_, counter_, timeMs_, format);
    const unsigned char *next = kind_ == Kind::Full ? builder_.fullBytes() : builder_.reducedBytes();
    const std::size_t length
        = kind_ == Kind::Full ? TargetListFrameBuilder::FullLength : TargetListFrameBuilder::ReducedLength;
    logList(next, length);
    if (publishHook_)
        publishHook_(counter_);
    publishInPieces({shortList, std::make_shared<const std::vector<unsigned char>>(next, next + head),
                     std::make_shared<const std::vector<unsigned char>>(next + head, next + length)},
                    int(settings.word("splitPauseMs", 30)));
    lastCounter_ = counter_;
    published_ += 2;
}

void TargetListStream::logList(const unsigned char *data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(sentMutex_);
    if (sentLimit_ > 0) {
        SentList entry{counter_, digestOf(data, size)};
        entry.timeMs = timeMs_;
        entry.unsentBefore = unsentSinceSent_;
        entry.rebootBefore = rebootSinceSent_;
        entry.clockSetBefore = clockSetSinceSent_;
        sent_.push_back(entry);
        while (sent_.size() > sentLimit_)
            sent_.pop_front();
    }
    unsentSinceSent_ = 0;
    rebootSinceSent_ = clockSetSinceSent_ = false;
}

void TargetListStream::freeRun()
{
    if (!sensor_.settings().word("targetListFreeRun") || clientCount() == 0) {
        freeRunning_ = false;
        return;
    }
    const std::size_t sent = blocksSent();
    const auto now = std::chrono::steady_clock::now();
    if (sent != sentAtLastProgress_) {
        sentAtLastProgress_ = sent;
        lastProgress_ = now;
    } else if (now - lastProgress_ > std::chrono::milliseconds(50)) {
        // A client went away with blocks queued: start counting afresh.
        queuedTotal_ = sent;
        lastProgress_ = now;
    }
    // Keep two lists in flight per client: enough to keep the socket busy,
    // few enough that none is thrown away as stale.
    if (queuedTotal_ < sent + 2 * std::size_t(std::max(1, clientCount())))
        publishList();
    freeRunTimer_.expires_after(std::chrono::microseconds(100));
    freeRunTimer_.async_wait([this](const boost::system::error_code &ec) {
        if (!ec) // cancelled only when the stream goes away
            freeRun();
    });
}

void addTargetListStreams(SimulatedSensor &sensor)
{
    sensor.addStream(std::make_unique<TargetListStream>(sensor, TargetListStream::Kind::Full));
    sensor.addStream(std::make_unique<TargetListStream>(sensor, TargetListStream::Kind::Reduced));
}

TargetListStream *fullTargetListStream(const SimulatedSensor &sensor)
{
    return dynamic_cast<TargetListStream *>(sensor.stream(kFullPort));
}

TargetListStream *reducedTargetListStream(const SimulatedSensor &sensor)
{
    return dynamic_cast<TargetListStream *>(sensor.stream(kReducedPort));
}

} // namespace sim
