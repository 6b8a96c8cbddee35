// Blocks of the list streams: the sensor sends one object-list, full or
// reduced target-list block made of the fuzzer's bytes, and the API receives
// it and hands it out through its getters, as the application reads it.
//
// Input: [stream selector][block bytes, zero-filled to the block length].
#include "fuzzcommon.h"
#include "sensorharness.h"
#include "streamserver.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

enum : unsigned short { ObjectListPort = 60610, FullPort = 60910, ReducedPort = 60911 };

fuzz::SensorLink sensorLink;
int targetMode = 0; // what the API was last told: 1 full, 2 reduced

void publish(unsigned short port, std::vector<unsigned char> block)
{
    auto shared = std::make_shared<const std::vector<unsigned char>>(std::move(block));
    sim::SimulatedSensor &sensor = *sensorLink.sensor;
    sensor.runOnSensorThread([&sensor, port, shared] {
        if (sim::StreamServer *s = sensor.stream(port))
            s->publish(shared);
    });
}

// Calls the getter until it hands out a new list (state word 0), for at most
// a second: the block may still be on its way.
template <typename Get>
void awaitNewList(Get get)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        int32_t state = -1;
        get(&state); // a block of another format is handed out too, with 517
        if (state == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<unsigned char> blockOf(fuzz::Bytes &in, size_t length)
{
    std::vector<unsigned char> block(length, 0);
    const QByteArray bytes = in.takeBytes(length);
    std::memcpy(block.data(), bytes.constData(), size_t(bytes.size()));
    return block;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    sensorLink = fuzz::startSensor([](sim::SimulatedSensor &sensor) {
        // The streams' own lists are switched off: only the input's blocks go out.
        sensor.faults().set(sim::Fault::ObjectStreamSilent);
        sensor.faults().set(sim::Fault::TargetStreamSilent);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    static auto objects = std::make_unique<VMR6400_ObjectList_t>();
    static auto targets = std::make_unique<VMR6400_TargetList_t>();
    static auto compact = std::make_unique<VMR6400_TargetListCompact_t>();
    static std::vector<float> row(VMR6400_MAP_COLUMNS);
    const APIHandle_t h = sensorLink.handle;

    switch (in.take<uint8_t>() % 3) {
    case 0:
        publish(ObjectListPort, blockOf(in, sizeof(VMR6400_ObjectList_t)));
        awaitNewList([&](int32_t *state) {
            const int status = VMR6400_getObjectList(h, objects.get());
            *state = objects->header.listState;
            return status;
        });
        VMR6400_getObjectListImperial(h, objects.get());
        break;
    case 1:
        if (targetMode != 1) {
            VMR6400_setTargetListOutput(h, 1);
            targetMode = 1;
        }
        publish(FullPort, blockOf(in, sizeof(VMR6400_TargetList_t)));
        awaitNewList([&](int32_t *state) {
            const int status = VMR6400_getTargetListAndMapRow(h, targets.get(), row.data());
            *state = targets->header.listState;
            return status;
        });
        VMR6400_getTargetList(h, targets.get());
        break;
    default:
        if (targetMode != 2) {
            VMR6400_setTargetListOutput(h, 2);
            targetMode = 2;
        }
        publish(ReducedPort, blockOf(in, VMR6400_REDUCED_BLOCK_LENGTH));
        awaitNewList([&](int32_t *state) {
            const int status = VMR6400_getReducedTargetList(h, targets.get());
            *state = targets->header.listState;
            return status;
        });
        VMR6400_getReducedTargetListCompact(h, compact.get());
        break;
    }
    return 0;
}
