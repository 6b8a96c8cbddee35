// DNS-SD answers to the discovery query: the records of all sections, the
// names behind compression pointers and the sensors an answer announces,
// merged into a cycle's list as the discovery does.
#include "discoverywire.h"
#include "fuzzcommon.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::initialise(fuzz::AppKind::Core);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray msg(reinterpret_cast<const char *>(data), int(size));
    bool ok = false;
    const QList<dnssd::Record> records = dnssd::parseRecords(msg, &ok);
    // Every record handed out lies wholly inside the message.
    for (const dnssd::Record &r : records) {
        if (r.dataOffset < 0 || r.dataLength < 0 || r.dataOffset > msg.size()
            || r.dataLength > msg.size() - r.dataOffset)
            std::abort();
        if (r.owner.size() > dnssd::kMaxNameText)
            std::abort();
        if (r.type == dnssd::kTypePtr || r.type == dnssd::kTypeSrv) {
            QByteArray name;
            int next = 0;
            dnssd::decodeName(msg, r.dataOffset + (r.type == dnssd::kTypeSrv ? 6 : 0), &name, &next);
        }
    }
    dnssd::isResponse(msg);
    QList<systemInfo> cycle;
    const QList<systemInfo> found = dnssd::sensorsFromAnswer(msg);
    dnssd::mergeSensors(&cycle, found);
    dnssd::mergeSensors(&cycle, dnssd::sensorsFromAnswer(msg, QByteArrayLiteral("_services._dns-sd._udp.local.")));
    dnssd::listsDiffer(cycle, found);
    return 0;
}
