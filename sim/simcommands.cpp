#include "simcommands.h"

#include "commandregistry.h"
#include "commandset.h" // floatBits only
#include "simulatedsensor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>

namespace sim {

namespace {

std::string key(const char *prefix, uint32_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s0x%04X", prefix, unsigned(id));
    return text;
}

std::vector<unsigned char> toBytes(const std::vector<uint32_t> &words)
{
    std::vector<unsigned char> bytes(words.size() * 4);
    if (!words.empty())
        std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

std::vector<uint32_t> toWords(const std::vector<unsigned char> &bytes)
{
    std::vector<uint32_t> words(bytes.size() / 4);
    if (!words.empty())
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

uint32_t f(float v) { return commandset::floatBits(v); }

// Word i of what setter `id` stored, or the fallback.
uint32_t stored(SettingsStore &s, uint32_t id, std::size_t i, uint32_t fallback)
{
    const std::vector<uint32_t> w = toWords(s.bytes(key("cmd.", id)));
    return i < w.size() ? w[i] : fallback;
}

void answer(CommandFrame &reply, std::initializer_list<uint32_t> words)
{
    reply.count = uint32_t(words.size());
    std::size_t i = 0;
    for (uint32_t w : words)
        reply.payload[i++] = w;
}

void answerBytes(CommandFrame &reply, const std::vector<unsigned char> &bytes, uint32_t count)
{
    const std::size_t n = std::min<std::size_t>(bytes.size(), sizeof reply.payload);
    std::memcpy(reply.payload, bytes.data(), n);
    reply.count = count;
}

uint32_t lastAddressByte(const SimulatedSensor &sensor)
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    std::sscanf(sensor.address().c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
    return d;
}

// The version triple a sensor of this product reports for its application.
uint32_t applicationMinor(uint32_t productCode)
{
    switch (productCode) {
    case 6410: return 11;
    case 6411: return 8;
    default: return 398;
    }
}

// Answers a getter from the store; setters and actions just acknowledge.
void answerFromStore(uint32_t id, const CommandFrame &request, CommandFrame &reply, SimulatedSensor &sensor)
{
    SettingsStore &s = sensor.settings();
    const uint32_t product = s.word("productCode", sensor.options().productCode);
    switch (id) {
    case 0x1001:
        s.setWord("restartCount", s.word("restartCount") + 1);
        break;
    case 0x1003: { // a few bytes of diagnostics, count in bytes
        static const unsigned char text[] = "diag:ok";
        answerBytes(reply, std::vector<unsigned char>(text, text + 7), 7);
        break;
    }
    case 0x1007: {
        const uint32_t last = lastAddressByte(sensor);
        // After a network change the sensor reports what it was given.
        const bool changed = !s.bytes(key("cmd.", 0x1005)).empty();
        const bool dhcp = s.word("dhcp") != 0;
        reply.count = 13;
        reply.payload[0] = dhcp ? 0 : 1;
        const uint32_t defaults[12] = {127, 0, 0, last, 255, 0, 0, 0, 127, 0, 0, 1};
        for (int i = 0; i < 12; ++i)
            reply.payload[1 + i] = changed ? stored(s, 0x1005, std::size_t(i), defaults[i]) : defaults[i];
        break;
    }
    // A new address (or DHCP) ends the sensor's links once it has answered;
    // it keeps serving its address, where the client may connect anew.
    case 0x1005:
        s.setWord("dhcp", 0);
        sensor.endConnectionsAfterReply();
        break;
    case 0x1006:
        s.setWord("dhcp", 1);
        sensor.endConnectionsAfterReply();
        break;
    case 0x1009: {
        if (!s.bytes(key("cmd.", 0x1008)).empty()) {
            reply.count = 7;
            for (int i = 0; i < 7; ++i)
                reply.payload[i] = stored(s, 0x1008, std::size_t(i), 0);
        } else {
            const std::time_t now = std::time(nullptr);
            std::tm t{};
            gmtime_r(&now, &t);
            answer(reply, {uint32_t(t.tm_year + 1900), uint32_t(t.tm_mon + 1), uint32_t(t.tm_mday),
                           uint32_t(t.tm_hour), uint32_t(t.tm_min), uint32_t(t.tm_sec), 0});
        }
        break;
    }
    case 0x100A: answer(reply, {stored(s, 0x100B, 0, 0)}); break;
    case 0x100C: answer(reply, {f(48.137f), f(11.575f)}); break;
    case 0x100E: {
        // One counted word; the text and its length byte fill 65 payload bytes.
        std::vector<unsigned char> text = s.bytes(key("cmd.", 0x100D));
        text.resize(65, 0);
        answerBytes(reply, text, 1);
        break;
    }
    case 0x1013: answer(reply, {stored(s, 0x1011, 0, f(-8.0f))}); break;
    case 0x1014: answer(reply, {stored(s, 0x1012, 0, f(6.5f))}); break;
    case 0x1016: answer(reply, {s.word("word1016", 1)}); break;
    case 0x1019: answer(reply, {stored(s, 0x1018, 0, 0)}); break;
    case 0x101B:
        answer(reply, {stored(s, 0x101A, 0, 0), stored(s, 0x101A, 1, 62200), stored(s, 0x101A, 2, 127),
                       stored(s, 0x101A, 3, 0), stored(s, 0x101A, 4, 0), stored(s, 0x101A, 5, 1)});
        break;
    case 0x101E: {
        std::vector<uint32_t> words = toWords(s.bytes(key("cmd.", 0x101D)));
        if (!s.word("hostnameSet")) {
            char text[32];
            std::snprintf(text, sizeof text, "sensor-%u", unsigned(lastAddressByte(sensor)));
            words.assign(text, text + std::strlen(text));
        }
        reply.count = uint32_t(words.size());
        for (std::size_t i = 0; i < words.size() && i < CommandFrame::PayloadWords; ++i)
            reply.payload[i] = words[i] & 0xFF;
        break;
    }
    case 0x1021: answer(reply, {stored(s, 0x1020, 0, 1)}); break;
    case 0x1028: answer(reply, {stored(s, 0x1027, 0, 256)}); break;
    case 0x102C: answer(reply, {stored(s, 0x102B, 0, 1)}); break;
    case 0x102E: answer(reply, {stored(s, 0x102D, 0, 0)}); break;
    case 0x1030: answer(reply, {stored(s, 0x102F, 0, 0)}); break;
    case 0x5005: case 0x5006: case 0x5007: case 0x5008: case 0x500A:
        answer(reply, {1, 3, id & 0xFF});
        break;
    case 0x5009: case 0x500D: case 0x5013: answer(reply, {id & 0xFF}); break;
    case 0x500B: answer(reply, {1, 3, 12}); break;
    case 0x500C: answer(reply, {1, 3, applicationMinor(product)}); break;
    case 0x5010: answer(reply, {7}); break;
    case 0x5012: answer(reply, {f(0.0f), 0, stored(s, 0x5011, 2, 0), f(float(int32_t(stored(s, 0x5011, 3, 0))))}); break;
    case 0x5016: case 0x501C: answer(reply, {1}); break;
    case 0x5017: case 0x501D: answer(reply, {2}); break;
    case 0x5018: case 0x501E: answer(reply, {3}); break;
    case 0x5021: answer(reply, {21}); break;
    case 0x5022: answer(reply, {22}); break;
    case 0x5024: answer(reply, {stored(s, 0x5023, 0, 0), stored(s, 0x5023, 1, f(0.0f))}); break;
    case 0x5029: answer(reply, {stored(s, 0x5028, 0, 0)}); break;
    case 0x502B: answer(reply, {stored(s, 0x502A, 0, 0)}); break;
    case 0x502D: answer(reply, {stored(s, 0x502C, 0, 0)}); break;
    case 0x9600: answer(reply, {uint32_t(-12), 1}); break;
    case 0x9601: answer(reply, {uint32_t(34), 2}); break;
    case 0x960B: answer(reply, {uint32_t(-56), 3}); break;
    case 0x9604: {
        const uint32_t index = request.count >= 1 ? request.payload[0] & 0xFF : 0;
        answer(reply, {0x00, 0x1B, 0x2C, 0x3D, 0x4E, index});
        break;
    }
    case 0x960A: answer(reply, {stored(s, 0x9609, 0, 2)}); break;
    case 0x9802: {
        static const unsigned char block[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
        answerBytes(reply, std::vector<unsigned char>(block, block + sizeof block), sizeof block);
        break;
    }
    case 0x9907: answer(reply, {stored(s, 0x9906, 0, 30)}); break;
    case 0x990A: answer(reply, {stored(s, 0x9909, 0, 0)}); break;
    case 0x990C: answer(reply, {stored(s, 0x990B, 0, 0)}); break;
    case 0x990E: answer(reply, {stored(s, 0x990D, 0, 0), stored(s, 0x990D, 1, 1)}); break;
    case 0x9910: answer(reply, {stored(s, 0x990F, 0, 0)}); break;
    case 0x9950: answer(reply, {s.word("pitchBits", f(-8.25f)), s.word("rollBits", f(0.5f))}); break;
    case 0x9951: answer(reply, {f(21.5f)}); break;
    case 0x9953: answer(reply, {stored(s, 0x9954, 0, f(1.0f)), stored(s, 0x9954, 1, f(2.0f))}); break;
    default:
        break; // a setter or an action: the acknowledgement says enough
    }
}

void handle(uint32_t id, const CommandFrame &request, CommandFrame &reply, SimulatedSensor &sensor)
{
    SettingsStore &s = sensor.settings();
    // Keep what was sent: the payload words the request counted (the stored
    // text carries 65 bytes behind a count of one).
    std::size_t words = std::min<uint32_t>(request.count, CommandFrame::PayloadWords);
    if (id == 0x100D)
        words = 17;
    if (id == 0x101D)
        s.setWord("hostnameSet", 1);
    if (words > 0 || id == 0x101D)
        s.setBytes(key("cmd.", id), toBytes(std::vector<uint32_t>(request.payload, request.payload + words)));

    const std::vector<unsigned char> canned = s.bytes(key("canned.", id));
    if (!canned.empty()) {
        const std::vector<uint32_t> w = toWords(canned);
        // Word 0 is the count to claim, the rest the payload.
        reply.count = w[0];
        for (std::size_t i = 1; i < w.size() && i - 1 < CommandFrame::PayloadWords; ++i)
            reply.payload[i - 1] = w[i];
        return;
    }
    answerFromStore(id, request, reply, sensor);
}

} // namespace

// The commands this sensor answers on its command channel, written out from
// the sensor's own command list rather than taken from the client's table, so
// that a command missing from (or wrongly routed in) the client shows up as
// "not recognised" instead of being mirrored here. Device information and the
// version announcement have their own handlers (devicecommands.cpp); bulk
// transfers, still images and the raw-data commands come with their ports.
const uint32_t kSettingsCommands[] = {
    // used by the application
    0x1001, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B, 0x100C, 0x1011, 0x1012,
    0x101A, 0x101B, 0x101D, 0x101E, 0x1020, 0x1021, 0x1026, 0x1027, 0x1028, 0x102A, 0x102B,
    0x102C, 0x102D, 0x102E, 0x102F, 0x1030, 0x5000, 0x500B, 0x500C, 0x502C, 0x9605, 0x9609,
    0x960A, 0x9804, 0x9906, 0x9907, 0x9908, 0x9909, 0x990A, 0x990B, 0x990C, 0x990D, 0x990F,
    0x9910, 0x9950,
    // reached only by API callers
    0x1002, 0x1004, 0x100D, 0x100E, 0x1013, 0x1014, 0x1016, 0x1018, 0x1019, 0x101F, 0x1022,
    0x1029, 0x5004, 0x5010, 0x5011, 0x5012, 0x5014, 0x5015, 0x5016, 0x5017, 0x5018, 0x501B,
    0x501C, 0x501D, 0x501E, 0x5021, 0x5022, 0x5023, 0x5024, 0x5028, 0x5029, 0x502A, 0x502B,
    0x502D, 0x9600, 0x9601, 0x9604, 0x960B, 0x9802, 0x990E, 0x9951, 0x9952, 0x9953, 0x9954,
    0x9955,
    // diagnostics no entry reaches
    0x1003, 0x5001, 0x5002, 0x5003, 0x5005, 0x5006, 0x5007, 0x5008, 0x5009, 0x500A, 0x500D,
    0x500F, 0x5013,
};

void registerSettingsCommands(CommandRegistry &registry)
{
    for (const uint32_t id : kSettingsCommands)
        registry.add(id, [id](const CommandFrame &request, CommandFrame &reply, SimulatedSensor &sensor) {
            handle(id, request, reply, sensor);
        });
}

void setCannedReply(SimulatedSensor &sensor, uint32_t id, const std::vector<uint32_t> &words, int count)
{
    std::vector<uint32_t> w;
    w.reserve(words.size() + 1);
    w.push_back(count >= 0 ? uint32_t(count) : uint32_t(words.size()));
    w.insert(w.end(), words.begin(), words.end());
    sensor.settings().setBytes(key("canned.", id), toBytes(w));
}

void clearCannedReply(SimulatedSensor &sensor, uint32_t id)
{
    sensor.settings().setBytes(key("canned.", id), {});
}

std::vector<uint32_t> storedWords(SimulatedSensor &sensor, uint32_t id)
{
    return toWords(sensor.settings().bytes(key("cmd.", id)));
}

uint32_t restartCount(SimulatedSensor &sensor)
{
    return sensor.settings().word("restartCount");
}

} // namespace sim
