// The cell store behind the workbench's tables: texts and colours by role,
// header roles, labels inside and outside the grid, reset, and a change
// notice that reaches the view in its own thread even when the cells were
// written by another.

#include <QtTest>

#include <QAbstractItemModelTester>
#include <QBrush>
#include <QFont>
#include <QThread>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "ktl_utils.h"
#include "standarttablemodel.h"
#include "testdeadline.h"

// The text helpers are checked against Qt's own conversion of the same value, and the model
// against fixed texts and colours. Each test builds its own model, so the order of the tests
// doesn't matter.
class TestTableModel : public QObject
{
    Q_OBJECT

private slots:
    // The tables' number cells: the quick text must read exactly as Qt's
    // own two-decimal text, ties and signs included.
    void twoDecimalTextAsQtWritesIt_data()
    {
        QTest::addColumn<float>("value");
        QTest::newRow("zero") << 0.0f;
        QTest::newRow("negative zero") << -0.0f;
        QTest::newRow("rounds to negative zero") << -0.004f;
        QTest::newRow("rounds to zero") << 0.004f;
        QTest::newRow("tiny negative") << -1e-30f;
        QTest::newRow("smallest positive") << std::numeric_limits<float>::denorm_min();
        // 0.125 and -0.375 are exact in binary and lie truly halfway between two results. 0.005f
        // below is stored as slightly less than 0.005, so it is no tie and has to round down.
        QTest::newRow("tie up") << 0.125f;
        QTest::newRow("negative tie") << -0.375f;
        QTest::newRow("just under a tie") << 0.005f;
        QTest::newRow("carry into the units") << 9.999f;
        QTest::newRow("plain") << -123.45f;
        QTest::newRow("large") << 987654.3f;
        QTest::newRow("too large for the quick way") << 3.0e12f;
        QTest::newRow("largest") << FLT_MAX;
        QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
        QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN();
    }
    void twoDecimalTextAsQtWritesIt()
    {
        QFETCH(float, value);
        // The expected text is computed by Qt at run time. Widening a float to double is exact, so
        // both sides start from the same value.
        QCOMPARE(ktl_fixed2(value), QString::number(double(value), 'f', 2));
    }
    void twoDecimalTextOverManyValues()
    {
        // A fixed seed keeps the random values the same from run to run, so a failure can be
        // repeated.
        std::mt19937 random(20);
        std::uniform_real_distribution<float> metres(-400.0f, 400.0f);
        for (int i = 0; i < 200000; ++i) {
            // Odd steps take a random value; even ones walk through exact quarters from -12500 to
            // 12499.75.
            const float v = i % 2 ? metres(random) : float(i - 100000) / 8.0f;
            // A plain comparison keeps the loop short, and the failure prints the value with nine
            // significant digits, enough to identify any float.
            if (ktl_fixed2(v) != QString::number(double(v), 'f', 2))
                QFAIL(qPrintable(QString::number(double(v), 'g', 9)));
        }
    }

    // From 1e9 on a float is a whole number, written digit by digit: every
    // binary exponent up to the largest float, each with mantissas from the
    // smallest to the largest and random ones, of both signs.
    void twoDecimalTextOfLargeValues()
    {
        std::mt19937 random(21);
        std::uniform_int_distribution<uint32_t> mantissas(0, (1u << 23) - 1);
        int checked = 0;
        // 2^29 is 536870912, the last power of two below 1e9, and 127 is the largest exponent of a
        // finite float.
        for (int exponent = 29; exponent <= 127; ++exponent) {
            for (int k = 0; k < 40; ++k) {
                // For each exponent the first two rounds take the smallest and the largest
                // mantissa, the rest random ones. Odd rounds are negative, so the largest mantissa
                // is tried with a minus sign.
                const uint32_t m = k == 0 ? 0 : k == 1 ? (1u << 23) - 1 : mantissas(random);
                // Puts the float together from its parts: the exponent is stored with 127 added,
                // above 23 mantissa bits. The largest becomes 254; 255 would mean infinity or not
                // a number.
                uint32_t bits = (uint32_t(exponent + 127) << 23) | m;
                if (k % 2)
                    bits |= 0x80000000u;
                float v;
                std::memcpy(&v, &bits, sizeof v);
                // With exponent 29 the values run from 536870912 to just under 2^30, so some of
                // them fall short of 1e9 and are left out.
                if (std::fabs(v) < 1e9f)
                    continue;
                ++checked;
                if (ktl_fixed2(v) != QString::number(double(v), 'f', 2))
                    QFAIL(qPrintable(QString::number(double(v), 'g', 9)));
            }
        }
        // 99 exponents with 40 values each make 3960, of which only those of exponent 29 can be
        // skipped. The check makes sure that the loop really compared values.
        QVERIFY(checked > 3000);
        // Both sides of the limit: the float just below 1e9 is 999999936, as neighbours are 64
        // apart there.
        for (float v : {1e9f, -1e9f, std::nextafter(1e9f, 0.0f), FLT_MAX, -FLT_MAX})
            QCOMPARE(ktl_fixed2(v), QString::number(double(v), 'f', 2));
    }

    // The whole-number cells (ids, counts, ages) read as QString::number.
    void integerTextAsQtWritesIt_data()
    {
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("zero") << 0LL;
        QTest::newRow("minus one") << -1LL;
        QTest::newRow("count") << 65535LL;
        QTest::newRow("negative") << -32768LL;
        QTest::newRow("largest") << std::numeric_limits<qlonglong>::max();
        // The smallest value has no positive counterpart in the same type, so it can't be written
        // by simply negating it first.
        QTest::newRow("smallest") << std::numeric_limits<qlonglong>::min();
    }
    void integerTextAsQtWritesIt()
    {
        QFETCH(qlonglong, value);
        // The caller provides the buffer; ktl_integer writes the digits into it and returns how
        // many characters are used.
        QChar text[kIntegerChars];
        QCOMPARE(QString(text, ktl_integer(value, text)), QString::number(value));
    }

    void newModelIsEmptyAndWhite()
    {
        standartTableModel m(3, 2);
        QCOMPARE(m.rowCount(), 3);
        QCOMPARE(m.columnCount(), 2);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 2; ++c) {
                QCOMPARE(m.data(m.index(r, c), Qt::DisplayRole).toString(), QString());
                QCOMPARE(m.data(m.index(r, c), Qt::BackgroundRole).value<QColor>(), QColor("white"));
                QVERIFY(!m.data(m.index(r, c), Qt::ToolTipRole).isValid());
            }
        QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QString());
        QVERIFY(!(m.flags(m.index(0, 0)) & Qt::ItemIsEditable));
    }

    // Each row gives a role and a value together with the text and colour the cell must have
    // afterwards, so a row also shows what its role leaves alone.
    void setDataByRole_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("edit integer") << int(Qt::EditRole) << QVariant(5) << "5" << QColor("white");
        QTest::newRow("edit text") << int(Qt::EditRole) << QVariant("12.50") << "12.50" << QColor("white");
        QTest::newRow("colour by name") << int(Qt::BackgroundRole) << QVariant("red") << "" << QColor("red");
        QTest::newRow("colour value") << int(Qt::BackgroundRole) << QVariant(QColor(1, 2, 3, 4)) << ""
                                      << QColor(1, 2, 3, 4);
        // A name that is no colour is still stored, as an invalid colour: the cell doesn't keep
        // its white.
        QTest::newRow("not a colour") << int(Qt::BackgroundRole) << QVariant("no such colour") << ""
                                      << QColor();
        QTest::newRow("other role") << int(Qt::CheckStateRole) << QVariant(7) << "" << QColor("white");
    }
    void setDataByRole()
    {
        QFETCH(int, role);
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QFETCH(QColor, colour);
        standartTableModel m(2, 2);
        // True is expected for every row, even for the role that changes nothing, so the result
        // doesn't tell whether the cell changed.
        QVERIFY(m.setData(m.index(1, 1), value, role));
        QCOMPARE(m.cellText(1, 1), text);
        QCOMPARE(m.cellColor(1, 1), colour);
        QCOMPARE(m.cellText(0, 0), QString());
    }

    void headers()
    {
        standartTableModel m(2, 3);
        QVERIFY(m.setHorizontalHeaderLabel(2, "Signal"));
        // Columns count from 0, so 3 is the first one beyond a grid of three; the label is refused
        // and the return value says so.
        QVERIFY(!m.setHorizontalHeaderLabel(3, "beyond"));
        QVERIFY(m.setVerticalHeaderLabel(1, "1"));
        QVERIFY(!m.setVerticalHeaderLabel(2, "beyond"));
        QCOMPARE(m.headerData(2, Qt::Horizontal).toString(), QString("Signal"));
        QCOMPARE(m.headerData(1, Qt::Vertical).toString(), QString("1"));
        // Beyond the grid: no label, but the other roles still answer.
        QVERIFY(!m.headerData(3, Qt::Horizontal).isValid());
        const QFont font = m.headerData(3, Qt::Horizontal, Qt::FontRole).value<QFont>();
        QCOMPARE(font.family(), QString("Times"));
        QCOMPARE(font.pointSize(), 10);
        QCOMPARE(font.weight(), 1);
        QVERIFY(!font.italic());
        // 132 is Qt::AlignVCenter (128) plus Qt::AlignHCenter (4), in other words centred both
        // ways.
        QCOMPARE(m.headerData(3, Qt::Horizontal, Qt::TextAlignmentRole).toInt(), 132);
        QCOMPARE(m.headerData(3, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::blue));
        QCOMPARE(m.headerData(3, Qt::Horizontal, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::black));
        QVERIFY(!m.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    }

    void outsideTheGrid()
    {
        standartTableModel m(2, 2);
        QCOMPARE(m.cellText(2, 0), QString("n.a."));
        QCOMPARE(m.cellText(0, -1), QString("n.a."));
        QCOMPARE(m.cellColor(5, 5), QColor("purple"));
        // index() gives an invalid index for a row beyond the grid, and data() answers that with
        // an invalid value. The "n.a." above is what cellText returns.
        QVERIFY(!m.data(m.index(2, 0)).isValid());
    }

    void resetKeepsLabels()
    {
        standartTableModel m(2, 2);
        m.setHorizontalHeaderLabel(0, "ID");
        m.setData(m.index(0, 0), "17", Qt::EditRole);
        m.setData(m.index(1, 1), QColor("red"), Qt::BackgroundRole);
        // Clears the texts and colours of all cells in one go but leaves the header labels alone.
        m.resetCells();
        QCOMPARE(m.cellText(0, 0), QString());
        QCOMPARE(m.cellColor(1, 1), QColor("white"));
        QCOMPARE(m.headerData(0, Qt::Horizontal).toString(), QString("ID"));
    }

    // A flat table as views and proxies expect it: cells have no children,
    // before and after a cycle's commit.
    void consistentTableForViews()
    {
        standartTableModel m(5, 3);
        // Watches the model's signals and structure for the rest of the test and reports a
        // violation as a test failure.
        QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(m.rowCount(m.index(0, 0)), 0);
        QCOMPARE(m.columnCount(m.index(4, 2)), 0);
        // Drafted cells belong between beginCycle and commitCycle; the new contents are checked
        // after the commit.
        m.beginCycle();
        m.draftText(0, 0, QStringLiteral("a"));
        m.draftFixed2(4, 2, 1.5f);
        m.commitCycle();
        QCOMPARE(m.cellText(4, 2), QString("1.50"));
        QCOMPARE(m.rowCount(), 5);
    }

    void changeNoticeArrivesInTheModelsThread()
    {
        standartTableModel m(4, 3);
        // Set by the handler to the thread it runs in. The connection is direct, so that is the
        // thread emitting the signal.
        QThread *seen = nullptr;
        QModelIndex from, to;
        connect(&m, &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex &a, const QModelIndex &b) {
                    seen = QThread::currentThread();
                    from = a;
                    to = b;
                },
                Qt::DirectConnection);
        QThread writer;
        QObject worker;
        // The worker now lives in the other thread, so the function passed to invokeMethod is
        // queued there and runs once that thread's event loop does.
        worker.moveToThread(&writer);
        writer.start();
        QMetaObject::invokeMethod(&worker, [&m] {
            m.setCellText(3, 2, "x");
            m.notifyAllChanged();
        });
        // Waiting this way keeps the event loop of this thread running, without which a notice
        // handed over from the writer could never arrive.
        QTRY_VERIFY_WITH_TIMEOUT(seen != nullptr, loadScaledMs(5000));
        QCOMPARE(seen, QThread::currentThread());
        // The notice covers the whole grid, from the first cell to the last, although a single
        // cell was written.
        QCOMPARE(from, m.index(0, 0));
        QCOMPARE(to, m.index(3, 2));
        QCOMPARE(m.cellText(3, 2), QString("x"));
        // The thread has to be stopped and waited for before its object goes out of scope;
        // destroying a QThread that is still running ends the program.
        writer.quit();
        QVERIFY(writer.wait(5000));
    }
};

QTEST_MAIN(TestTableModel)
#include "tst_tablemodel.moc"
