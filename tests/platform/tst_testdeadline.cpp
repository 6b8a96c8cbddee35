// The tests' wait deadlines on a busy machine (common/testdeadline.h): the
// factor a variable sets, else the load per CPU, rounded up and bounded so
// that a failing check still ends inside its test's time-out.
#include "testdeadline.h"

#include <QtTest>

class tst_testdeadline : public QObject
{
    Q_OBJECT
private slots:
    void factor_data()
    {
        QTest::addColumn<QByteArray>("variable"); // VERDANTA_DEADLINE_FACTOR, "" unset
        QTest::addColumn<double>("loadPerCpu"); // < 0: /proc/loadavg unreadable
        QTest::addColumn<double>("factor");
        QTest::newRow("quiet machine") << QByteArray() << 0.3 << 1.0;
        QTest::newRow("load unknown") << QByteArray() << -1.0 << 1.0;
        QTest::newRow("busy: 20 on 8 CPUs") << QByteArray() << 2.5 << 3.0;
        QTest::newRow("just over one per CPU") << QByteArray() << 1.01 << 2.0;
        QTest::newRow("very busy: bounded") << QByteArray() << 12.0 << testdeadline::kMaxLoadFactor;
        QTest::newRow("variable wins over the load") << QByteArray("5") << 0.2 << 5.0;
        QTest::newRow("variable below 1") << QByteArray("0.5") << 3.0 << 0.5;
        QTest::newRow("variable zero: the load") << QByteArray("0") << 1.5 << 2.0;
        QTest::newRow("variable not a number: the load") << QByteArray("fast") << 1.5 << 2.0;
        QTest::newRow("variable with trailing text: the load") << QByteArray("2x") << 0.1 << 1.0;
        QTest::newRow("variable negative: the load") << QByteArray("-3") << 0.1 << 1.0;
    }
    void factor()
    {
        QFETCH(QByteArray, variable);
        QFETCH(double, loadPerCpu);
        QFETCH(double, factor);
        QCOMPARE(testdeadline::factorFrom(variable.isEmpty() ? nullptr : variable.constData(), loadPerCpu), factor);
    }

    // The process's own factor: the variable, read at each call.
    void scaledByTheVariable()
    {
        qputenv("VERDANTA_DEADLINE_FACTOR", "2.5");
        QCOMPARE(loadScaledMs(4000), 10000);
        qputenv("VERDANTA_DEADLINE_FACTOR", "1");
        QCOMPARE(loadScaledMs(4000), 4000);
        qunsetenv("VERDANTA_DEADLINE_FACTOR");
        QVERIFY(loadScaledMs(4000) >= 4000);
        QVERIFY(loadScaledMs(4000) <= 4000 * testdeadline::kMaxLoadFactor);
    }
};

QTEST_APPLESS_MAIN(tst_testdeadline)
#include "tst_testdeadline.moc"
