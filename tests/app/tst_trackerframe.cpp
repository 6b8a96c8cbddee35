// The local tracker's input frame made from a sensor target list: every byte
// of the list reaches the same place of the frame (a missed or swapped field
// shows as a differing byte), and each named field lands in the field the
// tracker reads under its own name, raw words as unchanged bits.

#include "trackerframe.h"

#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// A list whose every byte differs from its neighbours.
std::unique_ptr<VMR6400_TargetList_t> patternedList()
{
    auto list = std::make_unique<VMR6400_TargetList_t>();
    auto *bytes = reinterpret_cast<unsigned char *>(list.get());
    for (size_t i = 0; i < sizeof(VMR6400_TargetList_t); ++i)
        bytes[i] = static_cast<unsigned char>((i * 131u + i / 251u) & 0xFF);
    return list;
}

uint32_t bitsOf(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

class tst_trackerframe : public QObject
{
    Q_OBJECT

private slots:
    void everyByteArrives()
    {
        const auto list = patternedList();
        auto frame = std::make_unique<tt_target_list_advanced_t>();
        std::memset(frame.get(), 0xA5, sizeof(tt_target_list_advanced_t));
        toTrackerFrame(*list, frame.get());
        const auto *in = reinterpret_cast<const unsigned char *>(list.get());
        const auto *out = reinterpret_cast<const unsigned char *>(frame.get());
        for (size_t i = 0; i < sizeof(VMR6400_TargetList_t); ++i)
            if (in[i] != out[i])
                QFAIL(qPrintable(QString("byte %1 differs").arg(i)));
    }

    // Field by field: the value set in the sensor's record under its name
    // is the value the tracker reads under its own.
    void fieldByField_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("target");
        const char *names[] = {"format", "word2", "timeWord", "listState", "timeMs", "frameCounter", "count",
                               "azimuthDeg", "word4 (elevation bits)", "rangeM", "radialSpeedMs", "level",
                               "word20 (snr bits)", "signalLevel", "word28[0]", "word28[2]",
                               "magnitudeMap corner", "thresholdMap corner", "tail[3]"};
        for (int f = 0; f < int(sizeof names / sizeof *names); ++f) {
            QTest::addRow("%s, first target", names[f]) << f << 0;
            if (f >= 7 && f <= 15)
                QTest::addRow("%s, last target", names[f]) << f << int(VMR6400_MAX_TARGETS) - 1;
        }
    }
    void fieldByField()
    {
        QFETCH(int, field);
        QFETCH(int, target);
        auto list = std::make_unique<VMR6400_TargetList_t>();
        std::memset(list.get(), 0, sizeof(VMR6400_TargetList_t));
        auto frame = std::make_unique<tt_target_list_advanced_t>();
        std::memset(frame.get(), 0, sizeof(tt_target_list_advanced_t));
        VMR6400_ListHeader_t &h = list->header;
        VMR6400_Target_t &t = list->targets[target];
        const tt_target_list_rv_t &r = frame->targets[target];
        // A NaN with a payload and a negative zero: bits, not values, must
        // arrive.
        const uint32_t nanBits = 0x7FC01234u;
        switch (field) {
        case 0: h.format = -2; break;
        case 1: h.word2 = 0x1357; break;
        case 2: h.timeWord = 0xDEADBEEFu; break;
        case 3: h.listState = -77; break;
        case 4: h.timeMs = 4000000001u; break;
        case 5: h.frameCounter = -32768; break;
        case 6: h.count = 512; break;
        case 7: t.azimuthDeg = -12.5f; break;
        case 8: t.word4 = nanBits; break;
        case 9: t.rangeM = 123.25f; break;
        case 10: t.radialSpeedMs = -0.0f; break;
        case 11: t.level = 61.5f; break;
        case 12: t.word20 = 0x80000001u; break;
        case 13: t.signalLevel = 3.0e38f; break;
        case 14: t.word28[0] = 0x01020304u; break;
        case 15: t.word28[2] = 0xFFFFFFFEu; break;
        case 16: list->magnitudeMap[VMR6400_MAP_ROWS - 1][VMR6400_MAP_COLUMNS - 1] = 9.75f; break;
        case 17: list->thresholdMap[VMR6400_MAP_ROWS - 1][0] = -4.5f; break;
        case 18: list->tail[3] = 1.0e-40f; break;
        }
        toTrackerFrame(*list, frame.get());
        switch (field) {
        case 0: QCOMPARE(int16_t(frame->format_word), int16_t(-2)); break;
        case 1: QCOMPARE(int16_t(frame->reserved2), int16_t(0x1357)); break;
        case 2: QCOMPARE(uint32_t(frame->system_state), 0xDEADBEEFu); break;
        case 3: QCOMPARE(int(frame->list_state), -77); break;
        case 4: QCOMPARE(uint32_t(frame->timestamp_ms), 4000000001u); break;
        case 5: QCOMPARE(int16_t(frame->frame_counter), int16_t(-32768)); break;
        case 6: QCOMPARE(int(frame->target_count), 512); break;
        case 7: QCOMPARE(float(r.azimuth), -12.5f); break;
        case 8: QVERIFY(std::isnan(float(r.elevation))); QCOMPARE(bitsOf(r.elevation), nanBits); break;
        case 9: QCOMPARE(float(r.range), 123.25f); break;
        case 10: QCOMPARE(bitsOf(r.radial_velocity), bitsOf(-0.0f)); break;
        case 11: QCOMPARE(float(r.signal), 61.5f); break;
        case 12: QCOMPARE(bitsOf(r.snr), 0x80000001u); break;
        case 13: QCOMPARE(float(r.amplitude), 3.0e38f); break;
        case 14: QCOMPARE(uint32_t(r.reserved[0]), 0x01020304u); break;
        case 15: QCOMPARE(uint32_t(r.reserved[2]), 0xFFFFFFFEu); break;
        case 16:
            QCOMPARE(float(frame->magnitude_map[TT_MAP_ROWS * TT_MAP_COLUMNS - 1]), 9.75f);
            break;
        case 17:
            QCOMPARE(float(frame->threshold_map[(TT_MAP_ROWS - 1) * TT_MAP_COLUMNS]), -4.5f);
            break;
        case 18: QCOMPARE(bitsOf(frame->tail[3]), bitsOf(1.0e-40f)); break;
        }
        // Nothing else was written but what the list holds (zeros).
        const auto *out = reinterpret_cast<const unsigned char *>(frame.get());
        const auto *in = reinterpret_cast<const unsigned char *>(list.get());
        QCOMPARE(std::memcmp(out, in, sizeof(tt_target_list_advanced_t)), 0);
    }
};

QTEST_MAIN(tst_trackerframe)
#include "tst_trackerframe.moc"
