#pragma once
// The simulated sensor the two sensor harnesses talk to, and the one
// connection the API keeps to it for the whole run.
//
// The sensor listens on the sensor's fixed ports at VERDANTA_FUZZ_SENSOR
// (127.0.0.240 unless set), an address no test uses; scripts/fuzz.sh runs the
// harnesses in a network namespace of their own where it may.
//
// Thread contract: startSensor() once from LLVMFuzzerInitialize; the sensor
// runs its handlers on its own thread.

#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QHostAddress>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace fuzz {

struct SensorLink {
    std::unique_ptr<sim::SimulatedSensor> sensor;
    APIHandle_t handle = nullptr;
};

// Starts the sensor (with its standard services) after `install` has changed
// what the harness needs, and opens the API's
// connection to it. Ends the process with a message when either fails: a
// harness without its peer would only fuzz the time-outs.
template <typename Install>
SensorLink startSensor(Install install)
{
    SensorLink link;
    const char *env = std::getenv("VERDANTA_FUZZ_SENSOR");
    sim::SensorOptions options;
    options.address = env && *env ? env : "127.0.0.240";
    options.rate = 2.0;
    link.sensor = std::make_unique<sim::SimulatedSensor>(options);
    install(*link.sensor);
    std::string error;
    if (!link.sensor->start(&error)) {
        std::fprintf(stderr, "fuzz: the simulated sensor on %s does not start: %s\n", options.address.c_str(),
                     error.c_str());
        std::exit(1);
    }
    const quint32 a = QHostAddress(QString::fromStdString(options.address)).toIPv4Address();
    const int status = VMR6400_openConnection(&link.handle, int(a >> 24), int((a >> 16) & 0xFF),
                                              int((a >> 8) & 0xFF), int(a & 0xFF));
    if (status != 0) {
        std::fprintf(stderr, "fuzz: no connection to the simulated sensor on %s (status %d)\n",
                     options.address.c_str(), status);
        std::exit(1);
    }
    return link;
}

} // namespace fuzz
