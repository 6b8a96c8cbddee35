/*
 * Builds the service query and turns raw answers into a list of sensors with addresses. An answer
 * passes through isResponse, then parseRecords, which uses decodeName to step over names and
 * checks that each record lies inside the message; sensorsFromAnswer then joins the records by
 * owner name. Record offsets point into the original message, which must stay at hand because
 * names inside record data may refer back to earlier bytes. mergeSensors gathers several answers
 * into one list, and listsDiffer compares two such lists.
 */
#include "discoverywire.h"

#include <arpa/inet.h>

namespace dnssd {

namespace {

quint16 be16(const QByteArray &m, int at)
{
    // The caller must have checked that both bytes exist. The casts matter where char is signed:
    // bytes 01 C0 give 448, while a sign-extended C0 would overwrite the high byte.
    return quint16((quint8(m[at]) << 8) | quint8(m[at + 1]));
}

quint32 be32(const QByteArray &m, int at)
{
    return (quint32(be16(m, at)) << 16) | be16(m, at + 2);
}

void put16(QByteArray &m, quint16 v)
{
    m.append(char(v >> 8));
    m.append(char(v & 0xff));
}

// DNS names compare without regard to ASCII case.
bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && qstrnicmp(a.constData(), b.constData(), a.size()) == 0;
}

QByteArray numericText(int family, const char *bytes)
{
    // The buffer holds the longest IPv6 text, so IPv4 fits too. The caller guarantees 4 or 16
    // readable bytes.
    char text[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(family, bytes, text, sizeof text))
        return QByteArray();
    return QByteArray(text);
}

} // namespace

QByteArray sensorServiceType()
{
    return QByteArrayLiteral("_korvalis._tcp.local.");
}

QByteArray encodeName(const QByteArray &dotted)
{
    QByteArray out;
    QByteArray text = dotted;
    // Without this, the final dot would split off an empty label and the name would be refused. An
    // empty text or a single dot gives just the zero byte of the root name.
    if (text.endsWith('.'))
        text.chop(1);
    if (!text.isEmpty()) {
        for (const QByteArray &label : text.split('.')) {
            // A length above 63 would set the top two bits of the length byte, which mark a
            // compression pointer.
            if (label.isEmpty() || label.size() > 63)
                return QByteArray();
            out.append(char(label.size()));
            out.append(label);
        }
    }
    out.append('\0');
    if (out.size() > 255)
        return QByteArray();
    return out;
}

QByteArray buildQuery(const QByteArray &serviceType, bool unicastResponse)
{
    // With its final dot a name takes one byte more than its text, beside 12 header bytes and 4
    // for type and class: 21 characters give a 38-byte packet.
    if (serviceType.size() + 17 > kMaxDatagram)
        return QByteArray();
    const QByteArray name = encodeName(serviceType);
    if (name.isEmpty())
        return QByteArray();
    QByteArray q;
    q.reserve(16 + name.size());
    put16(q, 0); // transaction id
    put16(q, 0); // flags: standard query
    put16(q, 1); // one question
    put16(q, 0);
    put16(q, 0);
    put16(q, 0);
    q.append(name);
    put16(q, kTypePtr);
    put16(q, quint16(kClassIn | (unicastResponse ? kUnicastResponseBit : 0)));
    return q;
}

bool decodeName(const QByteArray &msg, int offset, QByteArray *name, int *next)
{
    QByteArray text;
    int pos = offset;
    int end = -1; // extent of the name in its record: fixed at the first pointer
    int hops = 0;
    for (;;) {
        if (pos < 0 || pos >= msg.size())
            return false;
        const quint8 len = quint8(msg[pos]);
        if (len == 0) {
            if (end < 0)
                end = pos + 1;
            break;
        }
        if ((len & 0xc0) == 0xc0) {
            if (pos + 1 >= msg.size())
                return false;
            // A pointer may lead back to itself, so counting hops is what ends such a loop.
            if (++hops > kMaxPointerHops)
                return false;
            if (end < 0)
                end = pos + 2;
            // The low six bits and the next byte form an offset from the message start: C0 0C
            // leads to 12, just after the header.
            pos = ((len & 0x3f) << 8) | quint8(msg[pos + 1]);
            continue;
        }
        if (len & 0xc0) // 0x40 and 0x80 label types are not defined
            return false;
        if (pos + 1 + len > msg.size())
            return false;
        // Past the limit the text stops growing but the walk goes on, so the bounds are still
        // checked and the end is still found.
        if (text.size() < kMaxNameText) {
            text.append(msg.constData() + pos + 1, len);
            text.append('.');
        }
        pos += 1 + len;
    }
    if (name)
        *name = text.left(kMaxNameText);
    if (next)
        *next = end;
    return true;
}

bool isResponse(const QByteArray &msg)
{
    if (msg.size() < 12)
        return false;
    const quint16 flags = be16(msg, 2);
    // The top bit marks a response and the four bits below it must be zero: 0x8400 passes, 0x0000
    // does not.
    return (flags & 0x8000) && ((flags >> 11) & 0xf) == 0;
}

QList<Record> parseRecords(const QByteArray &msg, bool *ok)
{
    QList<Record> records;
    if (ok)
        *ok = false;
    if (msg.size() < 12)
        return records;
    const int questions = be16(msg, 4);
    // Three 16-bit counts can add up to 196605, so the sum is kept in an int. A count larger than
    // the data merely ends the loop early.
    const int total = int(be16(msg, 6)) + be16(msg, 8) + be16(msg, 10);
    if (questions > 1)
        return records;
    int pos = 12;
    if (questions == 1) {
        int next = 0;
        if (!decodeName(msg, pos, nullptr, &next) || next + 4 > msg.size())
            return records;
        pos = next + 4;
    }
    if (ok)
        *ok = true;
    for (int i = 0; i < total; ++i) {
        Record r;
        int next = 0;
        // Ten fixed bytes follow the owner name: type, class, four of TTL, and the data length.
        if (!decodeName(msg, pos, &r.owner, &next) || next + 10 > msg.size())
            break;
        r.type = be16(msg, next);
        r.rrClass = be16(msg, next + 2);
        r.ttl = be32(msg, next + 4);
        r.dataLength = be16(msg, next + 8);
        r.dataOffset = next + 10;
        if (r.dataOffset + r.dataLength > msg.size())
            break;
        records.append(r);
        pos = r.dataOffset + r.dataLength;
    }
    return records;
}

QList<systemInfo> sensorsFromAnswer(const QByteArray &msg, const QByteArray &serviceType)
{
    QList<systemInfo> found;
    if (!isResponse(msg))
        return found;
    const QList<Record> records = parseRecords(msg);

    struct Host { QByteArray owner; QByteArray text; };
    // Addresses and hosts are collected first and joined after the loop, because they may stand
    // before the PTR record that names their sensor.
    QList<Host> v4, v6;
    QList<QPair<QByteArray, QByteArray>> srv; // instance -> host
    for (const Record &r : records) {
        switch (r.type) {
        case kTypePtr: {
            QByteArray target;
            if (!sameName(r.owner, serviceType) || r.dataLength < 2)
                break;
            if (!decodeName(msg, r.dataOffset, &target, nullptr) || target.isEmpty())
                break;
            bool known = false;
            for (const systemInfo &s : found)
                known = known || sameName(s.name, target);
            if (!known)
                found.append(systemInfo{target, QByteArray(), QByteArray()});
            break;
        }
        case kTypeSrv: {
            QByteArray host;
            // Priority, weight and port take the first six bytes; the host name follows.
            if (r.dataLength > 6 && decodeName(msg, r.dataOffset + 6, &host, nullptr))
                srv.append(qMakePair(r.owner, host));
            break;
        }
        case kTypeA:
            if (r.dataLength == 4)
                v4.append(Host{r.owner, numericText(AF_INET, msg.constData() + r.dataOffset)});
            break;
        case kTypeAaaa:
            if (r.dataLength == 16)
                v6.append(Host{r.owner, numericText(AF_INET6, msg.constData() + r.dataOffset)});
            break;
        default:
            break;
        }
    }

    for (systemInfo &s : found) {
        QList<QByteArray> owners{s.name};
        for (const auto &p : srv)
            if (sameName(p.first, s.name))
                owners.append(p.second);
        auto pick = [&](const QList<Host> &hosts) {
            // The first address in message order wins, whether the instance or its SRV host owns
            // it.
            for (const Host &h : hosts)
                for (const QByteArray &o : owners)
                    if (sameName(h.owner, o) && !h.text.isEmpty())
                        return h.text;
            return QByteArray();
        };
        s.ipv4Address = pick(v4);
        s.ipv6Address = pick(v6);
    }
    // A sensor's own answer: one instance, its host's addresses beside it.
    if (found.size() == 1) {
        systemInfo &s = found.first();
        // With several instances an address under another owner could belong to any of them, so
        // this applies to a single one and fills only gaps.
        if (s.ipv4Address.isEmpty() && !v4.isEmpty())
            s.ipv4Address = v4.first().text;
        if (s.ipv6Address.isEmpty() && !v6.isEmpty())
            s.ipv6Address = v6.first().text;
    }
    return found;
}

void mergeSensors(QList<systemInfo> *cycle, const QList<systemInfo> &answer)
{
    for (const systemInfo &s : answer) {
        bool merged = false;
        for (systemInfo &c : *cycle) {
            if (!sameName(c.name, s.name))
                continue;
            // An empty address never erases a known one: an answer with only IPv4 followed by one
            // with only IPv6 leaves both.
            if (!s.ipv4Address.isEmpty())
                c.ipv4Address = s.ipv4Address;
            if (!s.ipv6Address.isEmpty())
                c.ipv6Address = s.ipv6Address;
            merged = true;
            break;
        }
        if (!merged)
            cycle->append(s);
    }
}

bool listsDiffer(const QList<systemInfo> &a, const QList<systemInfo> &b)
{
    if (a.size() != b.size())
        return true;
    // Equal sizes and a one-way search suffice because mergeSensors keeps names unique; with
    // duplicates, x x against x y would pass as equal.
    for (const systemInfo &s : a)
        if (!b.contains(s))
            return true;
    return false;
}

} // namespace dnssd
