// A real slow link: the simulated sensor runs in a network namespace behind
// a veth pair whose sensor side a token bucket (tc tbf) limits to 8 to 80
// KiB/s with up to two seconds of queue, as a congested modem's. Transfers
// start and move beside the lists while commands and gets go on; the link
// moves bytes, so it is never restarted and no command fails for it, and a
// second sensor on a fast link answers meanwhile. A pulled cable shows as
// silence within 1.1 s, fails a download in flight with its reason, and the
// connection is replaced only after the dead time; a cable out for 3 s while
// recording loses no list. Needs root, ip netns and tc (a missing peer).
// test-options: SENSOR NETNS SLOW LIBS sim tests_app_support TIMEOUT 600
#include "apiimplementation.h"
#include "apimessages.h"
#include "aquisitionclass.h"
#include "datatransfer.h"
#include "iptool.h"
#include "qplaybackdata.h"
#include "qrecorddata.h"
#include "requirepeer.h"
#include "scratch.h"

#include "objectliststream.h"
#include "simtransfer.h"
#include "simulatedsensor.h"
#include "vmr6400api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace {

const char kChildEnv[] = "VERDANTA_TRANSFER_VETH_CHILD";
const char kRateEnv[] = "VERDANTA_TRANSFER_VETH_RATE";
const char kQueueEnv[] = "VERDANTA_TRANSFER_VETH_QUEUE";
const char kBlockEnv[] = "VERDANTA_TRANSFER_VETH_BLOCK";
const char kSensorAddress[] = "10.77.41.2";
const char kHostAddress[] = "10.77.41.1";
constexpr int kBlockBytes = 1 << 20;

std::vector<unsigned char> blockContent(int size = kBlockBytes)
{
    std::vector<unsigned char> bytes(std::size_t(std::max(size, 0)));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13 + (i >> 10));
    return bytes;
}

// The namespace, the shaped veth pair and the sensor's process inside it.
// Everything it built goes when it is destroyed.
class SlowLinkRig
{
public:
    ~SlowLinkRig()
    {
        finishSensor();
        if (!hostEnd_.isEmpty())
            verdanta_test::ip({"link", "del", hostEnd_});
        if (!ns_.isEmpty())
            verdanta_test::ip({"netns", "del", ns_});
    }

    // Empty when the rig stands, else why not (a missing peer). The sensor
    // sends `rate` object lists a second; `shaped`: over the slow link, else
    // over the veth pair as it is (a quiet network). `queueLists`: how many
    // lists the sensor keeps queued for a client that does not read (0: the
    // simulated sensor's few); a deep queue stands for a deep send buffer.
    // `blockBytes`: the size of the project file it hands out.
    QString build(double rate = 20, bool shaped = true, int linkKiBs = 40, int queueLists = 0,
                  int blockBytes = kBlockBytes)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tc")).isEmpty())
            return QStringLiteral("tc (iproute2) is not installed");
        const QString ns = QStringLiteral("verdanta-veth-%1").arg(QCoreApplication::applicationPid());
        const QString hostEnd = QStringLiteral("vvh%1").arg(QCoreApplication::applicationPid() % 100000);
        if (const QString why = verdanta_test::vethToNamespace(ns, hostEnd, QString(kHostAddress),
                                                               QString(kSensorAddress), &ns_, &hostEnd_);
            !why.isEmpty())
            return why;
        // linkKiBs from the sensor to the workstation; what waits in the
        // queue comes up to two seconds late.
        if (shaped) {
            if (const QString why = verdanta_test::limitEgress(ns_, QStringLiteral("vsensor"), linkKiBs);
                !why.isEmpty())
                return why;
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(kChildEnv, "1");
        env.insert(kRateEnv, QString::number(rate));
        if (queueLists > 0)
            env.insert(kQueueEnv, QString::number(queueLists));
        env.insert(kBlockEnv, QString::number(blockBytes));
        child_.setProcessEnvironment(env);
        child_.start(QStringLiteral("ip"), {"netns", "exec", ns_, QCoreApplication::applicationFilePath(),
                                            "sensorInNamespace"});
        QElapsedTimer ready;
        ready.start();
        while (!childOut_.contains("SENSOR READY")) {
            childOut_ += child_.readAllStandardOutput() + child_.readAllStandardError();
            if (ready.elapsed() > 20000 || child_.state() == QProcess::NotRunning)
                return "the sensor did not start: " + QString::fromLocal8Bit(childOut_);
            child_.waitForReadyRead(200);
        }
        return {};
    }

    // The cable at the sensor's end: out (link down) or back in.
    bool plug(bool in, QString *error)
    {
        return verdanta_test::ip({"-n", ns_, "link", "set", "vsensor", in ? "up" : "down"}, error);
    }

    // Ends the sensor and answers how many keep-alive bytes it received.
    int finishSensor()
    {
        if (child_.state() == QProcess::NotRunning)
            return keepAlives_;
        child_.closeWriteChannel(); // the sensor's side ends when its input closes
        if (!child_.waitForFinished(5000)) {
            child_.kill();
            child_.waitForFinished(5000);
        }
        childOut_ += child_.readAllStandardOutput();
        const int at = childOut_.indexOf("KEEPALIVES ");
        if (at >= 0)
            keepAlives_ = childOut_.mid(at + 11).split('\n').first().toInt();
        const int dropped = childOut_.indexOf("DROPPED ");
        if (dropped >= 0)
            droppedLists_ = childOut_.mid(dropped + 8).split('\n').first().toInt();
        return keepAlives_;
    }
    // Target lists the sensor threw away unsent (a client that did not read
    // them in time), known once the sensor has finished; -1 before.
    int droppedLists() const { return droppedLists_; }

private:
    QString ns_, hostEnd_;
    QProcess child_;
    QByteArray childOut_;
    int keepAlives_ = -1;
    int droppedLists_ = -1;
};

// An object-list get: its status and whether the list is a new one.
struct ObjectGet {
    int status = -1;
    bool fresh = false;
};
ObjectGet getObjects(APIHandle_t handle)
{
    static auto list = std::make_unique<VMR6400_ObjectList_t>();
    ObjectGet g;
    g.status = VMR6400_getObjectList(handle, list.get());
    int32_t state = -1;
    std::memcpy(&state, reinterpret_cast<const unsigned char *>(list.get()) + 8, 4);
    g.fresh = g.status == 0 && state == VMR6400_LIST_NEW;
    return g;
}

// Gets object lists until a new one comes; false when none came within ms.
// (A get has effects, so it cannot stand in a QTRY condition, which is
// evaluated once more after it held.)
bool freshListWithin(APIHandle_t handle, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!getObjects(handle).fresh) {
        if (waited.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// What the library says about the link while it lives, for a failure's story.
struct LibraryLog {
    LibraryLog()
    {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        sensorapi::setLogHook([this, clock](sensorapi::LogLevel level, const std::string &message) {
            if (level == sensorapi::LogLevel::Debug)
                return;
            qInfo("library, at %lld ms: %s", clock->elapsed(), message.c_str());
            const std::lock_guard<std::mutex> lock(mutex);
            lines.push_back(message);
        });
    }
    ~LibraryLog() { sensorapi::setLogHook(nullptr); }

    // The silence the library counted when it gave a link up, -1 if it never did.
    qint64 silenceAtLinkLost() const
    {
        static const QRegularExpression said(QStringLiteral("no byte from the sensor for (\\d+) ms, link lost"));
        const std::lock_guard<std::mutex> lock(mutex);
        for (const std::string &line : lines) {
            const QRegularExpressionMatch m = said.match(QString::fromStdString(line));
            if (m.hasMatch())
                return m.captured(1).toLongLong();
        }
        return -1;
    }

    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

// A download in a thread of its own; `moved` follows its bytes. One left
// running is cancelled.
struct Download {
    Download(APIHandle_t handle, const QString &file)
        : handle(handle), thread([this, handle, file] {
              VMR6400_setTransferWatch(
                  [](void *self, uint64_t done, uint64_t) {
                      auto *d = static_cast<Download *>(self);
                      // Asked every 50 ms or so while the block moves: the
                      // longest wait for a byte to read, for the log.
                      if (!d->sinceMove.isValid() || done != d->moved) {
                          d->sinceMove.start();
                          d->moved = done;
                      } else {
                          d->longestQuietMs = std::max<qint64>(d->longestQuietMs, d->sinceMove.elapsed());
                      }
                      return 0;
                  },
                  this);
              status = VMR6400_downloadConfigFile(handle, QFile::encodeName(file).constData());
              if (const char *text = status != 0 ? VMR6400_transferFailureText(status) : nullptr)
                  why = QString::fromUtf8(text);
              VMR6400_setTransferWatch(nullptr, nullptr);
              done = true;
          })
    {
    }
    ~Download()
    {
        if (!done)
            VMR6400_cancelTransfers(handle);
        if (thread.joinable())
            thread.join();
    }
    APIHandle_t handle;
    std::atomic<int> status{-1};
    std::atomic<bool> done{false};
    std::atomic<uint64_t> moved{0};
    QString why; // the failure's reason, read once `done`
    QElapsedTimer sinceMove;              // the download's thread only
    std::atomic<qint64> longestQuietMs{0}; // read once `done`
    std::thread thread;
};

} // namespace

class tst_transferveth : public QObject
{
    Q_OBJECT

private slots:
    void downloadOverRateLimitedLink_data();
    void downloadOverRateLimitedLink();
    void transferStartsBehindLists_data();
    void transferStartsBehindLists();
    void pulledCable_data();
    void pulledCable();
    void outageWhileRecording_data();
    void outageWhileRecording();
    void sensorInNamespace();
};

void tst_transferveth::downloadOverRateLimitedLink_data()
{
    QTest::addColumn<int>("linkKiBs");
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("quietMostSeconds");
    QTest::addColumn<int>("fileKiB");
    QTest::addColumn<bool>("whole"); // must arrive within the time given
    QTest::addColumn<int>("stallMs"); // the transfers' stall time, 0: as shipped
    // At the normal rate the object lists share the link with the download
    // and fall quiet now and then (how they share it varies from run to run:
    // the download may get most of the link or little of it, so it is given
    // a time and cancelled after it); at one list in ten seconds the object
    // stream is quiet most seconds. Each time its keep-alive goes out while
    // the download fills the link's queue.
    QTest::newRow("80 KiB/s, 20 object lists a second") << 80 << 20.0 << false << 1024 << false << 0;
    QTest::newRow("32 KiB/s, 20 object lists a second") << 32 << 20.0 << false << 1024 << false << 0;
    QTest::newRow("8 KiB/s, one object list in ten seconds") << 8 << 0.1 << true << 1024 << false << 0;
    // A segment the queue dropped holds every byte behind it until its
    // retransmission, which backs off: at 8 KiB/s the socket has nothing to
    // read for 4-9 s now and then, while the segments after it keep
    // arriving and the round trip grows past 2 s. With the stall judged
    // after 3 s such holes come in every run; the download must not take
    // them for a stall.
    QTest::newRow("8 KiB/s, the stall judged after 3 s") << 8 << 0.1 << true << 1024 << false << 3000;
    // The lists leave the download two thirds of the link: 2 MiB arrive
    // whole, beside them, in well under the time given.
    QTest::newRow("80 KiB/s, an object list every two seconds, 2 MiB")
        << 80 << 0.5 << false << 2048 << true << 0;
}

void tst_transferveth::downloadOverRateLimitedLink()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the sensor's side");
    QFETCH(int, linkKiBs);
    QFETCH(double, rate);
    QFETCH(bool, quietMostSeconds);
    QFETCH(int, fileKiB);
    QFETCH(bool, whole);
    QFETCH(int, stallMs);
    sensorapi::setTransferStallMsForTests(stallMs);
    struct StallBack {
        ~StallBack() { sensorapi::setTransferStallMsForTests(0); }
    } stallBack;
    const int fileBytes = fileKiB * 1024;
    SlowLinkRig rig;
    if (const QString missing = rig.build(rate, true, linkKiBs, 0, fileBytes); !missing.isEmpty())
        VERDANTA_MISSING_PEER(missing);

    APIHandle_t handle = nullptr;
    QCOMPARE(VMR6400_openConnection(&handle, 10, 77, 41, 2), 0);
    // A second sensor on a fast link (loopback, in this process).
    sim::SensorOptions fastOptions;
    fastOptions.address = "127.0.0.2";
    sim::SimulatedSensor fastSensor(fastOptions);
    std::string fastError;
    QVERIFY2(fastSensor.start(&fastError), fastError.c_str());
    APIHandle_t fast = nullptr;
    QCOMPARE(VMR6400_openConnection(&fast, 127, 0, 0, 2), 0);
    auto fastRound = [fast] {
        static auto list = std::make_unique<VMR6400_ObjectList_t>();
        QElapsedTimer t;
        t.start();
        int32_t channel = -1;
        const int c = VMR6400_getFrequencyChannel(fast, &channel);
        const int g = VMR6400_getObjectList(fast, list.get());
        return c == 0 && (g == 0 || g == VMR6400_WRONG_FORMAT) ? t.elapsed() : qint64(100000);
    };
    qint64 fastIdle = 0, fastLongest = 0;
    for (int i = 0; i < 10; ++i)
        fastIdle = std::max(fastIdle, fastRound());
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.kprj");
    QElapsedTimer clock;
    clock.start();
    const LibraryLog log;
    int commands = 0, failed = 0, lastFailure = 0, busy = 0, lateReplies = 0;
    int gets = 0, fresh = 0, silent = 0, getFailed = 0, lastGetFailure = 0;
    int status = -1;
    QString why;
    qint64 longestQuiet = 0;
    bool cancelled = false;
    constexpr qint64 kGivenMs = 60000;
    {
        Download download(handle, file);
        QElapsedTimer sinceCommand;
        sinceCommand.start();
        // As a window does: the object list five times a second, a command every second.
        while (!download.done) {
            const ObjectGet g = getObjects(handle);
            ++gets;
            fresh += g.fresh ? 1 : 0;
            if (g.status == VMR6400_LIST_SILENT) {
                ++silent;
            } else if (g.status != 0) {
                ++getFailed;
                lastGetFailure = g.status;
            }
            if (sinceCommand.elapsed() >= 1000) {
                sinceCommand.restart();
                int32_t channel = -1;
                // A reply the congested link dropped comes again only after
                // the sensor's retransmission time-outs, which grow with a
                // second of queue: now and then past the command's 5 s. That
                // is the command's own time-out (no byte on its socket, or
                // only part of the reply by then), not the link taken for
                // dead; it is counted apart.
                if (const int s = VMR6400_getFrequencyChannel(handle, &channel)) {
                    if (s == VMR6400_TIMEOUT || s == VMR6400_REPLY_INCOMPLETE) {
                        ++lateReplies;
                    } else {
                        ++failed;
                        lastFailure = s;
                        busy += s == VMR6400_API_BUSY ? 1 : 0;
                    }
                }
                ++commands;
                fastLongest = std::max(fastLongest, fastRound());
            }
            if (!cancelled && clock.elapsed() > kGivenMs) {
                VMR6400_cancelTransfers(handle);
                cancelled = true;
            }
            QTest::qWait(200);
        }
        status = download.status;
        why = download.why;
        longestQuiet = download.longestQuietMs;
    }
    const qint64 took = clock.elapsed();
    const uint64_t restarts = sensorapi::ApiImplementation::instance().linkRestarts(handle);
    QCOMPARE(VMR6400_closeConnection(handle), 0);
    QCOMPARE(VMR6400_closeConnection(fast), 0);
    const int keepAlives = rig.finishSensor();
    qInfo("%d KiB over a %d KiB/s link: %s after %lld ms; %d commands meanwhile, %d failed (last %d), %d late; "
          "%d object-list gets, %d new, %d silent, %d failed (last %d); %d keep-alives; %llu link restarts",
          fileKiB, linkKiBs, status == 0 ? "arrived" : "cancelled", took, commands, failed, lastFailure, lateReplies, gets, fresh, silent,
          getFailed, lastGetFailure, keepAlives, static_cast<unsigned long long>(restarts));
    qInfo("the download answered %d%s; longest wait for a byte %lld ms", status,
          status != 0 ? qPrintable(QStringLiteral(" (%1)").arg(why)) : "", longestQuiet);
    qInfo("the fast sensor: idle up to %lld ms, beside the slow link up to %lld ms", fastIdle, fastLongest);
    QVERIFY2(fastLongest <= fastIdle + 100, "the fast sensor waited for the slow one");
    // The link moved bytes all along: it was never taken for dead, so no
    // command and no get failed, and the object lists kept coming.
    QCOMPARE(restarts, uint64_t(0));
    QCOMPARE(busy, 0);
    QCOMPARE(failed, 0);
    QCOMPARE(getFailed, 0);
    // At one list in ten seconds a list may meet the download's full queue
    // every time, and TCP backs such a small flow off for the whole minute:
    // there the rows check that nothing failed and nothing restarted.
    if (!quietMostSeconds)
        QVERIFY(fresh > 0);
    else
        QVERIFY2(keepAlives > 0, "the object stream never fell silent: the rule was not put to the test");
    if (cancelled && status == VMR6400_TRANSFER_CANCELLED && !whole) {
        QVERIFY2(!QFileInfo::exists(file), "a cancelled download left a file");
        return;
    }
    QCOMPARE(status, 0);
    QCOMPARE(QFileInfo(file).size(), qint64(fileBytes));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const std::vector<unsigned char> expected = blockContent(fileBytes);
    const QByteArray got = f.readAll();
    QVERIFY(std::equal(expected.begin(), expected.end(), reinterpret_cast<const unsigned char *>(got.constData())));
}

void tst_transferveth::transferStartsBehindLists_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("configuration download") << false;
    QTest::newRow("configuration upload") << true;
}

// The sensor streams its object list and reduced target list over 8 KiB/s
// with two seconds of queue: a transfer's handshake on the data port waits
// behind them for about two seconds, in either direction (the sensor's
// answer to the connect comes down the shaped link). Every transfer asked
// for must start and complete, three in a row.
void tst_transferveth::transferStartsBehindLists()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the sensor's side");
    QFETCH(bool, upload);
    constexpr int kFileBytes = 4096;
    SlowLinkRig rig;
    if (const QString missing = rig.build(20, true, 8, 0, kFileBytes); !missing.isEmpty())
        VERDANTA_MISSING_PEER(missing);
    APIHandle_t handle = nullptr;
    QCOMPARE(VMR6400_openConnection(&handle, 10, 77, 41, 2), 0);
    struct Close
    {
        APIHandle_t h;
        ~Close() { VMR6400_closeConnection(h); }
    } close{handle};
    QCOMPARE(VMR6400_setReducedTargetListOutput(handle, 1), 0);
    // Both lists flowing, as a window reads them, before any transfer.
    auto reduced = std::make_unique<VMR6400_TargetList_t>();
    bool objectsCame = false, targetsCame = false;
    auto readLists = [&] {
        objectsCame = getObjects(handle).fresh || objectsCame;
        const int r = VMR6400_getReducedTargetList(handle, reduced.get());
        targetsCame = (r == 0 && reduced->header.listState == VMR6400_LIST_NEW) || targetsCame;
    };
    {
        QElapsedTimer t;
        t.start();
        while (!(objectsCame && targetsCame) && t.elapsed() < 60000) {
            readLists();
            QTest::qWait(50);
        }
        QVERIFY2(objectsCame && targetsCame, "the lists never flowed over the slow link");
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath("config.kprj");
    if (upload) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const std::vector<unsigned char> bytes = blockContent(kFileBytes);
        f.write(reinterpret_cast<const char *>(bytes.data()), qint64(bytes.size()));
    }
    const LibraryLog log;
    for (int run = 1; run <= 3; ++run) {
        if (!upload)
            QFile::remove(file);
        std::atomic<int> status{-1};
        QString why;
        QElapsedTimer took;
        took.start();
        std::thread transfer([&] {
            const QByteArray path = QFile::encodeName(file);
            const int s = upload ? VMR6400_uploadConfigFile(handle, path.constData())
                                 : VMR6400_downloadConfigFile(handle, path.constData());
            if (s != 0)
                why = QString::fromUtf8(VMR6400_transferFailureText(s));
            status = s;
        });
        bool cancelled = false;
        while (status < 0) {
            readLists();
            if (!cancelled && took.elapsed() > 120000) {
                VMR6400_cancelTransfers(handle);
                cancelled = true;
            }
            QTest::qWait(200);
        }
        transfer.join();
        qInfo("run %d: the %s answered %d after %lld ms%s", run, upload ? "upload" : "download", int(status),
              took.elapsed(), status != 0 ? qPrintable(QStringLiteral(" (%1)").arg(why)) : "");
        QVERIFY2(status == 0, qPrintable(QStringLiteral("run %1: %2").arg(run).arg(why)));
        if (!upload)
            QCOMPARE(QFileInfo(file).size(), qint64(kFileBytes));
    }
}

void tst_transferveth::pulledCable_data()
{
    QTest::addColumn<bool>("downloading");
    QTest::newRow("quiet network, nothing else running") << false;
    QTest::newRow("slow link, during a download") << true;
}

void tst_transferveth::pulledCable()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the sensor's side");
    QFETCH(bool, downloading);
    const LibraryLog log;
    SlowLinkRig rig;
    if (const QString missing = rig.build(20, downloading); !missing.isEmpty())
        VERDANTA_MISSING_PEER(missing);

    APIHandle_t handle = nullptr;
    QCOMPARE(VMR6400_openConnection(&handle, 10, 77, 41, 2), 0);
    struct Close {
        APIHandle_t h;
        ~Close() { VMR6400_closeConnection(h); }
    } close{handle};
    QVERIFY(freshListWithin(handle, 10000));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    std::unique_ptr<Download> download;
    if (downloading) {
        download = std::make_unique<Download>(handle, dir.filePath("config.kprj"));
        // How fast it moves depends on how it shares the link with the object lists.
        QTRY_VERIFY_WITH_TIMEOUT(download->moved >= 16 * 1024, 60000);
        QVERIFY(!download->done);
    }
    struct Plug {
        SlowLinkRig &rig;
        ~Plug() { rig.plug(true, nullptr); }
    } plugBack{rig};
    QString error;
    // The dead time is counted from the last byte, which may come while the
    // cable is being pulled: the lower bound runs from before the pull, the
    // upper bound for showing silence from after it.
    QElapsedTimer beforeCut;
    beforeCut.start();
    QVERIFY2(rig.plug(false, &error), qPrintable(error));
    QElapsedTimer cut;
    cut.start();
    // Nothing comes any more: the user is told within about a second.
    ObjectGet g;
    while ((g = getObjects(handle)).status == 0) {
        QVERIFY2(cut.elapsed() < 5000, "silence was not shown");
        QTest::qWait(10);
    }
    const qint64 silentAfter = cut.elapsed();
    qInfo("silence shown after %lld ms (get answered %d)", silentAfter, g.status);
    QCOMPARE(g.status, int(VMR6400_LIST_SILENT));
    QVERIFY2(silentAfter <= 1100, qPrintable(QStringLiteral("silence shown only after %1 ms").arg(silentAfter)));

    if (downloading) {
        // The download in flight fails, and says why: after 10 s without a
        // byte, or 4 of the link's round trips if longer (its 2 s queue
        // stretches them to seconds). The text states the wait it had.
        QTRY_VERIFY_WITH_TIMEOUT(download->done, 30000);
        const qint64 lowerMs = cut.elapsed(), upperMs = beforeCut.elapsed();
        QCOMPARE(download->status.load(), int(VMR6400_SOCKET_ERROR));
        const QString text = QString::fromLatin1(VMR6400_transferFailureText(download->status));
        const QRegularExpressionMatch said = QRegularExpression(QStringLiteral("^no data for (\\d+) s$")).match(text);
        QVERIFY2(said.hasMatch(), qPrintable(text));
        const qint64 saidSeconds = said.captured(1).toLongLong();
        qInfo("dead download: \"%s\", %lld to %lld ms after the pull", qPrintable(text), lowerMs, upperMs);
        QVERIFY2(saidSeconds >= 10, qPrintable(text));
        // Counted from the last byte, which came before the pull ended.
        QVERIFY2(saidSeconds * 1000 >= lowerMs - 2000, qPrintable(text));
    }
    // Nothing acknowledged for the dead time: the connection is replaced. The
    // dead time grows with the link's measured acknowledgement time, which a
    // 2 s queue full of a download stretches to seconds: give it room.
    while ((g = getObjects(handle)).status == 0 || g.status == VMR6400_LIST_SILENT) {
        QVERIFY2(cut.elapsed() < 4 * sensorapi::LinkDeadMinMs, "a pulled cable was not found");
        QTest::qWait(50);
    }
    const qint64 found = beforeCut.elapsed();
    qInfo("pulled cable taken for dead %lld ms after the pull began (get answered %d)", found, g.status);
    // The library counts from the last byte, which came at most a list cycle
    // before the pull began.
    const qint64 counted = log.silenceAtLinkLost();
    QVERIFY2(counted >= sensorapi::LinkDeadMinMs, qPrintable(QStringLiteral("gave up after %1 ms").arg(counted)));
    QVERIFY(found >= sensorapi::LinkDeadMinMs - 1000);

    QVERIFY2(rig.plug(true, &error), qPrintable(error));
    QElapsedTimer back;
    back.start();
    QVERIFY2(freshListWithin(handle, 20000), "no list after the cable is back");
    qInfo("lists flow again %lld ms after the cable is back", back.elapsed());
    int32_t channel = -1;
    QCOMPARE(VMR6400_getFrequencyChannel(handle, &channel), 0);
    QVERIFY(sensorapi::ApiImplementation::instance().linkRestarts(handle) >= 1);
}

void tst_transferveth::outageWhileRecording_data()
{
    QTest::addColumn<double>("rate");
    QTest::newRow("20 lists a second") << 20.0;
    QTest::newRow("100 lists a second") << 100.0;
}

// The cable out for 3 s while a recording runs, through the acquisition
// worker and recorder as the program joins them (without the window): TCP
// holds what the sensor sent meanwhile and delivers it once the cable is
// back, so the recording has every list, none twice, on the same
// connections. The sensor here keeps every list queued for a client that
// cannot take it (a deep send buffer), so every list it made was sent.
void tst_transferveth::outageWhileRecording()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the sensor's side");
    QFETCH(double, rate);
    const LibraryLog log;
    SlowLinkRig rig;
    if (const QString missing = rig.build(rate, false, 0, 2000); !missing.isEmpty())
        VERDANTA_MISSING_PEER(missing);

    APIHandle_t handle = nullptr;
    QCOMPARE(VMR6400_openConnection(&handle, 10, 77, 41, 2), 0);
    struct Close {
        APIHandle_t h;
        ~Close() { VMR6400_closeConnection(h); }
    } close{handle};
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    apptest::ScratchRecording recording;
    QVERIFY(recording.isArmed());
    qRecordData *recorder = recording.recorder();
    aquisitionClass worker(handle, nullptr); // the sensor and recorder calls of the program
    QVERIFY(worker.setRecorder(recorder, true, 0, false));
    auto written = [recorder] { return recorder->figures().written; };
    QTRY_VERIFY_WITH_TIMEOUT(written() >= uint64_t(rate), 15000); // a second of lists

    struct Plug {
        SlowLinkRig &rig;
        ~Plug() { rig.plug(true, nullptr); }
    } plugBack{rig};
    QString error;
    QVERIFY2(rig.plug(false, &error), qPrintable(error));
    const uint64_t atCut = written();
    QElapsedTimer cut;
    cut.start();
    QTest::qWait(3000); // the outage itself, not a wait for a thread
    QVERIFY2(rig.plug(true, &error), qPrintable(error));
    // TCP sends again at its next (backed-off) retransmission, a few seconds
    // at most; then the lists of the outage come at once.
    QTRY_VERIFY_WITH_TIMEOUT(written() >= atCut + uint64_t(rate * 6), 20000);
    qInfo("%llu lists written before the cut, %llu six lists-seconds later after %lld ms",
          static_cast<unsigned long long>(atCut), static_cast<unsigned long long>(written()), cut.elapsed());
    const uint64_t restarts = sensorapi::ApiImplementation::instance().linkRestarts(handle);
    QVERIFY(worker.setRecorder(nullptr, true, 0, false));
    const qRecordData::Figures figures = recorder->figures();
    const QString name = dir.filePath(QStringLiteral("outage.bin"));
    QCOMPARE(recorder->stopRecording(name), name);
    rig.finishSensor();

    QCOMPARE(restarts, uint64_t(0));
    QCOMPARE(rig.droppedLists(), 0); // every list the sensor made went into TCP
    QCOMPARE(figures.dropped, uint64_t(0));
    QCOMPARE(figures.lost, 0u);
    QCOMPARE(figures.restarts, 0u);
    // Every frame counter follows the one before: nothing the sensor sent
    // is missing, none came twice.
    qPlaybackData reader(nullptr);
    QVERIFY(reader.slotLoadFile(name));
    const int n = reader.getNrOfFrames();
    QVERIFY(n >= int(rate * 7));
    std::vector<char> frame(sizeof(VMR6400_TargetList_t));
    quint16 previous = 0;
    for (int k = 1; k <= n; ++k) {
        uint32_t size = uint32_t(frame.size());
        QCOMPARE(reader.readFrame(uint32_t(k), frame.data(), &size, false), 0);
        const quint16 c = qFromLittleEndian<quint16>(frame.data() + 16);
        if (k > 1 && quint16(c - previous) != 1)
            QFAIL(qPrintable(QStringLiteral("frame %1: counter %2 after %3").arg(k).arg(c).arg(previous)));
        previous = c;
    }
    reader.slotCloseFile();
}

void tst_transferveth::sensorInNamespace()
{
    if (!qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("runs inside the namespace only");
    sim::SensorOptions options;
    options.address = kSensorAddress;
    options.rate = qEnvironmentVariable(kRateEnv, "20").toDouble();
    sim::SimulatedSensor sensor(options);
    if (qEnvironmentVariableIsSet(kQueueEnv))
        sensor.settings().setWord("streamQueueLists", qEnvironmentVariable(kQueueEnv).toUInt());
    std::string error;
    QVERIFY2(sensor.start(&error), error.c_str());
    sim::setTransferBlock(sensor, 0x1010, blockContent(qEnvironmentVariableIntValue(kBlockEnv)));
    std::printf("SENSOR READY\n");
    std::fflush(stdout);
    // Until the test closes our input (or gives up on us).
    QFile in;
    QVERIFY(in.open(stdin, QIODevice::ReadOnly));
    QElapsedTimer alive;
    alive.start();
    while (alive.elapsed() < 280000) {
        char c;
        if (in.read(&c, 1) <= 0)
            break;
    }
    std::printf("KEEPALIVES %zu\n", sensor.objectListStream().keepAliveBytes());
    std::size_t dropped = 0;
    for (unsigned short port : {60910, 60911})
        if (const sim::StreamServer *stream = sensor.stream(port))
            dropped += stream->blocksDropped();
    std::printf("DROPPED %zu\n", dropped);
    std::fflush(stdout);
}

namespace {
// The rows of this test take about six minutes together, and Qt Test's
// watchdog may count rows that follow each other at once against its five
// minutes per function; ctest's own time-out still bounds the run.
const bool functionTimeoutSet = qEnvironmentVariableIsSet("QTEST_FUNCTION_TIMEOUT")
                                || qputenv("QTEST_FUNCTION_TIMEOUT", "900000");
} // namespace

QTEST_MAIN(tst_transferveth)
#include "tst_transferveth.moc"
