// The general utilities: error names, address text, colour table, point
// rotation, window geometry in the store, and the numeric helpers.
#include <QtTest>

#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <cmath>
#include <limits>

#include "usersettings.h"
#include "utils.h"

// Checks free utility functions against fixed expected values, so the rows and literals here pin
// down their edge cases. Error names, rounding and clamping are driven by tables, where a _data
// slot fills the columns that the slot of the same name fetches for each row. The window geometry
// test alone uses the settings store, and it relies on initTestCase having pointed that store at a
// temporary folder. The random test reseeds the generator itself, so the tests do not depend on
// one another's order.
class tst_utils : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
    }

    void errorNames_data()
    {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0u << "ERR_OK";
        QTest::newRow("15") << 15u << "ERR_CMD_NOT_VALID_FOR_ALL_MODULES";
        QTest::newRow("24") << 24u << "ERR_OBJECT_SOCKET_NO_MATCHING_IP_ADDRESSE";
        QTest::newRow("44") << 44u << "ERR_SYSTEM_RESTART";
        QTest::newRow("45") << 45u << "No valid error type Nr. 45";
        // The number in the fallback text is printed as signed, so 0xFFFFFFFF appears as -1.
        QTest::newRow("all bits") << 0xFFFFFFFFu << "No valid error type Nr. -1";
    }
    void errorNames()
    {
        QFETCH(uint, code);
        QFETCH(QString, name);
        QCOMPARE(errorName(code), name);
    }

    void addresses()
    {
        QCOMPARE(ipToString(10, 0, 0, 255), QStringLiteral("10.0.0.255"));
        QCOMPARE(ipToString(192, 168, 0, 10), QStringLiteral("192.168.0.10"));
    }

    void colours()
    {
        const QHash<QRgb, bool> table = colourTable();
        // Eight different colours, each mapped to a flag that starts out false, meaning not used
        // yet.
        QCOMPARE(table.size(), 8);
        QVERIFY(table.contains(qRgb(0, 0, 0)));             // value 0 is black
        QVERIFY(table.contains(qRgb(240, 0, 0)));           // hue 0 at value 240
        for (bool used : table)
            QVERIFY(!used);
    }

    void rotation()
    {
        QList<double> xs{1.0};
        QList<double> ys{0.0};
        QVERIFY(rotatePoints(90.0, xs, ys));
        // The cosine of 90 degrees comes out near 6e-17 in double arithmetic, not as exact zero,
        // hence a tolerance. The point (1, 0) turns to (0, 1), so positive angles turn from the x
        // axis towards the y axis.
        QVERIFY(std::fabs(xs.at(0)) < 1e-15);
        QCOMPARE(ys.at(0), 1.0);

        QList<double> a{1.0, 2.0};
        QList<double> b{3.0, 4.0, 5.0};
        // Lists of unequal length are refused before any point is changed. Empty lists, further
        // down, count as success.
        QVERIFY(!rotatePoints(45.0, a, b));
        QCOMPARE(a, (QList<double>{1.0, 2.0}));
        QCOMPARE(b, (QList<double>{3.0, 4.0, 5.0}));

        QList<double> e1, e2;
        QVERIFY(rotatePoints(10.0, e1, e2));
        QVERIFY(e1.isEmpty() && e2.isEmpty());
    }

    void rounding_data()
    {
        QTest::addColumn<float>("x");
        QTest::addColumn<int>("halfAway");
        QTest::addColumn<uint>("toUnsigned");
        QTest::addColumn<int>("halfUp");
        QTest::addColumn<int>("stepDown");
        QTest::addColumn<int>("trunc");
        QTest::addColumn<uint>("halfAway16");
        // The last column is the 16-bit pattern of the rounded value: -3 becomes 65536 - 3 =
        // 65533.
        QTest::newRow("-2.5") << -2.5f << -3 << 0u << -2 << -3 << -2 << 65533u;
        // Whole negative numbers show the odd cases. Half up gives -1, as adding 0.5 and cutting
        // -1.5 towards zero does, and step down gives -3, one below the cut value, where a floor
        // would stay at -2.
        QTest::newRow("-2.0") << -2.0f << -2 << 0u << -1 << -3 << -2 << 65534u;
        QTest::newRow("-2.7") << -2.7f << -3 << 0u << -2 << -3 << -2 << 65533u;
        QTest::newRow("-0.1") << -0.1f << 0 << 0u << 0 << -1 << 0 << 0u;
        QTest::newRow("-1") << -1.0f << -1 << 0u << 0 << -2 << -1 << 65535u;
        QTest::newRow("0") << 0.0f << 0 << 0u << 0 << 0 << 0 << 0u;
        QTest::newRow("2.5") << 2.5f << 3 << 3u << 3 << 2 << 2 << 3u;
        QTest::newRow("2.49") << 2.49f << 2 << 2u << 2 << 2 << 2 << 2u;
    }
    void rounding()
    {
        QFETCH(float, x);
        QFETCH(int, halfAway);
        QFETCH(uint, toUnsigned);
        QFETCH(int, halfUp);
        QFETCH(int, stepDown);
        QFETCH(int, trunc);
        QFETCH(uint, halfAway16);
        QCOMPARE(roundHalfAway(x), halfAway);
        QCOMPARE(roundToUnsigned(x), toUnsigned);
        QCOMPARE(roundHalfUp(x), halfUp);
        // QCOMPARE wants the same type on both sides, so the 16-bit results are converted to the
        // column's type.
        QCOMPARE(int(stepDownInt16(x)), stepDown);
        QCOMPARE(truncToInt(x), trunc);
        QCOMPARE(uint(roundHalfAway16(x)), halfAway16);
    }

    void clamping_data()
    {
        QTest::addColumn<double>("x");
        QTest::addColumn<uint>("result");
        QTest::newRow("one million") << 1e6 << 65535u;
        QTest::newRow("65535") << 65535.0 << 65535u;
        // Values inside the range are rounded, not cut: 65534.4 goes down to 65534 and 12.5 up to
        // 13. Outside it they stop at 0 or 65535 instead of wrapping.
        QTest::newRow("65534.4") << 65534.4 << 65534u;
        QTest::newRow("negative") << -3.0 << 0u;
        QTest::newRow("tiny negative") << -1e-20 << 0u;
        QTest::newRow("12.5") << 12.5 << 13u;
    }
    void clamping()
    {
        QFETCH(double, x);
        QFETCH(uint, result);
        QCOMPARE(uint(clampRoundU16(static_cast<long double>(x))), result);
    }

    void signsAndRanges()
    {
        QCOMPARE(signOf(-0.0f), 0);
        // NaN is neither above nor below zero, so it has sign 0. There is no dead band around zero
        // either: 1e-30 already counts as positive.
        QCOMPARE(signOf(std::numeric_limits<float>::quiet_NaN()), 0);
        QCOMPARE(signOf(-3.0f), -1);
        QCOMPARE(signOf(1e-30f), 1);
        QVERIFY(isInRange(1.0f, 1.0f, 2.0f));
        QVERIFY(isInRange(2.0f, 1.0f, 2.0f));
        QVERIFY(!isInRange(0.9f, 1.0f, 2.0f));
        QVERIFY(!isInRange(2.1f, 1.0f, 2.0f));
    }

    void randomValues()
    {
        seedRandom(7);
        for (int i = 0; i < 1000; ++i) {
            const float v = randomInRange(-3.0f, 4.5f);
            QVERIFY(v >= -3.0f && v <= 4.5f);
        }
        // With the bounds reversed or equal, the first one is returned.
        QCOMPARE(randomInRange(5.0f, 1.0f), 5.0f);
        QCOMPARE(randomInRange(2.0f, 2.0f), 2.0f);
        // The same seed gives the same sequence.
        seedRandom(11);
        const float first = randomInRange(0.0f, 1.0f);
        seedRandom(11);
        QCOMPARE(randomInRange(0.0f, 1.0f), first);
    }

    void windowGeometry()
    {
        QWidget w;
        w.setWindowTitle(QStringLiteral("Probe"));
        w.setGeometry(50, 60, 300, 200);
        const QRect before = w.geometry();
        // Nothing stored under the title: nothing changes.
        restoreWindowGeometry(&w);
        QCOMPARE(w.geometry(), before);
        // Nothing stored under a base text: the default rectangle.
        restoreWindowGeometry(QStringLiteral("Unknown"), &w);
        // The two overloads differ when nothing is stored: the one keyed by window title leaves
        // the window alone, the one with a base text applies this default.
        QCOMPARE(w.geometry(), QRect(20, 20, 200, 200));

        w.setGeometry(70, 80, 320, 240);
        saveWindowGeometry(QStringLiteral("Panel"), &w);
        saveWindowGeometry(&w);
        // The saves may still be waiting to be written, so they are flushed before the store is
        // read directly.
        QVERIFY(platform::flushSettings(10000));
        QSettings s = platform::openSettings(platform::SettingsStore::Application);
        QCOMPARE(s.value(QStringLiteral("Panel is maxi")).toBool(), false);
        QCOMPARE(s.value(QStringLiteral("Panel is mini")).toBool(), false);
        // Keys are the base text, or the window title, followed by " geometry", " is maxi" or " is
        // mini".
        QCOMPARE(s.value(QStringLiteral("Panel geometry")).toRect(), QRect(70, 80, 320, 240));
        QVERIFY(s.contains(QStringLiteral("Probe geometry")));
        // Moves the window away first, so that only a working restore can bring the saved
        // rectangle back.
        w.setGeometry(0, 0, 10, 10);
        restoreWindowGeometry(QStringLiteral("Panel"), &w);
        QCOMPARE(w.geometry(), QRect(70, 80, 320, 240));
        w.setGeometry(0, 0, 10, 10);
        restoreWindowGeometry(&w);
        QCOMPARE(w.geometry(), QRect(70, 80, 320, 240));

        s.setValue(QStringLiteral("Panel is maxi"), true);
        // Writes the flag out so that the restore finds it through the settings object it opens
        // itself.
        s.sync();
        restoreWindowGeometry(QStringLiteral("Panel"), &w);
        QVERIFY(w.isMaximized());
    }

private:
    QTemporaryDir m_dir;
};

QTEST_MAIN(tst_utils)
#include "tst_utils.moc"
