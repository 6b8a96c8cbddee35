// The simulated sensor's answers to the command set (bulk transfers and still
// images excepted), backed by its settings store. Setters the sensor takes
// keep their payload words (key "cmd.0xNNNN"; a refused one keeps nothing); getters answer from what the matching setter
// stored, or a plausible default, with the word count the client checks.
// setCannedReply replaces any answer, which is how tests send wrong counts.
// Thread contract: handlers run on the sensor's thread; setCannedReply,
// clearCannedReply and storedWords use the thread-safe store, from any thread.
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

// Payload words the last taken request of `id` stored (empty when none was
// taken).
std::vector<uint32_t> storedWords(SimulatedSensor &sensor, uint32_t id);

// How often the sensor was asked to restart (0x1001).
uint32_t restartCount(SimulatedSensor &sensor);

} // namespace sim
