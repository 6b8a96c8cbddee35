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
CommandFrame reply;      // the input's frame, under replyMutex
uint32_t replyId = 0;    // the command it answers, under replyMutex

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    sensorLink = fuzz::startSensor([](sim::SimulatedSensor &) {});
    // The getter's command is answered with the input's frame; every other
    // request (the opening handshake, a restart of the connection) keeps the
    // sensor's own answer, so a damaged reply never costs the connection.
    for (const fuzz::Getter &g : fuzz::getters) {
        const sim::CommandHandler own = sensorLink.sensor->commands().find(g.id);
        sensorLink.sensor->commands().add(
            g.id, [own](const CommandFrame &request, CommandFrame &out, sim::SimulatedSensor &sensor) {
                {
                    std::lock_guard<std::mutex> lock(replyMutex);
                    if (request.id == replyId) {
                        out = reply;
                        out.id = request.id;
                        return;
                    }
                }
                if (own)
                    own(request, out, sensor);
            });
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Bytes in(data, size);
    const fuzz::Getter &g = fuzz::getters[in.take<uint8_t>() % fuzz::getterCount];
    {
        std::lock_guard<std::mutex> lock(replyMutex);
        reply = CommandFrame();
        replyId = g.id;
        const QByteArray frame = in.takeBytes(CommandFrame::Length);
        std::memcpy(reply.bytes(), frame.constData(), size_t(frame.size()));
    }
    g.call(sensorLink.handle);
    return 0;
}
