// The simulated sensor's answers to the whole command set: a handler for
// every command the client sends on the command channel (bulk transfers and
// still images excepted), backed by the sensor's settings store.
//
// Setters keep their request payload words in the store (key "cmd.0xNNNN");
// getters answer from what the matching setter stored, or from a plausible
// default, with the reply word count the client checks. A test can replace
// any answer with canned reply words (setCannedReply), which is how wrong
// counts and odd values reach the client.
//
// Thread contract: the handlers run on the sensor's thread; setCannedReply,
// clearCannedReply and storedWords go through the thread-safe settings store
// and may be called from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace sim {

class CommandRegistry;
class SimulatedSensor;

void registerSettingsCommands(CommandRegistry &registry);

// The next replies to `id` carry these payload words (count = their number),
// until cleared. With `count` >= 0 the reply claims that count instead.
void setCannedReply(SimulatedSensor &sensor, uint32_t id, const std::vector<uint32_t> &words, int count = -1);
void clearCannedReply(SimulatedSensor &sensor, uint32_t id);

// Payload words the last request of `id` stored (empty when none arrived).
std::vector<uint32_t> storedWords(SimulatedSensor &sensor, uint32_t id);

// How often the sensor was asked to restart (0x1001).
uint32_t restartCount(SimulatedSensor &sensor);

} // namespace sim
