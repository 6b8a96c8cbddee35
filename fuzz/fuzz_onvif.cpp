// ONVIF replies of a network camera: the clock, the first media profile, the
// stream address and the device information, each read from the same bytes.
#include "fuzzcommon.h"
#include "onvif.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char *>(data), int(size));
    onvif::parseSystemDateAndTime(reply);
    QString token;
    onvif::parseFirstProfileToken(reply, &token);
    onvif::parseStreamUri(reply);
    QString manufacturer, model, firmware, serial, hardware;
    onvif::parseDeviceInformation(reply, manufacturer, model, firmware, serial, hardware);
    return 0;
}
