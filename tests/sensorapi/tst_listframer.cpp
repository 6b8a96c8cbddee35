// The list streams' framing, byte by byte and without sockets: what the
// sensor wrote, write by write, against the lists handed out. Lists whose
// frame counter jumps, goes back or stands still come out like any other;
// a block the sensor did not send whole (short, long, cut, interleaved with
// another) never comes out, the stream is reported out of step and found
// again at the next whole list; nothing comes out twice or late.
// test-options: ASAN
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <vector>

#include "listframer.h"
#include "vmr6400types.h"

using sensorapi::ListFramer;
using Bytes = std::vector<unsigned char>;

Q_DECLARE_METATYPE(ListFramer::Kind)

namespace {

std::size_t lengthOf(ListFramer::Kind kind)
{
    return kind == ListFramer::Kind::TargetList ? std::size_t(VMR6400_REDUCED_BLOCK_LENGTH)
                                                : sizeof(VMR6400_ObjectList_t);
}

// List `index` as a sensor sends it: its clock in the header, a few records
// of varied numbers, the unused records and the tail zero (the hardest case:
// zeros next to a header look like one).
Bytes makeList(ListFramer::Kind kind, int index, int16_t counter)
{
    const bool targets = kind == ListFramer::Kind::TargetList;
    Bytes b(lengthOf(kind), 0);
    VMR6400_ListHeader_t h{};
    h.format = targets ? 0 : 1;
    h.timeMs = 2000u + 50u * uint32_t(index);
    h.timeWord = h.timeMs / 1000u;
    h.frameCounter = counter;
    h.count = uint16_t(index % 3 == 0 ? 0 : 1 + index % 5);
    std::memcpy(b.data(), &h, sizeof h);
    const std::size_t record = targets ? 40 : 72;
    uint32_t seed = 2654435761u * uint32_t(index + 1);
    for (std::size_t i = 0; i < h.count * record / 4; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const float v = float(int32_t(seed >> 8) % 20000) / 100.0f;
        std::memcpy(b.data() + 20 + 4 * i, &v, 4);
    }
    return b;
}

struct Write {
    Bytes bytes;
};

// The script: writes separated by spaces, pieces of one write by '+'. A
// piece is a list's index with an optional form: "s" 13 bytes short, "l"
// 13 zero bytes long, "a"/"b" its first/second half, "w" whole but written
// in two, the first ending 10 bytes before its end, "h"/"t" its first 13
// bytes/the rest; "x" is a block's worth of bytes that is no list.
std::vector<Write> writesOf(ListFramer::Kind kind, const QString &script, const std::vector<Bytes> &lists)
{
    std::vector<Write> writes;
    for (const QString &token : script.split(' ', Qt::SkipEmptyParts)) {
        Write w;
        for (const QString &piece : token.split('+')) {
            if (piece == "x") { // a block's worth of bytes that is no list
                for (std::size_t i = 0; i < lengthOf(kind); ++i)
                    w.bytes.push_back(static_cast<unsigned char>(0x5A + i % 7));
                continue;
            }
            QString n = piece;
            const QChar form = n.back().isLetter() ? n.back() : QChar();
            if (!form.isNull())
                n.chop(1);
            const Bytes &l = lists.at(std::size_t(n.toInt()));
            const std::size_t half = l.size() / 2;
            if (form == 's') {
                w.bytes.insert(w.bytes.end(), l.begin(), l.end() - 13);
            } else if (form == 'l') {
                w.bytes.insert(w.bytes.end(), l.begin(), l.end());
                w.bytes.insert(w.bytes.end(), 13, 0);
            } else if (form == 'a') {
                w.bytes.insert(w.bytes.end(), l.begin(), l.begin() + std::ptrdiff_t(half));
            } else if (form == 'b') {
                w.bytes.insert(w.bytes.end(), l.begin() + std::ptrdiff_t(half), l.end());
            } else if (form == 'h') {
                w.bytes.insert(w.bytes.end(), l.begin(), l.begin() + 13);
            } else if (form == 't') {
                w.bytes.insert(w.bytes.end(), l.begin() + 13, l.end());
            } else if (form == 'w') {
                w.bytes.insert(w.bytes.end(), l.begin(), l.end() - 10);
                writes.push_back(w);
                w.bytes.assign(l.end() - 10, l.end());
            } else {
                w.bytes.insert(w.bytes.end(), l.begin(), l.end());
            }
        }
        writes.push_back(std::move(w));
    }
    return writes;
}

} // namespace

class tst_ListFramer : public QObject
{
    Q_OBJECT

private slots:
    void framesByShape_data();
    void framesByShape();
    void handsOutWhenWholeAndInStep_data();
    void handsOutWhenWholeAndInStep();
    void sensorHeader_data();
    void sensorHeader();
    void provedBeforeStored_data();
    void provedBeforeStored();
    void carriesArrivalOfLastByte();
    void resyncWantsThreeBlocks_data();
    void resyncWantsThreeBlocks();
    void otherFormatStillFramed_data();
    void otherFormatStillFramed();
};

void tst_ListFramer::framesByShape_data()
{
    QTest::addColumn<ListFramer::Kind>("kind");
    QTest::addColumn<int>("segment");     // 0: each write whole; else cut in pieces of this size, each read to its end
    QTest::addColumn<QString>("counters"); // frame counter of list 0, 1, ...
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected"); // the lists handed out, in order
    QTest::addColumn<int>("resyncs");

    const QString ten = "0 1 2 3 4 5 6 7 8 9";
    const QString all = ten;
    struct Row {
        const char *name;
        QString counters, script, expected;
        int resyncs;
    };
    const QString plain = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22";
    const std::vector<Row> rows = {
        {"counter +1", plain, ten, all, 0},
        {"counter +1001", "1 2 3 4 5 1006 1007 1008 1009 1010", ten, all, 0},
        {"counter +40000", "1 2 3 4 5 -25531 -25530 -25529 -25528 -25527", ten, all, 0},
        {"counter back by 1", "10 11 12 13 14 13 14 15 16 17", ten, all, 0},
        {"counter back by 100", "500 501 502 503 504 404 405 406 407 408", ten, all, 0},
        {"counter back by 5000", "9000 9001 9002 9003 9004 4004 4005 4006 4007 4008", ten, all, 0},
        {"counter constant", "7 7 7 7 7 7 7 7 7 7", ten, all, 0},
        {"block 13 bytes short", plain, "0 1 2 3 4 5s 6 7 8 9", "0 1 2 3 4 6 7 8 9", 1},
        // List 6 has no records: 13 bytes into it, its clock and zeros look
        // like a header but for the format word.
        {"block 13 bytes short, the next in two writes", plain, "0 1 2 3 4 5s 6h 6t 7 8 9", "0 1 2 3 4 6 7 8 9", 1},
        {"block 13 bytes short, the next right behind it", plain, "0 1 2 3 4 5s+6 7 8 9 10 11",
         "0 1 2 3 4 6 7 8 9 10 11", 1},
        {"block 13 bytes long", plain, "0 1 2 3 4 5l 6 7 8 9", "0 1 2 3 4 6 7 8 9", 1},
        {"block cut in half", plain, "0 1 2 3 4 5a 6 7 8 9", "0 1 2 3 4 6 7 8 9", 1},
        {"block duplicated", plain, "0 1 2 3 4 5 5 6 7 8", "0 1 2 3 4 5 5 6 7 8", 0},
        {"blocks interleaved by halves", plain, "0 1 2 3 4 5a 6a 5b 6b 7 8 9", "0 1 2 3 4 7 8 9", 1},
        {"every fifth short", plain, "0 1 2 3 4s 5 6 7 8 9s 10 11 12 13 14s 15 16 17 18 19s 20 21",
         "0 1 2 3 5 6 7 8 10 11 12 13 15 16 17 18 20 21", 4},
        {"four per write", plain, "0+1+2+3 4+5+6+7 8+9+10+11", "0 1 2 3 4 5 6 7 8 9 10 11", 0},
        {"write ends just before a block's end", plain, "0 1 2 3 4w 5 6w 7w 8 9", all, 0},
        {"stream starts mid-block", plain, "3b 4 5 6", "4 5 6", 1},
        {"a block's worth that is no list", plain, "0 1 2 x 3 4 5", "0 1 2 3 4 5", 1},
        {"first block is no list", plain, "x 0 1 2", "0 1 2", 1},
    };
    for (ListFramer::Kind kind : {ListFramer::Kind::TargetList, ListFramer::Kind::ObjectList})
        for (int segment : {0, 1448})
            for (const Row &r : rows)
                QTest::addRow("%s, %s%s", kind == ListFramer::Kind::TargetList ? "targets" : "objects", r.name,
                              segment ? ", slow link" : "")
                    << kind << segment << r.counters << r.script << r.expected << r.resyncs;
}

void tst_ListFramer::framesByShape()
{
    QFETCH(ListFramer::Kind, kind);
    QFETCH(int, segment);
    QFETCH(QString, counters);
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QFETCH(int, resyncs);

    std::vector<Bytes> lists;
    for (const QString &c : counters.split(' '))
        lists.push_back(makeList(kind, int(lists.size()), int16_t(c.toInt())));

    ListFramer framer(kind, lengthOf(kind));
    QStringList out;
    Bytes block;
    std::size_t fed = 0;
    for (const Write &w : writesOf(kind, script, lists)) {
        // A reader on a slow link finds each piece alone: every piece ends
        // with nothing more waiting.
        const std::size_t piece = segment > 0 ? std::size_t(segment) : w.bytes.size();
        for (std::size_t at = 0; at < w.bytes.size(); at += piece) {
            const std::size_t n = std::min(piece, w.bytes.size() - at);
            framer.feed(w.bytes.data() + at, n, true);
            fed += n;
            while (framer.next(block)) {
                QCOMPARE(block.size(), lengthOf(kind));
                int found = -1;
                for (std::size_t i = 0; i < lists.size() && found < 0; ++i)
                    if (block == lists[i])
                        found = int(i);
                QVERIFY2(found >= 0, "a block handed out that the sensor never sent whole");
                out << QString::number(found);
            }
        }
    }
    QCOMPARE(out.join(' '), expected);
    QCOMPARE(int(framer.resyncs()), resyncs);
    // Every byte is in a list handed out, dropped, or still held.
    QCOMPARE(uint64_t(out.size()) * lengthOf(kind) + framer.droppedBytes() + framer.held(), uint64_t(fed));
}

void tst_ListFramer::handsOutWhenWholeAndInStep_data()
{
    QTest::addColumn<ListFramer::Kind>("kind");
    QTest::newRow("targets") << ListFramer::Kind::TargetList;
    QTest::newRow("objects") << ListFramer::Kind::ObjectList;
}

// No list waits for anything that shows nothing new: a list is handed out
// with the read that ends where the sensor's write ended, or, when more is
// waiting, with the first header bytes of the next list.
void tst_ListFramer::handsOutWhenWholeAndInStep()
{
    QFETCH(ListFramer::Kind, kind);
    const std::size_t length = lengthOf(kind);
    const Bytes a = makeList(kind, 1, 1), b = makeList(kind, 2, 2), c = makeList(kind, 3, 3);
    ListFramer framer(kind, length);
    Bytes block;

    // In pieces, each read to its end: nothing before the last byte.
    framer.feed(a.data(), length - 100, true);
    QVERIFY(!framer.next(block));
    QCOMPARE(framer.wanted(), std::size_t(100));
    framer.feed(a.data() + length - 100, 100, true);
    QVERIFY(framer.next(block));
    QVERIFY(block == a);
    QVERIFY(!framer.next(block));

    // More waiting after the block: the next header decides, and it is
    // asked for right away.
    framer.feed(b.data(), length, false);
    QVERIFY(!framer.next(block));
    QCOMPARE(framer.wanted(), ListFramer::HeaderLength);
    framer.feed(c.data(), ListFramer::HeaderLength, false);
    QVERIFY(framer.next(block));
    QVERIFY(block == b);
    framer.feed(c.data() + ListFramer::HeaderLength, length - ListFramer::HeaderLength, true);
    QVERIFY(framer.next(block));
    QVERIFY(block == c);
    QCOMPARE(framer.held(), std::size_t(0));
    QCOMPARE(framer.resyncs(), uint64_t(0));
}

void tst_ListFramer::sensorHeader_data()
{
    QTest::addColumn<ListFramer::Kind>("kind");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("listState");
    QTest::addColumn<int>("count");
    QTest::addColumn<uint>("timeMs");
    QTest::addColumn<bool>("sensor");
    const auto T = ListFramer::Kind::TargetList;
    const auto O = ListFramer::Kind::ObjectList;
    QTest::newRow("target list") << T << 0 << 0 << 12 << 5000u << true;
    QTest::newRow("target list, format 1 (the getter reports it)") << T << 1 << 0 << 0 << 5000u << true;
    QTest::newRow("target list, format 2") << T << 2 << 0 << 0 << 5000u << false;
    QTest::newRow("target list, 512 targets") << T << 0 << 0 << 512 << 5000u << true;
    QTest::newRow("target list, 513 targets") << T << 0 << 0 << 513 << 5000u << false;
    QTest::newRow("list state set") << T << 0 << 2 << 0 << 5000u << false;
    QTest::newRow("twenty zero bytes") << T << 0 << 0 << 0 << 0u << false;
    QTest::newRow("object list") << O << 1 << 0 << 714 << 5000u << true;
    QTest::newRow("object list, format 2 (the getter reports it)") << O << 2 << 0 << 3 << 5000u << true;
    QTest::newRow("object list, 715 objects") << O << 1 << 0 << 715 << 5000u << false;
}

void tst_ListFramer::sensorHeader()
{
    QFETCH(ListFramer::Kind, kind);
    QFETCH(int, format);
    QFETCH(int, listState);
    QFETCH(int, count);
    QFETCH(uint, timeMs);
    QFETCH(bool, sensor);
    VMR6400_ListHeader_t h{};
    h.format = int16_t(format);
    h.listState = listState;
    h.count = uint16_t(count);
    h.timeMs = timeMs;
    QCOMPARE(ListFramer::sensorHeader(kind, reinterpret_cast<const unsigned char *>(&h)), sensor);
}

void tst_ListFramer::provedBeforeStored_data()
{
    QTest::addColumn<ListFramer::Kind>("kind");
    QTest::addColumn<QString>("script"); // bursts separated by '|', as writesOf reads a burst
    QTest::addColumn<QString>("live"); // the lists handed out at once
    QTest::addColumn<QString>("stored"); // those proved in step, in order
    QTest::addColumn<int>("foreign"); // handed out, then disproved
    const QString plain = "0 1 2 3 4 5 6 7 8 9 10 11";
    for (ListFramer::Kind kind : {ListFramer::Kind::TargetList, ListFramer::Kind::ObjectList}) {
        const char *k = kind == ListFramer::Kind::TargetList ? "targets" : "objects";
        // The reader wakes for the rest of a block and sees a write end only
        // where nothing more is waiting: the end of a burst.
        QTest::addRow("%s, one list a burst", k) << kind << "0|1|2|3"
                                                 << "0 1 2 3"
                                                 << "0 1 2" << 0;
        QTest::addRow("%s, two lists' first halves, then both second halves", k) << kind << "0|1|2a+3a|2b+3b|4|5|6|7|8"
                                                                                 << "0 1 -1 4 5 6 7 8"
                                                                                 << "0 1 4 5 6 7" << 1;
        // With no write end before list 4, its zero tail and the header
        // after it look like a header 12 bytes early, but not of the valid
        // format: the search finds list 4.
        QTest::addRow("%s, crossed halves, the next list right behind the second halves", k)
            << kind << "0|1|2a+3a|2b+3b+4|5|6|7|8"
            << "0 1 -1 4 5 6 7 8"
            << "0 1 4 5 6 7" << 1;
        // The reader sees each write end: a list cut short, a pause, the next
        // list's first 13 bytes, a pause, its rest. The block that ends 13
        // bytes into list 3 (no records, so header-like but for the format)
        // never comes out; list 3 does, proved by list 4's header.
        QTest::addRow("%s, a list 13 bytes short, then the next in two writes", k) << kind << "0|1|2s|3h|3t|4|5|6|7"
                                                                                   << "0 1 3 4 5 6 7"
                                                                                   << "0 1 3 4 5 6" << 0;
        QTest::addRow("%s, a list 13 bytes short and the next in one write", k) << kind << "0|1|2s+3|4|5|6|7"
                                                                                << "0 1 3 4 5 6 7"
                                                                                << "0 1 3 4 5 6" << 0;
        QTest::addRow("%s, a list 13 bytes short, then a read of 13 bytes", k) << kind << "0|1|2s|3|4|5|6|7"
                                                                               << "0 1 3 4 5 6 7"
                                                                               << "0 1 3 4 5 6" << 0;
    }
}

// A list is stored only once the stream has shown where it ended: the next
// list's header follows it. A reader that wakes once per block sees no write
// end inside it, so two lists crossed in halves come out at once as one list
// (the views' newest) and are shown by the bytes after them to be none: the
// store never gets them.
void tst_ListFramer::provedBeforeStored()
{
    QFETCH(ListFramer::Kind, kind);
    QFETCH(QString, script);
    QFETCH(QString, live);
    QFETCH(QString, stored);
    QFETCH(int, foreign);

    std::vector<Bytes> lists;
    for (int i = 0; i < 12; ++i)
        lists.push_back(makeList(kind, i, int16_t(100 + i)));
    auto nameOf = [&](const Bytes &b) {
        for (std::size_t i = 0; i < lists.size(); ++i)
            if (b == lists[i])
                return QString::number(i);
        return QStringLiteral("-1");
    };

    ListFramer framer(kind, lengthOf(kind));
    QStringList handed, kept;
    QString unproved; // the list handed out last, waiting for its verdict
    int disproved = 0;
    Bytes block;
    auto settle = [&] {
        const int v = framer.verdict();
        if (v > 0)
            kept << unproved;
        if (v < 0)
            ++disproved;
        if (v != 0)
            unproved.clear();
    };
    for (const QString &burst : script.split('|')) {
        Bytes waiting;
        for (const Write &w : writesOf(kind, QString(burst).replace('+', ' '), lists))
            waiting.insert(waiting.end(), w.bytes.begin(), w.bytes.end());
        // Reads of what the framer wants, from what has come.
        std::size_t at = 0;
        while (at < waiting.size()) {
            const std::size_t n = std::min(framer.wanted(), waiting.size() - at);
            framer.feed(waiting.data() + at, n, at + n == waiting.size());
            at += n;
            for (;;) {
                bool proved = false;
                const bool got = framer.next(block, &proved);
                settle();
                if (!got)
                    break;
                handed << nameOf(block);
                if (proved)
                    kept << nameOf(block);
                else
                    unproved = nameOf(block);
            }
        }
    }
    QCOMPARE(handed.join(' '), live);
    QCOMPARE(kept.join(' '), stored);
    QCOMPARE(disproved, foreign);
    QVERIFY(!kept.contains(QStringLiteral("-1")));
}

// A list carries the arrival of its last byte: the read that completed it,
// not the one that showed its end.
void tst_ListFramer::carriesArrivalOfLastByte()
{
    const ListFramer::Kind kind = ListFramer::Kind::TargetList;
    const std::size_t length = lengthOf(kind);
    const Bytes a = makeList(kind, 1, 1), b = makeList(kind, 2, 2);
    ListFramer framer(kind, length);
    Bytes block;
    framer.feed(a.data(), length - 30, false, 1000);
    framer.feed(a.data() + length - 30, 30, false, 1040); // more waiting: the header decides
    QVERIFY(!framer.next(block));
    framer.feed(b.data(), length, true, 3200); // after a silence
    QVERIFY(framer.next(block));
    QVERIFY(block == a);
    QCOMPARE(framer.arrivedMs(), int64_t(1040));
    QVERIFY(framer.next(block));
    QVERIFY(block == b);
    QCOMPARE(framer.arrivedMs(), int64_t(3200));
}

void tst_ListFramer::resyncWantsThreeBlocks_data()
{
    QTest::addColumn<ListFramer::Kind>("kind");
    QTest::newRow("targets") << ListFramer::Kind::TargetList;
}

// Out of step, with no write end to start from, a place is taken only when
// three blocks in a row end in headers: a header-like pattern that a block
// from inside list 4 would end in twice (in lists 5 and 6) does not make a
// list of two lists' pieces. (The lists' tails are not zero here: a zero
// tail before a header looks like a header a few bytes early.)
void tst_ListFramer::resyncWantsThreeBlocks()
{
    QFETCH(ListFramer::Kind, kind);
    const std::size_t length = lengthOf(kind);
    std::vector<Bytes> lists;
    for (int i = 0; i < 10; ++i) {
        lists.push_back(makeList(kind, i, int16_t(i + 1)));
        std::fill(lists.back().end() - 64, lists.back().end(), 0x11);
    }
    // List 4 goes out 13 bytes short: a block from its byte 1000 ends at
    // byte 1013 of list 5, then of list 6.
    const std::size_t at = 1000;
    for (int i : {4, 5, 6}) {
        const Bytes fake = makeList(kind, 50 + i, int16_t(700 + i));
        std::copy(fake.begin(), fake.begin() + ListFramer::HeaderLength,
                  lists[std::size_t(i)].begin() + std::ptrdiff_t(i == 4 ? at : at + 13));
    }
    ListFramer framer(kind, length);
    Bytes block;
    QStringList out;
    auto take = [&] {
        while (framer.next(block)) {
            QString name = QStringLiteral("-1");
            for (std::size_t i = 0; i < lists.size(); ++i)
                if (block == lists[i])
                    name = QString::number(i);
            out << name;
        }
    };
    for (int i = 0; i < 4; ++i) {
        framer.feed(lists[std::size_t(i)].data(), length, true);
        take();
    }
    // List 4 13 bytes short, and the rest in one write.
    Bytes burst(lists[4].begin(), lists[4].end() - 13);
    for (int i = 5; i < 10; ++i)
        burst.insert(burst.end(), lists[std::size_t(i)].begin(), lists[std::size_t(i)].end());
    framer.feed(burst.data(), burst.size(), true);
    take();
    QVERIFY2(!out.contains(QStringLiteral("-1")), qPrintable(out.join(' ')));
    QCOMPARE(out.mid(0, 4).join(' '), QStringLiteral("0 1 2 3"));
    QVERIFY2(out.contains(QStringLiteral("8")), qPrintable(out.join(' ')));
}

void tst_ListFramer::otherFormatStillFramed_data()
{
    QTest::addColumn<ListFramer::Kind>("kind");
    QTest::addColumn<int>("format");
    QTest::newRow("targets, format 1") << ListFramer::Kind::TargetList << 1;
    QTest::newRow("objects, format 2") << ListFramer::Kind::ObjectList << 2;
}

// A sensor whose lists change to a format the getter refuses (it reports
// them as wrong) still has its lists cut where it wrote them, each in a
// write of its own: the stream finds them again at the first such write.
void tst_ListFramer::otherFormatStillFramed()
{
    QFETCH(ListFramer::Kind, kind);
    QFETCH(int, format);
    const std::size_t length = lengthOf(kind);
    std::vector<Bytes> lists;
    for (int i = 0; i < 10; ++i) {
        lists.push_back(makeList(kind, i, int16_t(i + 1)));
        if (i >= 4)
            std::memcpy(lists.back().data(), &format, 2);
    }
    ListFramer framer(kind, length);
    Bytes block;
    QStringList out;
    for (const Bytes &l : lists) {
        framer.feed(l.data(), length, true);
        while (framer.next(block)) {
            const auto it = std::find(lists.begin(), lists.end(), block);
            out << (it == lists.end() ? QStringLiteral("-1") : QString::number(it - lists.begin()));
        }
    }
    QVERIFY2(!out.contains(QStringLiteral("-1")), qPrintable(out.join(' ')));
    QVERIFY2(out.join(' ').endsWith(QStringLiteral("5 6 7 8 9")), qPrintable(out.join(' ')));
}

QTEST_GUILESS_MAIN(tst_ListFramer)
#include "tst_listframer.moc"
