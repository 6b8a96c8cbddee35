// Device information (0x1000) and the client's version announcement (0x1015).
#include "commandregistry.h"
#include "simulatedsensor.h"

namespace sim {

void registerDeviceCommands(CommandRegistry &registry)
{
    registry.add(0x1000, [](const CommandFrame &, CommandFrame &reply, SimulatedSensor &sensor) {
        SettingsStore &s = sensor.settings();
        reply.count = 17;
        reply.payload[0] = s.word("productCode");
        reply.payload[1] = s.word("serialNumber");
        reply.payload[2] = s.word("firmwareMajor");
        reply.payload[3] = s.word("firmwareMinor");
        reply.payload[4] = s.word("deviceWord4");
        reply.payload[5] = s.word("deviceWord5");
    });
    registry.add(0x1015, [](const CommandFrame &request, CommandFrame &, SimulatedSensor &sensor) {
        // Remember which API version the client announced.
        sensor.settings().setWord("clientApiVersionBits", request.payload[0]);
    });
}

} // namespace sim
