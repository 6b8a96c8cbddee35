#pragma once
// The DNS-SD messages of sensor discovery: the PTR query we send and the
// reading of the answers, kept free of sockets so that every byte layout can
// be checked against fixtures.
//
// Thread contract: plain functions on values; callable from any thread.

#include <QByteArray>
#include <QList>
#include <QMetaType>

// One sensor found by discovery.
struct systemInfo
{
    QByteArray name;        // service instance name, labels each followed by "."
    QByteArray ipv4Address; // dotted decimal, empty when the sensor gave none
    QByteArray ipv6Address; // numeric IPv6 text without scope, empty when none

    bool operator==(const systemInfo &o) const
    {
        return name == o.name && ipv4Address == o.ipv4Address && ipv6Address == o.ipv6Address;
    }
    bool operator!=(const systemInfo &o) const { return !(*this == o); }
};
Q_DECLARE_METATYPE(systemInfo)
Q_DECLARE_METATYPE(QList<systemInfo>)

namespace dnssd {

constexpr quint16 kMdnsPort = 5353;
constexpr int kMaxDatagram = 2048;      // receive buffer of one answer
constexpr int kMaxNameText = 256;       // decoded names are cut here
constexpr int kMaxPointerHops = 128;    // a pointer loop must not hang the query
constexpr quint16 kTypeA = 1;
constexpr quint16 kTypePtr = 12;
constexpr quint16 kTypeTxt = 16;
constexpr quint16 kTypeAaaa = 28;
constexpr quint16 kTypeSrv = 33;
constexpr quint16 kClassIn = 1;
constexpr quint16 kUnicastResponseBit = 0x8000;

// The service type the sensors announce.
QByteArray sensorServiceType();

// "a.b.c." -> 1 a 1 b 1 c 0. Empty labels (".." or a leading ".") and labels
// longer than 63 bytes cannot be encoded: the result is then empty.
QByteArray encodeName(const QByteArray &dotted);

// The one-question PTR query for `serviceType`, with the unicast-response bit
// unless the socket itself sits on port 5353. Empty when the name cannot be
// encoded or the packet would not fit the 2048-byte buffer.
QByteArray buildQuery(const QByteArray &serviceType, bool unicastResponse = true);

// Decodes the name at `offset`, following compression pointers (at most
// kMaxPointerHops of them). `name` gets the labels each followed by "." (cut at
// kMaxNameText characters), `next` the offset just after the name's extent in
// the record. False for a label or pointer outside the message, a reserved
// label type or too many hops.
bool decodeName(const QByteArray &msg, int offset, QByteArray *name, int *next);

struct Record
{
    QByteArray owner;
    quint16 type = 0;
    quint16 rrClass = 0;
    quint32 ttl = 0;
    int dataOffset = 0;
    int dataLength = 0;
};

// The records of all three sections of a message, in order, up to the first
// that does not lie wholly inside it. `ok` is false when the message is not a
// well-formed start (short header, more than one question, a bad question
// name); records read before a damaged one are still returned.
QList<Record> parseRecords(const QByteArray &msg, bool *ok = nullptr);

// True when the header says "response" (QR set, standard query opcode).
bool isResponse(const QByteArray &msg);

// The sensors one answer announces for `serviceType`: one entry per PTR target,
// with the A and AAAA addresses of that instance (owned by the instance name
// or by its SRV host). An answer that announces a single instance and carries
// addresses under another owner gives that instance those addresses, as a
// sensor answers with PTR, A and AAAA and no SRV. Addresses are optional.
// Queries and damaged messages give an empty list.
QList<systemInfo> sensorsFromAnswer(const QByteArray &msg,
                                    const QByteArray &serviceType = sensorServiceType());

// Adds the sensors of one answer to the list of the cycle: one entry per
// instance name; a later answer fills addresses an earlier one lacked, and
// replaces those it gives anew.
void mergeSensors(QList<systemInfo> *cycle, const QList<systemInfo> &answer);

// True when the two lists hold different sensors or addresses (order aside).
bool listsDiffer(const QList<systemInfo> &a, const QList<systemInfo> &b);

} // namespace dnssd
