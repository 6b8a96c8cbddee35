// Simulated sensors for the sensor API's end-to-end tests: one per loopback
// address (127.0.0.2, 127.0.0.3) on the fixed ports, running in-process on
// their own threads while the test thread calls the blocking API.
#pragma once

#include "objectliststream.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QString>

#include <memory>
#include <vector>

class SensorRig
{
public:
    // rate: object lists per second (a low rate keeps "new list" checks stable);
    // scene: the traffic scene's name ("empty": lists without records).
    explicit SensorRig(const std::vector<std::string> &addresses = {"127.0.0.2"}, double rate = 20.0,
                       const std::string &scene = "default");
    ~SensorRig();

    bool start(QString *error);
    sim::SimulatedSensor &sensor(int i = 0) { return *sensors_.at(i); }

    // Opens the sensor at index i through the API; the handle is closed by the
    // destructor if the test has not closed it.
    int open(APIHandle_t *handle, int i = 0);

private:
    std::vector<std::unique_ptr<sim::SimulatedSensor>> sensors_;
    std::vector<APIHandle_t> opened_;
};

// Dotted address to the four bytes the API takes.
void addressBytes(const std::string &address, int out[4]);
