// The 168-byte header: golden bytes at their offsets, a round trip that keeps
// every field, the serial number stored for a serial text, and the
// description filled from the sensor's numbers.

#include <QTest>
#include <QtEndian>

#include <cstring>
#include <limits>

#include "recheader.h"

// Checks the conversion between the recHeader_t struct and its 168 stored bytes, how a header is
// filled from a sensor's numbers, and the interval statistics over time stamps. Fixed offsets pin
// the byte layout on its own, because a round trip alone would also pass if packing and unpacking
// shared the same wrong order. Slots ending in _data supply rows to the slot of the same name,
// which runs once per row and fetches its columns by name. Each slot builds its own header, buffer
// and statistics, so no state passes between them and their order does not matter.
class tst_recheader : public QObject
{
    Q_OBJECT
private slots:
    void layout()
    {
        recHeader_t h;
        h.appVersionMajor = 1; h.appVersionFixed = 3; h.appVersionMinor = 85;
        h.productCode = 6400;
        h.fwVersionMajor = 0x1111; h.miniPcVersionMinor = 0x2222;
        h.serialNumber = 0x0102030405060708ull;
        h.frameSize = 675876;
        h.reserved[0] = 0xAABBCCDD; h.reserved[19] = 0x11223344;
        unsigned char b[168];
        // Fill the buffer with a non-zero pattern first: the zeros expected at offsets 60 and 164
        // then prove that packHeader writes the padding itself rather than leaving old bytes
        // there.
        std::memset(b, 0x5A, sizeof b);
        recording::packHeader(h, b);
        // Reading through qFromLittleEndian fixes the byte order of the file whatever the host's
        // own order is.
        auto u32 = [&](int o) { return qFromLittleEndian<quint32>(b + o); };
        QCOMPARE(u32(0), 0xCA55A11Au);
        QCOMPARE(u32(4), 0xBADC0DEDu);
        QCOMPARE(u32(8), 1u);
        QCOMPARE(u32(12), 3u);
        QCOMPARE(u32(16), 0u);
        QCOMPARE(u32(20), 1u);
        QCOMPARE(u32(28), 85u);
        QCOMPARE(u32(32), 6400u);
        QCOMPARE(qFromLittleEndian<quint16>(b + 36), quint16(0x1111));
        QCOMPARE(qFromLittleEndian<quint16>(b + 58), quint16(0x2222));
        QCOMPARE(u32(60), 0u);                       // padding
        QCOMPARE(qFromLittleEndian<quint64>(b + 64), 0x0102030405060708ull);
        QCOMPARE(u32(72), 675876u);
        QCOMPARE(u32(76), 0xAABBCCDDu);
        // The reserved words are contiguous: the first is at 76, so index 19 is at 76 + 19 * 4 =
        // 152, directly before the end magic at 156.
        QCOMPARE(u32(152), 0x11223344u);
        QCOMPARE(u32(156), 0xCA55A11Au);
        QCOMPARE(u32(160), 0xBADC0DEDu);
        QCOMPARE(u32(164), 0u);                      // padding
    }

    void roundTrip()
    {
        recHeader_t h;
        unsigned char *p = reinterpret_cast<unsigned char *>(&h);
        // Give neighbouring bytes different values (1, 14, 27, ...), so that a field dropped,
        // swapped or cut short changes the result. The step 13 is odd, so the pattern repeats only
        // after 256 bytes.
        for (size_t i = 0; i < sizeof h; ++i)
            p[i] = uchar(i * 13 + 1);
        unsigned char b[168];
        recording::packHeader(h, b);
        bool ok = false;
        const recHeader_t back = recording::unpackHeader(b, &ok);
        QVERIFY(ok);
        // The comparison covers the whole struct, so a field added to recHeader_t but not to both
        // packHeader and unpackHeader fails here.
        QCOMPARE(std::memcmp(&back, &h, sizeof h), 0);
        QVERIFY(!recording::isEmpty(back));
        QVERIFY(recording::isEmpty(recHeader_t()));
    }

    void magicWords_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<bool>("accepted");
        // The format words are written by packHeader but do not decide whether a header is
        // accepted; only the four magic words do in these rows.
        QTest::newRow("format word 1") << 8 << true;
        QTest::newRow("format word 3") << 16 << true;
        QTest::newRow("start magic 1") << 0 << false;
        QTest::newRow("start magic 2") << 4 << false;
        QTest::newRow("end magic 1") << 156 << false;
        QTest::newRow("end magic 2") << 160 << false;
    }
    void magicWords()
    {
        QFETCH(int, offset);
        QFETCH(bool, accepted);
        unsigned char b[168];
        recording::packHeader(recHeader_t(), b);
        // Flip one bit in the lowest byte of the chosen word; a single wrong bit in a magic word
        // must be enough to refuse the header.
        b[offset] ^= 0x40;
        // Start from the opposite of the expected answer, so the test fails if unpackHeader leaves
        // ok untouched.
        bool ok = !accepted;
        recording::unpackHeader(b, &ok);
        QCOMPARE(ok, accepted);
    }

    // The serial number stored for the serial text the window shows: a
    // signed 32-bit decimal number, sign-extended; anything else is 0. A
    // sensor's unsigned word beyond 2147483647 is such "anything else".
    void serialNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint64>("stored");
        QTest::newRow("largest signed 32-bit") << "2147483647" << quint64(2147483647);
        QTest::newRow("one beyond") << "2147483648" << quint64(0);
        QTest::newRow("3000000000") << "3000000000" << quint64(0);
        QTest::newRow("largest unsigned word") << "4294967295" << quint64(0);
        QTest::newRow("no number") << "SN-4711" << quint64(0);
        QTest::newRow("empty") << "" << quint64(0);
        QTest::newRow("zero") << "0" << quint64(0);
        // Sign extension fills the upper 32 bits with ones: -2 is 0xFFFFFFFE in 32 bits and
        // 0xFFFFFFFFFFFFFFFE in 64.
        QTest::newRow("negative sign-extended") << "-2" << quint64(0xFFFFFFFFFFFFFFFEull);
        QTest::newRow("smallest signed 32-bit") << "-2147483648" << quint64(0xFFFFFFFF80000000ull);
    }
    void serialNumber()
    {
        QFETCH(QString, text);
        QFETCH(quint64, stored);
        QCOMPARE(quint64(recording::serialNumberFromText(text)), stored);

        // A sensor's serial word reaches the file bytes the same way.
        bool isWord = false;
        const quint32 word = text.toUInt(&isWord, 10);
        // Negative numbers, plain text and the empty string are no unsigned word, so those rows
        // end here. 2147483648 does parse, goes on, and must be stored as 0 by this path too.
        if (!isWord)
            return;
        recording::SensorIdentity sensor;
        sensor.serialWord = word;
        const recHeader_t h = recording::headerFromSensor(sensor);
        QCOMPARE(quint64(h.serialNumber), stored);
        unsigned char b[168];
        recording::packHeader(h, b);
        QCOMPARE(qFromLittleEndian<quint64>(b + 64), stored);
        QCOMPARE(quint64(recording::unpackHeader(b).serialNumber), stored);
    }

    // The header holds the sensor's own numbers: a version keeps its digit
    // count (4.12 stays 4.12, never 4.012).
    void fromSensor_data()
    {
        QTest::addColumn<int>("fwMinor");
        QTest::addColumn<int>("fwDigits");
        QTest::newRow("two digits") << 12 << 2;
        QTest::newRow("three digits") << 398 << 3;
        QTest::newRow("one digit") << 7 << 1;
    }
    void fromSensor()
    {
        QFETCH(int, fwMinor);
        QFETCH(int, fwDigits);
        recording::SensorIdentity sensor;
        sensor.productCode = 6400;
        sensor.serialWord = 12345;
        sensor.firmware[0] = 14;
        // The middle number carries the digit count of the minor version, which is how 14.07 and
        // 14.7 can be told apart.
        sensor.firmware[1] = fwDigits;
        sensor.firmware[2] = fwMinor;
        sensor.dspWords[0] = 3;
        sensor.dspWords[1] = 104;
        sensor.secondary[0] = 1;
        sensor.secondary[1] = 4;
        sensor.secondary[2] = 70000; // beyond 16 bits: clamped
        const recHeader_t h = recording::headerFromSensor(sensor);
        QCOMPARE(quint64(h.serialNumber), quint64(12345));
        QCOMPARE(h.productCode, 6400u);
        QCOMPARE(h.appVersionMinor, 85u);
        QCOMPARE(int(h.fwVersionMajor), 14); // two digits survive
        QCOMPARE(int(h.fwVersionFixed), fwDigits);
        QCOMPARE(int(h.fwVersionMinor), fwMinor);
        QCOMPARE(int(h.dspVersionMajor), 3);
        QCOMPARE(int(h.dspVersionFixed), 3);
        QCOMPARE(int(h.dspVersionMinor), 104);
        QCOMPARE(int(h.miniPcVersionFixed), 4);
        // Plain truncation to 16 bits would give 70000 - 65536 = 4464, a believable but false
        // version; the clamp gives 65535.
        QCOMPARE(int(h.miniPcVersionMinor), 65535);
        QCOMPARE(int(h.rfeVersionFixed), 3);
        // The sensor identity sets no frame size here, so this value comes from headerFromSensor
        // or the header's defaults, as does the application version above.
        QCOMPARE(h.frameSize, 675876u);
    }

    // The time between two records' stamps, for any two stamps a file can
    // hold: a difference beyond 64 bits counts as the largest interval of its
    // sign, never as one wrapped to the other sign.
    void intervals_data()
    {
        QTest::addColumn<qint64>("previous");
        QTest::addColumn<qint64>("stamp");
        QTest::addColumn<qint64>("interval");
        QTest::newRow("ordinary") << qint64(1000) << qint64(1050) << qint64(50);
        QTest::newRow("backwards") << qint64(1050) << qint64(1000) << qint64(-50);
        // The true difference is 2^63, one more than a qint64 holds, so it is held at the maximum;
        // wrapped, it would turn into the smallest negative value.
        QTest::newRow("largest forward step") << qint64(-1) << std::numeric_limits<qint64>::max()
                                              << std::numeric_limits<qint64>::max();
        QTest::newRow("past the largest forward step") << qint64(-2) << std::numeric_limits<qint64>::max()
                                                       << std::numeric_limits<qint64>::max();
        // The widest span possible, 2^64 - 1, would wrap to -1 and look like a small step
        // backwards.
        QTest::newRow("from the smallest stamp to the largest") << std::numeric_limits<qint64>::min()
                                                                << std::numeric_limits<qint64>::max()
                                                                << std::numeric_limits<qint64>::max();
        QTest::newRow("past the largest backward step") << qint64(1) << std::numeric_limits<qint64>::min()
                                                        << std::numeric_limits<qint64>::min();
    }
    void intervals()
    {
        QFETCH(qint64, previous);
        QFETCH(qint64, stamp);
        QFETCH(qint64, interval);
        recording::IntervalStats stats;
        stats.add(previous, stamp);
        QCOMPARE(qint64(stats.count), qint64(1));
        QCOMPARE(qint64(stats.minInterval), interval);
        QCOMPARE(qint64(stats.maxInterval), interval);
        // With a single interval the mean must equal it, even at the limits of the 64-bit range.
        QCOMPARE(stats.mean(), double(interval));
        // Beside an ordinary interval the extremes stay on their side.
        stats.add(0, 10);
        // The second interval is 10. After 50 the extremes are 10 and 50; after -50 they are -50
        // and 10. A clamped interval must likewise stay the minimum or maximum according to its
        // sign.
        QCOMPARE(qint64(stats.minInterval), qMin(interval, qint64(10)));
        QCOMPARE(qint64(stats.maxInterval), qMax(interval, qint64(10)));
    }
};

// The guiless main creates only a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(tst_recheader)
#include "tst_recheader.moc"
