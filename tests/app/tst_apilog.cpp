// The sensor API's messages in the application's log, routed the way main()
// installs it: category "verdanta.sensorapi", the API's level as the message
// type, the text exactly as the API wrote it; debug and information stay off
// unless the logging rules ask for them. A message from a receive thread
// arrives too.
// test-options: SENSOR
#include "apilog.h"
#include "apimessages.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QThread>
#include <QtTest>

#include <memory>
#include <string>

namespace {

struct Entry {
    QtMsgType type;
    QString category;
    QString text;
    bool guiThread;
};

QMutex entriesMutex;
QVector<Entry> entries;
QtMessageHandler previousHandler = nullptr;

// Keeps what the sensor API's category writes; everything else goes on to
// the test framework's own handler.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    const QString category = QString::fromLatin1(context.category ? context.category : "");
    if (category == QLatin1String("verdanta.sensorapi")) {
        QMutexLocker lock(&entriesMutex);
        entries.append({type, category, text, QThread::currentThread() == qApp->thread()});
        return;
    }
    if (previousHandler)
        previousHandler(type, context, text);
}

QVector<Entry> taken()
{
    QMutexLocker lock(&entriesMutex);
    return entries;
}

} // namespace

class tst_apilog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { installSensorApiLog(); }
    void cleanupTestCase() { sensorapi::setLogHook(nullptr); }
    void init()
    {
        {
            QMutexLocker lock(&entriesMutex);
            entries.clear();
        }
        previousHandler = qInstallMessageHandler(capture);
    }
    void cleanup()
    {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    }

    // The hook runs in the reporting thread before logMessage returns, so
    // what is not there afterwards was not written.
    void levels_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<int>("type"); // -1: nothing written

        const int debug = int(sensorapi::LogLevel::Debug);
        const int info = int(sensorapi::LogLevel::Info);
        const int warning = int(sensorapi::LogLevel::Warning);
        QTest::newRow("warning") << warning << QString() << int(QtWarningMsg);
        QTest::newRow("information, off by default") << info << QString() << -1;
        QTest::newRow("debug, off by default") << debug << QString() << -1;
        QTest::newRow("information on request")
            << info << QStringLiteral("verdanta.sensorapi.info=true") << int(QtInfoMsg);
        QTest::newRow("debug on request")
            << debug << QStringLiteral("verdanta.sensorapi.debug=true") << int(QtDebugMsg);
        QTest::newRow("information, only debug on request")
            << info << QStringLiteral("verdanta.sensorapi.debug=true\nverdanta.sensorapi.info=false") << -1;
        QTest::newRow("warning switched off")
            << warning << QStringLiteral("verdanta.sensorapi.warning=false") << -1;
        QTest::newRow("another category's rules")
            << debug << QStringLiteral("verdanta.other.debug=true") << -1;
    }
    void levels()
    {
        QFETCH(int, level);
        QFETCH(QString, rules);
        QFETCH(int, type);
        QLoggingCategory::setFilterRules(rules);
        // Quotes, a line break and UTF-8 beyond ASCII are kept as written.
        const std::string message = "failed to open \"stillimage\" port\xE2\x80\xA6 \xC3\x9C" "ber 60005\nsecond line";
        sensorapi::logMessage(sensorapi::LogLevel(level), message);
        const QVector<Entry> seen = taken();
        if (type < 0) {
            QVERIFY2(seen.isEmpty(), qPrintable(seen.value(0).text));
            return;
        }
        QCOMPARE(seen.size(), 1);
        QCOMPARE(int(seen[0].type), type);
        QCOMPARE(seen[0].text, QString::fromUtf8("failed to open \"stillimage\" port\u2026 \u00DCber 60005\nsecond line"));
    }

    // A target-list stream the sensor closes is reported from the API's
    // receive thread: the information reaches the application's log from
    // that thread.
    void receiveThreadMessageArrives()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("verdanta.sensorapi.info=true"));
        sim::SensorOptions options;
        options.address = "127.0.0.2";
        sim::SimulatedSensor sensor(options);
        std::string error;
        QVERIFY2(sensor.start(&error), error.c_str());
        APIHandle_t handle = nullptr;
        QCOMPARE(VMR6400_openConnection(&handle, 127, 0, 0, 2), 0);
        struct Close {
            APIHandle_t handle;
            sim::SimulatedSensor &sensor;
            ~Close()
            {
                VMR6400_closeConnection(handle);
                sensor.stop();
            }
        } close{handle, sensor};
        QCOMPARE(VMR6400_setTargetListOutput(handle, 1), 0);
        auto list = std::make_unique<VMR6400_TargetList_t>();
        bool fresh = false; // a new list is new only once
        QTRY_VERIFY_WITH_TIMEOUT(fresh || (fresh = VMR6400_getTargetList(handle, list.get()) == 0
                                                       && list->header.listState == VMR6400_LIST_NEW),
                                 loadScaledMs(10000));
        sensor.faults().set(sim::Fault::TargetStreamClose);
        auto closed = [] {
            for (const Entry &e : taken())
                if (e.text == QLatin1String("Connection closed"))
                    return e;
            return Entry{QtFatalMsg, QString(), QString(), true};
        };
        QTRY_VERIFY_WITH_TIMEOUT(!closed().category.isEmpty(), loadScaledMs(10000));
        sensor.faults().set(sim::Fault::TargetStreamClose, false);
        QCOMPARE(int(closed().type), int(QtInfoMsg));
        QVERIFY(!closed().guiThread);
    }
};

QTEST_GUILESS_MAIN(tst_apilog)
#include "tst_apilog.moc"
