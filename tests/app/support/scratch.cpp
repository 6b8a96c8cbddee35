/*
 * Makes real connection handles and a real recorder for tests that script the calls on them. The
 * simulated sensor lives only as long as the call that collects the handles, so they outlast it.
 * The recorder belongs to its ScratchRecording and is discarded with it.
 */
#include "scratch.h"

#include "qrecorddata.h"
#include "recheader.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QDebug>

#include <cstdio>

namespace apptest {

QList<APIHandle_t> closedSensorHandles(int count, const char *address)
{
    sim::SensorOptions o;
    o.address = address;
    o.rate = 5;
    sim::SimulatedSensor sensor(o);
    std::string error;
    if (!sensor.start(&error)) {
        qWarning() << "sensor did not start:" << QString::fromStdString(error);
        return {};
    }
    int octets[4] = {0, 0, 0, 0};
    if (std::sscanf(address, "%d.%d.%d.%d", &octets[0], &octets[1], &octets[2], &octets[3]) != 4)
        return {};
    QList<APIHandle_t> handles;
    for (int i = 0; i < count; ++i) {
        APIHandle_t h = nullptr;
        const int status = VMR6400_openConnection(&h, octets[0], octets[1], octets[2], octets[3]);
        // One failed connection gives up the handles gathered so far, so the caller gets either
        // `count` of them or an empty list.
        if (status != 0 || !h) {
            qWarning() << "connection to" << address << "failed:" << status;
            return {};
        }
        VMR6400_closeConnection(h);
        handles << h;
    }
    return handles;
}

ScratchRecording::ScratchRecording()
{
    recHeader_t header;
    header.productCode = 6400;
    // The frame size is that of a whole target list, 675876 bytes.
    header.frameSize = sizeof(VMR6400_TargetList_t);
    data = std::make_unique<qRecordData>(header, static_cast<RecordingVideoSink *>(nullptr));
}

ScratchRecording::~ScratchRecording()
{
    // An armed recorder going away would ask the operator for a name.
    data->discard();
}

bool ScratchRecording::isArmed() const { return data->isArmed(); }

} // namespace apptest
