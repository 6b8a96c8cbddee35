// Real objects for the unit tests of classes that take their sensor and
// recorder calls from the test (acquisition worker, inclination monitor,
// configuration sender): the class still gets a real handle and a real
// recorder, never a made-up address.
#pragma once

#include "vmr6400types.h"

#include <QList>

#include <memory>

class qRecordData;

namespace apptest {

// `count` distinct handles of connections that were opened to a simulated
// sensor on `address` and closed again: the API keeps such a handle valid
// and refuses it as unknown. Empty when the sensor or a connection could not
// be made (the reason is logged). Needs the test's SENSOR option (the sensor
// uses the fixed ports).
QList<APIHandle_t> closedSensorHandles(int count, const char *address = "127.0.0.2");

// A recording as the window starts one: its data file armed in the private
// temporary folder, without a video. Thrown away when this goes, so that
// nothing is offered at a later start. GUI thread.
class ScratchRecording
{
public:
    ScratchRecording();
    ~ScratchRecording();
    ScratchRecording(const ScratchRecording &) = delete;
    ScratchRecording &operator=(const ScratchRecording &) = delete;

    qRecordData *recorder() const { return data.get(); }
    bool isArmed() const;

private:
    std::unique_ptr<qRecordData> data;
};

} // namespace apptest
