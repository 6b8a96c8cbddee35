/*
 * Runs simulated sensors and tracks the API handles opened on them: the constructor builds one
 * sensor per address, start brings them up, open connects to one, and the destructor closes the
 * handles while the sensors still run, then stops them.
 */
#include "sensorrig.h"

#include <cstdio>

void addressBytes(const std::string &address, int out[4])
{
    std::sscanf(address.c_str(), "%d.%d.%d.%d", &out[0], &out[1], &out[2], &out[3]);
}

SensorRig::SensorRig(const std::vector<std::string> &addresses, double rate, const std::string &scene)
{
    for (const std::string &a : addresses) {
        sim::SensorOptions options;
        options.address = a;
        options.rate = rate;
        options.scene = scene;
        sensors_.push_back(std::make_unique<sim::SimulatedSensor>(options));
    }
}

SensorRig::~SensorRig()
{
    for (APIHandle_t h : opened_)
        VMR6400_closeConnection(h); // 3 when the test has closed it already
    for (auto &s : sensors_)
        s->stop();
}

bool SensorRig::start(QString *error)
{
    for (auto &s : sensors_) {
        std::string message;
        if (!s->start(&message)) {
            if (error)
                *error = QString::fromStdString(message);
            // Sensors started before the failing one keep running until the destructor stops them.
            return false;
        }
    }
    return true;
}

int SensorRig::open(APIHandle_t *handle, int i)
{
    int b[4];
    addressBytes(sensors_.at(i)->address(), b);
    const int status = VMR6400_openConnection(handle, b[0], b[1], b[2], b[3]);
    // A failed open leaves no handle for the destructor to close.
    if (status == 0)
        opened_.push_back(*handle);
    return status;
}
