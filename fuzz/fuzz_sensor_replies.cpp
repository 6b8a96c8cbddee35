// Replies on the command channel: the sensor answers one getter with a frame
// made of the fuzzer's bytes (status, count, the header words and the payload;
// only the command id is kept, so that the reply is taken at once instead of
// after the time-out) and the API decodes it into the getter's results.
//
// Input: [getter index][1056 bytes of reply frame, zero-filled when short].
#include "commandframe.h"
#include "fuzzcommon.h"
#include "sensorgetters.h"
#include "sensorharness.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

fuzz::SensorLink sensorLink;
std::mutex replyMutex;
CommandFrame reply;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    sensorLink = fuzz::startSensor([](sim::SimulatedSensor &sensor) {
        // Every getter's command is answered with the frame of the input.
        for (const fuzz::Getter &g : fuzz::getters)
            sensor.commands().add(g.id, [](const CommandFrame &request, CommandFrame &out, sim::SimulatedSensor &) {
                std::lock_guard<std::mutex> lock(replyMutex);
                out = reply;
                out.id = request.id;
            });
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const fuzz::Getter &g = fuzz::getters[in.take<uint8_t>() % fuzz::getterCount];
    {
        std::lock_guard<std::mutex> lock(replyMutex);
        reply = CommandFrame();
        const QByteArray frame = in.takeBytes(CommandFrame::Length);
        std::memcpy(reply.bytes(), frame.constData(), size_t(frame.size()));
    }
    g.call(sensorLink.handle);
    return 0;
}
