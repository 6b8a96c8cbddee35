// The DNS-SD messages of sensor discovery: the query's bytes, a table of
// answers (compression, truncation, pointer loops, several sensors, missing
// AAAA) and the rules that turn answers into the connect dialog's list.
// test-options: ASAN

#include "discoverywire.h"
#include "mdns.h"

#include <QtTest>

#include <arpa/inet.h>

namespace {

// Puts the high byte first, the order DNS uses on the wire: 0x8400 becomes 84 00. The wider fields
// below are built from it.
QByteArray be16(quint16 v)
{
    QByteArray b;
    b.append(char(v >> 8));
    b.append(char(v & 0xff));
    return b;
}

// Always 12 bytes, so the first name after it sits at offset 12, which the pointer rows rely on.
// `id` comes last as an argument but first on the wire. The counts are written as given, not
// derived from what a row appends, so each row has to keep them in step with its records.
QByteArray header(quint16 flags, quint16 qd, quint16 an, quint16 ns, quint16 ar, quint16 id = 0)
{
    return be16(id) + be16(flags) + be16(qd) + be16(an) + be16(ns) + be16(ar);
}

// Uses the encoder under test; queryBytes() is what pins its output against literal bytes.
QByteArray name(const QByteArray &dotted) { return dnssd::encodeName(dotted); }
// The two top bits mark a compression pointer and the other 14 hold an offset from the start of
// the datagram: ptr(12) is c0 0c. Offsets must stay within 0x3fff, or they run into the mark.
QByteArray ptr(int offset) { return be16(quint16(0xc000 | offset)); }

// Between owner and data lie 10 fixed bytes: type (2), class (2), ttl (4) and data length (2).
// Rows use that 10 to work out offsets. The length word follows `data`, so a row that wants a
// wrong one has to patch it afterwards.
QByteArray rr(const QByteArray &owner, quint16 type, const QByteArray &data,
              quint16 cls = 1, quint32 ttl = 10)
{
    return owner + be16(type) + be16(cls) + be16(quint16(ttl >> 16)) + be16(quint16(ttl))
           + be16(quint16(data.size())) + data;
}

// Four bytes in network order. `text` has to be a valid address, since the result of inet_pton is
// not checked and the bytes would stay zero.
QByteArray v4(const char *text)
{
    QByteArray b(4, '\0');
    inet_pton(AF_INET, text, b.data());
    return b;
}

QByteArray v6(const char *text)
{
    QByteArray b(16, '\0');
    inet_pton(AF_INET6, text, b.data());
    return b;
}

const QByteArray kService = "_korvalis._tcp.local.";
// The response bit (0x8000) with the authoritative bit (0x0400), as mDNS responders send it.
constexpr quint16 kResponse = 0x8400;

// "name|ipv4|ipv6" per sensor, for readable comparisons.
QStringList flat(const QList<systemInfo> &list)
{
    QStringList out;
    // Keeps the list's order, so expected rows depend on it. An address that is absent leaves its
    // field empty: a sensor with neither reads "name||".
    for (const systemInfo &s : list)
        out << QString::fromLatin1(s.name + '|' + s.ipv4Address + '|' + s.ipv6Address);
    return out;
}

} // namespace

// Checks the wire code on datagrams built in memory and the sender rule on hand-filled structures,
// so no test here opens a socket. The helpers above lay out the bytes; answers() compares what the
// parser makes of them with one string per sensor.
class tst_discovery : public QObject
{
    Q_OBJECT
private slots:
    void queryBytes()
    {
        const QByteArray q = dnssd::buildQuery(kService);
        // 12 bytes of header, 22 of name (1+9, 1+4, 1+5 and the closing zero) and 4 of type and
        // class.
        QCOMPARE(q.size(), 38);
        // The tail is type 12 (PTR) and class 1 with its top bit set, which in mDNS asks for a
        // unicast reply. Without that bit the class is plain 0001.
        QCOMPARE(q.toHex(), QByteArray("000000000001000000000000"
                                       "095f6b6f7276616c6973045f746370056c6f63616c00"
                                       "000c8001"));
        // a socket on 5353 itself asks for multicast answers
        QCOMPARE(dnssd::buildQuery(kService, false).right(2).toHex(), QByteArray("0001"));
        // A single label of 2040 bytes, where a DNS label may hold 63. A name that cannot be
        // encoded has to give an empty query, not a partial one.
        QVERIFY(dnssd::buildQuery(QByteArray(2040, 'a')).isEmpty());
        // The empty label between the dots would encode as a zero byte, which ends a name.
        QVERIFY(dnssd::buildQuery("bad..name.").isEmpty());
    }

    // The record types in these rows are 1 (A), 12 (PTR), 28 (AAAA) and 33 (SRV).
    void answers_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QStringList>("expected");

        const QByteArray inst = "VMR6400 North._korvalis._tcp.local.";
        const QByteArray host = "vmr-north.local.";

        {   // PTR, A and AAAA in one answer, addresses under the host name, no SRV
            QByteArray m = header(kResponse, 0, 1, 0, 2);
            m += rr(name(kService), 12, name(inst));
            m += rr(name(host), 1, v4("10.0.0.5"));
            m += rr(name(host), 28, v6("fd00::5"));
            // No record ties the host name to the instance, yet the only sensor in the answer has
            // to receive both addresses.
            QTest::newRow("ptr a aaaa") << m << QStringList{inst + "|10.0.0.5|fd00::5"};
        }
        {   // compressed: instance points at the service name, SRV names the host
            QByteArray m = header(kResponse, 0, 1, 0, 3);
            const int svc = m.size();
            QByteArray ptrData = QByteArray("\x0dVMR6400 North", 14) + ptr(svc);
            m += rr(name(kService), 12, ptrData);
            // The data ends the record, so its start is the size less its own length: 60 - 16 =
            // 44, where the instance name begins.
            const int instOff = m.size() - ptrData.size();
            QByteArray srvData = be16(0) + be16(0) + be16(60000);
            // Has to be taken before the SRV record is appended: past its owner pointer (2), the
            // fixed fields (10) and priority, weight and port (6) begins the host name, here 60 +
            // 18 = 78.
            const int hostOff = m.size() + 2 + 10 + 6;
            // Points into the middle of the service name, past the labels of 9 and 4 characters:
            // 12 + 15 = 27, the length byte of "local".
            srvData += QByteArray("\x09vmr-north", 10) + ptr(svc + 1 + 9 + 1 + 4);
            // The top bit of the class is the mDNS cache-flush flag; the record still has to be
            // read as class 1.
            m += rr(ptr(instOff), 33, srvData, 0x8001);
            m += rr(ptr(hostOff), 1, v4("10.0.0.5"), 0x8001);
            m += rr(ptr(hostOff), 28, v6("fe80::1"), 0x8001);
            QTest::newRow("compression") << m << QStringList{inst + "|10.0.0.5|fe80::1"};
        }
        {   // a sensor without AAAA is still listed
            QByteArray m = header(kResponse, 0, 1, 0, 1);
            m += rr(name(kService), 12, name(inst));
            m += rr(name(host), 1, v4("192.168.178.40"));
            QTest::newRow("no aaaa") << m << QStringList{inst + "|192.168.178.40|"};
        }
        {   // two sensors in one answer keep their own addresses
            const QByteArray inst2 = "VMR6400 South._korvalis._tcp.local.";
            QByteArray m = header(kResponse, 0, 2, 0, 4);
            m += rr(name(kService), 12, name(inst));
            m += rr(name(kService), 12, name(inst2));
            m += rr(name(inst), 33, be16(0) + be16(0) + be16(60000) + name("north.local."));
            m += rr(name(inst2), 33, be16(0) + be16(0) + be16(60000) + name("south.local."));
            // The addresses come in the opposite order to the sensors, so pairing them by position
            // instead of through the SRV host would swap them.
            m += rr(name("south.local."), 1, v4("10.0.0.6"));
            m += rr(name("north.local."), 1, v4("10.0.0.5"));
            QTest::newRow("two sensors")
                << m << QStringList{inst + "|10.0.0.5|", inst2 + "|10.0.0.6|"};
        }
        {   // a record cut short: the PTR before it still counts
            QByteArray m = header(kResponse, 0, 1, 0, 1);
            m += rr(name(kService), 12, name(inst));
            // Keeps the owner, the fixed fields and 2 of the 4 address bytes, while the length
            // word still says 4.
            m += rr(name(host), 1, v4("10.0.0.5")).left(name(host).size() + 10 + 2);
            QTest::newRow("truncated record") << m << QStringList{inst + "||"};
        }
        {   // the A record's length word promises more than the datagram holds
            QByteArray m = header(kResponse, 0, 1, 0, 1);
            m += rr(name(kService), 12, name(inst));
            QByteArray a = rr(name(host), 1, v4("10.0.0.5"));
            // Byte 9 after the owner is the low byte of the length word: it now says 40 where 4
            // bytes follow.
            a[name(host).size() + 9] = char(40);
            m += a;
            QTest::newRow("length past end") << m << QStringList{inst + "||"};
        }
        // Five bytes, where a header needs 12.
        QTest::newRow("short header") << QByteArray::fromHex("0000840000") << QStringList();
        {   // the PTR target points at itself
            QByteArray m = header(kResponse, 0, 1, 0, 0);
            // Where the record's data will land, 12 + 22 + 10 = 44, so the pointer written there
            // leads to itself.
            const int data = m.size() + name(kService).size() + 10;
            m += rr(name(kService), 12, ptr(data));
            QTest::newRow("pointer loop in target") << m << QStringList();
        }
        {   // two pointers that point at each other in an owner name
            QByteArray m = header(kResponse, 0, 1, 0, 0);
            const int at = m.size();
            // The pointer at 12 leads to 14 and the one at 14 back to 12.
            m += ptr(at + 2) + ptr(at);
            QTest::newRow("pointer loop in owner") << m << QStringList();
        }
        {   // a pointer outside the datagram
            QByteArray m = header(kResponse, 0, 1, 0, 0);
            // The largest offset a pointer can hold, in a datagram of 46 bytes.
            m += rr(name(kService), 12, ptr(0x3fff));
            QTest::newRow("pointer outside") << m << QStringList();
        }
        {   // our own question, seen on the group, is no answer
            QByteArray m = dnssd::buildQuery(kService);
            QTest::newRow("query") << m << QStringList();
        }
        {   // an answer echoing the question is read past it
            QByteArray m = header(kResponse, 1, 1, 0, 1);
            // The question takes 22 + 4 bytes, so the first record starts at 38. Its owner points
            // back to 12, the name inside the question.
            m += name(kService) + be16(12) + be16(0x8001);
            m += rr(ptr(12), 12, name(inst));
            m += rr(name(host), 1, v4("10.0.0.5"));
            QTest::newRow("question echoed") << m << QStringList{inst + "|10.0.0.5|"};
        }
        {
            // An answer that carries two questions is refused whole, though its PTR record is the
            // same as in the row above.
            QByteArray m = header(kResponse, 2, 1, 0, 0);
            m += name(kService) + be16(12) + be16(1) + name(kService) + be16(12) + be16(1);
            m += rr(ptr(12), 12, name(inst));
            QTest::newRow("two questions") << m << QStringList();
        }
        {   // other services on the link are not sensors
            QByteArray m = header(kResponse, 0, 1, 0, 1);
            m += rr(name("_http._tcp.local."), 12, name("printer._http._tcp.local."));
            // This address would show up in the result if the foreign PTR counted as a sensor.
            m += rr(name(host), 1, v4("10.0.0.9"));
            QTest::newRow("other service") << m << QStringList();
        }
        {
            QByteArray m = header(kResponse, 0, 1, 0, 0);
            // A lone zero byte is the root name, which cannot name an instance.
            m += rr(name(kService), 12, QByteArray(1, '\0'));
            QTest::newRow("ptr data below 2 bytes") << m << QStringList();
        }
        {   // malformed addresses are left out, the sensor stays
            QByteArray m = header(kResponse, 0, 1, 0, 2);
            m += rr(name(kService), 12, name(inst));
            // The length words match the data here, so the records can be stepped over; only the
            // address sizes are wrong, 3 bytes for 4 and 15 for 16.
            m += rr(name(host), 1, QByteArray::fromHex("0a0000"));
            m += rr(name(host), 28, QByteArray(15, '\1'));
            QTest::newRow("bad address lengths") << m << QStringList{inst + "||"};
        }
        {   // a long name (through a pointer) arrives cut at 256 characters
            QByteArray labels;
            QByteArray wire;
            for (int i = 0; i < 4; ++i) {
                labels += QByteArray(63, char('a' + i)) + '.';
                wire += char(63) + QByteArray(63, char('a' + i));
            }
            QByteArray m = header(kResponse, 0, 1, 0, 0);
            // The four labels with their dots make 256 characters, and the pointer adds the 21 of
            // the service name. Only the first 256 are expected back.
            m += rr(name(kService), 12, wire + ptr(12));
            QTest::newRow("name over 256") << m << QStringList{labels + "||"};
        }
    }

    void answers()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QStringList, expected);
        QCOMPARE(flat(dnssd::sensorsFromAnswer(datagram)), expected);
    }

    void pointerHopsAreBounded()
    {
        // a chain of backward pointers, each one hop: 128 hops decode, 129 do not
        auto chain = [](int hops) {
            // No record counts are needed, as decodeName() is called on an offset directly. The
            // real name sits at 12 and each pointer leads to the one before it, so decoding from
            // the last takes exactly `hops` jumps.
            QByteArray m = header(kResponse, 0, 0, 0, 0) + name("x.local.");
            int last = 12;
            for (int i = 0; i < hops; ++i) {
                const int at = m.size();
                m += ptr(last);
                last = at;
            }
            return qMakePair(m, last);
        };
        QByteArray out;
        auto ok = chain(dnssd::kMaxPointerHops);
        QVERIFY(dnssd::decodeName(ok.first, ok.second, &out, nullptr));
        QCOMPARE(out, QByteArray("x.local."));
        // Both sides of the limit come from the constant, so the test follows it if it changes.
        auto bad = chain(dnssd::kMaxPointerHops + 1);
        QVERIFY(!dnssd::decodeName(bad.first, bad.second, &out, nullptr));
    }

    void storedLoopFixture()
    {
        // a datagram that once hung the query loop
        QFile f(qEnvironmentVariable("VERDANTA_TEST_DATA") + "/dnssd/pointer-loop.bin");
        // Needs VERDANTA_TEST_DATA to name the test data directory; a failed open reports the path
        // tried.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(f.fileName()));
        // Returning at all is part of the check, besides the empty list.
        QVERIFY(dnssd::sensorsFromAnswer(f.readAll()).isEmpty());
    }

    void cycleList()
    {
        const systemInfo north{"VMR6400 North._korvalis._tcp.local.", "10.0.0.5", ""};
        const systemInfo northV6{"VMR6400 North._korvalis._tcp.local.", "", "fd00::5"};
        const systemInfo south{"VMR6400 South._korvalis._tcp.local.", "10.0.0.6", ""};

        // two sensors answering in one pass are two entries
        QList<systemInfo> cycle;
        // Entries are matched by name and keep the order they were added in, which the checks on
        // cycle[0] rely on.
        dnssd::mergeSensors(&cycle, {north});
        dnssd::mergeSensors(&cycle, {south});
        QCOMPARE(cycle.size(), 2);
        // the same sensor on a second socket completes its entry
        dnssd::mergeSensors(&cycle, {northV6});
        QCOMPARE(cycle.size(), 2);
        // The second answer carried no IPv4 address, and its empty field must not wipe out the one
        // already known.
        QCOMPARE(cycle[0].ipv4Address, QByteArray("10.0.0.5"));
        QCOMPARE(cycle[0].ipv6Address, QByteArray("fd00::5"));

        // publication: order aside, any change of sensors or addresses counts
        QVERIFY(!dnssd::listsDiffer({north, south}, {south, north}));
        QVERIFY(dnssd::listsDiffer({north, south}, {north}));
        systemInfo moved = north;
        moved.ipv4Address = "10.0.0.50";
        // Same name, other address: comparing names alone would miss this.
        QVERIFY(dnssd::listsDiffer({north}, {moved}));
        QVERIFY(!dnssd::listsDiffer({}, {}));
    }

    void senderCheck_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same subnet, 5353") << QByteArray("192.168.178.40") << 5353 << true;
        QTest::newRow("wrong port") << QByteArray("192.168.178.40") << 5354 << false;
        QTest::newRow("other subnet") << QByteArray("10.1.2.3") << 5353 << false;
        QTest::newRow("ipv4 link-local") << QByteArray("169.254.7.7") << 5353 << true;
        QTest::newRow("ipv6 link-local") << QByteArray("fe80::7") << 5353 << false; // family differs
    }

    void senderCheck()
    {
        QFETCH(QByteArray, from);
        QFETCH(int, port);
        QFETCH(bool, accepted);
        // Only the fields set here are filled in by the test: family, and address and mask as raw
        // network-order bytes.
        mDNS::QuerySocket s;
        s.family = AF_INET;
        s.localAddress = v4("192.168.178.20");
        s.netmask = v4("255.255.255.0");
        sockaddr_storage ss{};
        // A colon occurs only in the IPv6 rows, so it selects the family. The zeroed
        // sockaddr_storage has room for either form.
        if (from.contains(':')) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(quint16(port));
            inet_pton(AF_INET6, from.constData(), &in6->sin6_addr);
        } else {
            auto *in = reinterpret_cast<sockaddr_in *>(&ss);
            in->sin_family = AF_INET;
            in->sin_port = htons(quint16(port));
            inet_pton(AF_INET, from.constData(), &in->sin_addr);
        }
        QCOMPARE(mDNS::acceptSender(s, ss), accepted);
    }

    void senderCheckIpv6()
    {
        mDNS::QuerySocket s;
        s.family = AF_INET6;
        s.localAddress = v6("fd00:1::20");
        // A /64 mask: fd00:1::99 shares the first 64 bits with the local address, fd00:2::99
        // differs in the second group.
        s.netmask = v6("ffff:ffff:ffff:ffff::");
        auto check = [&](const char *addr, int port) {
            sockaddr_storage ss{};
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&ss);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(quint16(port));
            inet_pton(AF_INET6, addr, &in6->sin6_addr);
            return mDNS::acceptSender(s, ss);
        };
        QVERIFY(check("fe80::9", 5353));
        QVERIFY(check("fd00:1::99", 5353));
        QVERIFY(!check("fd00:2::99", 5353));
        // Being link-local does not excuse a wrong source port.
        QVERIFY(!check("fe80::9", 53));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_discovery)
#include "tst_discovery.moc"
