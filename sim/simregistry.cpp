// The list of standard command handlers and streams of the simulated sensor.
// A new file of handlers or a new stream adds one line here.
#include "eventmessagestream.h"
#include "objectliststream.h"
#include "simcommands.h"
#include "simtargetlist.h"
#include "simtransfer.h"
#include "simulatedsensor.h"

namespace sim {

void installStandardServices(SimulatedSensor &sensor)
{
    registerDeviceCommands(sensor.commands());
    registerSettingsCommands(sensor.commands());

    sensor.addStream(std::make_unique<ObjectListStream>(sensor));
    addTargetListStreams(sensor);
    addEventMessageOutput(sensor);
    addTransferServices(sensor);
}

} // namespace sim
