// The connect road of the main window against simulated sensors on 127.0.0.2
// and 127.0.0.3: a wrong product code, a firmware mismatch and its waiver,
// the identity labels, two sensors, disconnecting one while the other keeps
// streaming, no targets left on the plan after a second connect unticks the
// target-list boxes, and target lists with a frame-counter jump.
// test-options: SENSOR TIMEOUT 300 ASAN

#include "appfixture.h"
#include "aquisitionclass.h"
#include "connectdriver.h"
#include "inclination.h"
#include "mainwindow.h"
#include "mainwindowprobe.h"
#include "myipaddressdialog.h"
#include "platform.h"
#include "prompts.h"
#include "scratch.h"
#include "shotprompts.h"
#include "simcommands.h"
#include "simfaults.h"
#include "simulatedsensor.h"
#include "streamserver.h"
#include "commandframe.h"
#include "ktl_execute.h"
#include "ktl_interface.h"
#include "labelclass.h"
#include "swplot.h"
#include "ui_mainwindow.h"
#include "ui_myipaddressdialog.h"
#include "vmr6400api.h"
#include "testdeadline.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QStandardItemModel>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Counts the frames written into the recording, then writes them.
std::atomic<int> savedFrames{0};
bool countFrame(qRecordData *recorder, char *data, uint size, qint64 stampMs)
{
    if (size == sizeof(VMR6400_TargetList_t))
        ++savedFrames;
    static const AcquisitionCalls real;
    return real.saveFrame(recorder, data, size, stampMs);
}

// Something on the sensor's command port (127.0.0.2:60000) that is no
// sensor: it says nothing, says garbage, hangs up, or trickles bytes; or it
// never answers a handshake (Deaf: its accept queue is full, so the kernel
// drops every further SYN, as a link that loses them does).
class WrongPeer
{
public:
    enum Mode { Silent, Garbage, HangUp, Trickle, Deaf };
    explicit WrongPeer(Mode mode)
        : mode(mode)
    {
    }
    ~WrongPeer()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        if (filler >= 0)
            ::close(filler);
        if (listener >= 0)
            ::close(listener);
    }
    bool start()
    {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(60000);
        ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
            || ::listen(listener, mode == Deaf ? 0 : 8) != 0)
            return false;
        if (mode == Deaf) {
            // One connection that is never accepted fills the queue.
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (filler < 0 || ::connect(filler, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0)
                return false;
            return true;
        }
        thread = std::thread([this] { loop(); });
        return true;
    }

private:
    void loop()
    {
        std::vector<int> peers;
        char sink[4096];
        int ticks = 0;
        while (running) {
            pollfd l{listener, POLLIN, 0};
            if (::poll(&l, 1, 20) > 0) {
                const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                if (peer >= 0 && mode == HangUp)
                    ::close(peer);
                else if (peer >= 0)
                    peers.push_back(peer);
            }
            ++ticks;
            for (int fd : peers) {
                const ssize_t got = ::recv(fd, sink, sizeof sink, 0);
                if (mode == Garbage && got > 0) {
                    const char noise[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
                    (void)::send(fd, noise, sizeof noise - 1, MSG_NOSIGNAL);
                }
                if (mode == Trickle && ticks % 10 == 0)
                    (void)::send(fd, "\x5a", 1, MSG_NOSIGNAL);
            }
        }
        for (int fd : peers)
            ::close(fd);
    }

    const Mode mode;
    int listener = -1;
    int filler = -1;
    std::atomic<bool> running{true};
    std::thread thread;
};

} // namespace

class tst_connect : public QObject, public apptest::AppFixture<ShotPrompts>
{
    Q_OBJECT
    std::unique_ptr<MainWindow> window;
    std::vector<std::unique_ptr<sim::SimulatedSensor>> sensors; // outlive the window
    std::unique_ptr<apptest::ScratchRecording> recording;        // outlives the window

    sim::SimulatedSensor *startSensor(const char *address, uint32_t productCode = 6400,
                                      uint32_t serial = 0, double rate = 20)
    {
        sensors.push_back(apptest::makeSensor(address, productCode, serial, rate));
        return sensors.back().get();
    }

    bool connectSensor(int sensor, const QString &address)
    {
        op->answers << address;
        (sensor == 0 ? probe(*window).ui()->actionConnect1 : probe(*window).ui()->actionConnect2)->trigger();
        return (sensor == 0 ? probe(*window).handle1() : probe(*window).handle2()) != nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        isolate(ConnectOperator::Started);
    }
    void cleanupTestCase() { release(); }
    void init()
    {
        prompts.clear();
        window = std::make_unique<MainWindow>(nullptr, 6400, brandingStandard);
        // The connect's worker counts the frames it records.
        probe(*window).setAcquisitionMaker([](APIHandle_t h1, APIHandle_t h2) {
            AcquisitionCalls calls;
            calls.saveFrame = countFrame;
            return new aquisitionClass(h1, h2, calls);
        });
    }
    void cleanup()
    {
        window.reset(); // closes both handles
        recording.reset();
        sensors.clear();
    }

    void cancelledDialog()
    {
        QVERIFY(!connectSensor(0, QString()));
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        QCOMPARE(prompts.records.size(), 0);
    }

    // A failed open says "No system found at IP-Address ..." first, then
    // tells a refusal, silence (the address and the cables) and an answer
    // that is no sensor's (something else holds the address) apart.
    void wrongAnswerOnCommandPort_data()
    {
        QTest::addColumn<int>("peer"); // -1: nothing listens
        QTest::addColumn<QStringList>("starts"); // how each line of the message starts
        const QString none = QStringLiteral("No system found at IP-Address 127.0.0.2");
        const QString wrong = QStringLiteral("The device at IP-Address 127.0.0.2 answered, but not as a sensor does.");
        const QString check = QStringLiteral("Check the address, the cable and the sensor's power.");
        const QString checkOther
            = QStringLiteral("Check that this is the sensor's address and that no other device uses it.");
        QTest::newRow("refused: nothing listens")
            << -1
            << QStringList{none,
                           "The device at this address refused the connection on the command port (60000): "
                           "no sensor listens there.",
                           check};
        QTest::newRow("nothing answers the handshake")
            << int(WrongPeer::Deaf)
            << QStringList{none, "Nothing answered on the command port (60000) within ", check};
        QTest::newRow("silent") << int(WrongPeer::Silent)
                                << QStringList{none,
                                               "The device accepted the connection on the "
                                               "command port (60000), but sent no reply",
                                               check};
        QTest::newRow("garbage") << int(WrongPeer::Garbage) << QStringList{none, wrong, "The device sent ", checkOther};
        QTest::newRow("hangs up") << int(WrongPeer::HangUp)
                                  << QStringList{none, wrong,
                                                 "The device accepted the connection on the "
                                                 "command port (60000), then closed it",
                                                 checkOther};
        QTest::newRow("trickle") << int(WrongPeer::Trickle) << QStringList{none, wrong, "The device sent ", checkOther};
    }
    void wrongAnswerOnCommandPort()
    {
        QFETCH(int, peer);
        QFETCH(QStringList, starts);
        std::unique_ptr<WrongPeer> wrongPeer;
        if (peer >= 0) {
            wrongPeer = std::make_unique<WrongPeer>(WrongPeer::Mode(peer));
            QVERIFY(wrongPeer->start());
        }
        QVERIFY(!connectSensor(0, QStringLiteral("127.0.0.2")));
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Connect to System"));
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        const QStringList lines = prompts.lastText().split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == starts.size(), qPrintable(prompts.lastText()));
        for (int i = 0; i < starts.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(starts.at(i)), qPrintable(prompts.lastText()));
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
    }

    // A failed open says what happened, and each wait it names is the one
    // that really passed: a sensor that answered the greeting and then
    // lost its connection, or left the device-information request
    // unanswered, is a link or sensor failure, not a stranger at the
    // address; a refused list port is a refusal, not a wait.
    void openFailureSaysWhatHappened_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("kindLine"); // the message's second line
        QTest::addColumn<QString>("reason");   // how its third line starts
        QTest::addColumn<int>("waitMs");       // the wait it names (0: none)
        const QString lost = QStringLiteral("The sensor at IP-Address 127.0.0.2 answered, then the connection failed.");
        const QString wrong = QStringLiteral("The device at IP-Address 127.0.0.2 answered, but not as a sensor does.");
        QTest::newRow("link cut after the greeting")
            << "close" << lost
            << "The sensor answered the greeting on the command port (60000), then the connection broke off before "
               "its reply to the device-information request."
            << 0;
        QTest::newRow("link reset after the greeting")
            << "reset" << lost
            << "The sensor answered the greeting on the command port (60000), then the connection broke off" << 0;
        QTest::newRow("device information unanswered")
            << "late" << lost
            << "The sensor answered the greeting on the command port (60000), but not the device-information "
               "request within "
            << 5000;
        QTest::newRow("device information of another length")
            << "short" << wrong
            << "The device's reply to the device-information request is not as long as a sensor's." << 0;
        QTest::newRow("object-list port refused")
            << "lists refused" << wrong
            << "The device answered on the command port as a sensor, but its object-list port (60610) refused the "
               "connection."
            << 0;
        QTest::newRow("nothing answers")
            << "deaf" << QStringLiteral("Nothing answered on the command port (60000) within ") << QString() << 5000;
    }
    void openFailureSaysWhatHappened()
    {
        QFETCH(QString, fault);
        QFETCH(QString, kindLine);
        QFETCH(QString, reason);
        QFETCH(int, waitMs);
        std::unique_ptr<WrongPeer> deaf;
        if (fault == "deaf") {
            deaf = std::make_unique<WrongPeer>(WrongPeer::Deaf);
            QVERIFY(deaf->start());
        } else {
            sim::SimulatedSensor *sensor = startSensor("127.0.0.2");
            if (fault == "close")
                sensor->faults().set(sim::Fault::CloseOnCommand, true, 0x1000);
            else if (fault == "reset")
                sensor->faults().set(sim::Fault::ResetOnCommand, true, 0x1000);
            else if (fault == "short")
                sensor->faults().set(sim::Fault::WrongCount, true, 0x1000);
            else if (fault == "late") {
                sensor->settings().setWord("lateReplyMs", 8000);
                sensor->faults().set(sim::Fault::LateReply, true, 0x1000);
            } else if (fault == "lists refused") {
                sim::StreamServer *lists = sensor->stream(60610);
                QVERIFY(lists);
                QVERIFY(sensor->runOnSensorThread([lists] { lists->shutdown(); }));
            }
        }
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!connectSensor(0, QStringLiteral("127.0.0.2")));
        const qint64 tookMs = clock.elapsed();
        QCOMPARE(prompts.count(Prompts::Kind::Warning), 1);
        const QString text = prompts.lastText();
        const QStringList lines = text.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() >= 3, qPrintable(text));
        QCOMPARE(lines.at(0), QStringLiteral("No system found at IP-Address 127.0.0.2"));
        QVERIFY2(lines.at(1).startsWith(kindLine), qPrintable(text));
        if (!reason.isEmpty())
            QVERIFY2(lines.at(2).startsWith(reason), qPrintable(text));
        // The bytes of a correct greeting are never called foreign.
        QVERIFY2(!text.contains(QLatin1String("bytes")), qPrintable(text));
        const QRegularExpression within(QStringLiteral("within ([0-9.]+) (s|ms)"));
        const QRegularExpressionMatch said = within.match(text);
        if (waitMs == 0) {
            QVERIFY2(!said.hasMatch(), qPrintable(text));
        } else {
            QVERIFY2(said.hasMatch(), qPrintable(text));
            const double saidMs = said.captured(1).toDouble() * (said.captured(2) == QLatin1String("s") ? 1000 : 1);
            // The wait named is the one that passed: as long as the step's
            // limit, and at most what the whole connect took.
            QVERIFY2(saidMs >= waitMs * 0.9 && saidMs <= tookMs + 50,
                     qPrintable(QStringLiteral("%1 (the connect took %2 ms)").arg(text).arg(tookMs)));
        }
        QVERIFY(!probe(*window).handle1());
    }

    void wrongProductCode()
    {
        startSensor("127.0.0.2", 6200);
        QVERIFY(!connectSensor(0, QStringLiteral("127.0.0.2")));
        QCOMPARE(prompts.lastText(), QStringLiteral("Productcode does not match!"));
        QCOMPARE(prompts.lastTitle(), QStringLiteral("Verdanta SE"));
        QCOMPARE(probe(*window).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        QVERIFY(!probe(*window).aquisition());
        // the engineering view never waives the product code
        probe(*window).ui()->menuEngineering->menuAction()->setVisible(true);
        QVERIFY(!connectSensor(0, QStringLiteral("127.0.0.2")));
        QCOMPARE(prompts.lastText(), QStringLiteral("Productcode does not match!"));
    }

    void unreadableDeviceInformation()
    {
        // the read while opening succeeds, the connect road's own read is refused
        auto *sensor = startSensor("127.0.0.2");
        const sim::CommandHandler original = sensor->commands().find(0x1000);
        auto reads = std::make_shared<std::atomic<int>>(0);
        sensor->commands().add(0x1000, [original, reads](const CommandFrame &request, CommandFrame &reply,
                                                         sim::SimulatedSensor &s) {
            if ((*reads)++ == 0)
                original(request, reply, s);
            else
                reply.status = 0;
        });
        QVERIFY(!connectSensor(0, QStringLiteral("127.0.0.2")));
        QVERIFY(*reads >= 2);
        QCOMPARE(prompts.lastText(), QStringLiteral("Productcode does not match!"));
        QVERIFY(!probe(*window).handle1());
    }

    void firmwareMismatchAndWaiver()
    {
        auto *sensor = startSensor("127.0.0.2");
        sim::setCannedReply(*sensor, 0x500C, {1, 3, 397});
        QVERIFY(!connectSensor(0, QStringLiteral("127.0.0.2")));
        QCOMPARE(prompts.lastText(), QStringLiteral(
            "Firmware Version incompatible! Please update your System to the lastest firmware release!"));
        QVERIFY(!probe(*window).handle1());
        // with the engineering menu shown the requirement is waived
        probe(*window).ui()->menuEngineering->menuAction()->setVisible(true);
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        QCOMPARE(probe(*window).ui()->labelVMRAppValue1->text(), QStringLiteral("1.397"));
    }

    void identityLabels()
    {
        startSensor("127.0.0.2", 6400, 4711);
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        MainWindow &w = *window;
        QCOMPARE(probe(w).ui()->actionConnect1->text(), QStringLiteral("Disconnect Sensor 1"));
        QCOMPARE(probe(w).ui()->labelProductCodeValue1->text(), QStringLiteral("6400"));
        QCOMPARE(probe(w).ui()->labelSerialValue1->text(), QStringLiteral("4711"));
        QCOMPARE(probe(w).ui()->labelFirmwareValue1->text(), QStringLiteral("2.007"));
        QCOMPARE(probe(w).ui()->labelVMRAppValue1->text(), QStringLiteral("1.398"));
        QCOMPARE(probe(w).ui()->labelVerdantaValue1->text(), QStringLiteral("1.085"));
        QVERIFY(!probe(w).ui()->labelHDFValue1->text().isEmpty());
        QCOMPARE(probe(w).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Connected to 127.0.0.2"));
        QCOMPARE(probe(w).ipAddress1(), (QList<uint8_t>{127, 0, 0, 2}));
        QVERIFY(probe(w).ipAddress2().isEmpty());
        QVERIFY(probe(w).ui()->actionRead_settings_from_System->isEnabled());
        QVERIFY(probe(w).ui()->actionNetwork_Settings_Sensor_1->isEnabled());
        QVERIFY(!probe(w).ui()->actionNetwork_Settings_Sensor_2->isEnabled());
        QVERIFY(probe(w).aquisition());

        // The roads themselves leave the action, the status line and the
        // wizard's answer as the handle says, also without the action.
        QSignalSpy toWizard(&w, &MainWindow::signalConnectionStatusToWizard);
        w.slotGetSystemConnectionStatus();
        QCOMPARE(toWizard.takeFirst(), (QList<QVariant>{true, false}));
        QVERIFY(w.disconnectSystem(0));
        QCOMPARE(probe(w).ui()->actionConnect1->text(), QStringLiteral("Connect Sensor 1"));
        w.slotGetSystemConnectionStatus();
        QCOMPARE(toWizard.takeFirst(), (QList<QVariant>{false, false}));
        QVERIFY(!probe(w).aquisition());
        QCOMPARE(probe(w).ui()->labelProductCodeValue1->text(), QString());
        QCOMPARE(probe(w).ui()->labelVMRAppValue1->text(), QStringLiteral("-"));
        QCOMPARE(probe(w).statusLabelSensor1()->text(), QStringLiteral("Sensor 1: Disconnected"));
        QVERIFY(!probe(w).ui()->actionRead_settings_from_System->isEnabled());
    }

    void twoSensorsOneLeaves()
    {
        startSensor("127.0.0.2");
        startSensor("127.0.0.3");
        MainWindow &w = *window;
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        aquisitionClass *worker = probe(w).aquisition();
        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        QCOMPARE(probe(w).aquisition(), worker); // handed the second handle, not rebuilt
        QCOMPARE(probe(w).ipAddress1(), (QList<uint8_t>{127, 0, 0, 2}));
        QCOMPARE(probe(w).ipAddress2(), (QList<uint8_t>{127, 0, 0, 3}));
        QCOMPARE(int(probe(w).plot()->nrOfSensors), 2);
        QCOMPARE(probe(w).plot()->sensors[1].positionX, 500.0f);
        QCOMPARE(int(probe(w).plot()->sensors[1].present), 1);
        QCOMPARE(probe(w).statusLabelSensor2()->text(), QStringLiteral("Sensor 2: Connected to 127.0.0.3"));

        // object lists of both sensors reach the site plan (which hands them
        // on to the object table)
        QSignalSpy drawn(probe(w).plot(), &swplot::signalSetDataGrid);
        auto sawList = [&](int sensor, int format) {
            for (const QList<QVariant> &args : drawn)
                if (args.at(0).toInt() == sensor
                    && args.at(1).value<VMR6400_ObjectList_t>().header.format == format)
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sawList(0, 1) && sawList(1, 1), loadScaledMs(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!probe(w).objectListModel1()->data(probe(w).objectListModel1()->index(0, 0)).toString().isEmpty(),
                                 loadScaledMs(10000));

        // Sensor 2 leaves; Sensor 1 keeps streaming to the site plan
        probe(w).ui()->actionConnect2->trigger();
        QCOMPARE(probe(w).ui()->actionConnect2->text(), QStringLiteral("Connect Sensor 2"));
        QVERIFY(!probe(w).handle2());
        QCOMPARE(probe(w).aquisition(), worker);
        QCOMPARE(int(probe(w).plot()->nrOfSensors), 2); // stays once set
        QCOMPARE(probe(w).statusLabelSensor2()->text(), QStringLiteral("Sensor 2: Disconnected"));
        drawn.clear();
        QTRY_VERIFY_WITH_TIMEOUT(sawList(0, 1) && sawList(1, 0), loadScaledMs(10000));
        QCOMPARE(probe(w).ipAddress1(), (QList<uint8_t>{127, 0, 0, 2}));
    }

    // Closing the window: both handles are closed once it is gone (in the
    // connection thread, which it waits for within its deadline), and the
    // workers that read them (the acquisition worker, the inclination
    // monitor) are let go without a wait and freed when their threads end;
    // a read of theirs after the close finds the handle unknown.
    void closingStopsWorkersBeforeHandles()
    {
        startSensor("127.0.0.2");
        startSensor("127.0.0.3");
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        const APIHandle_t handles[2] = {probe(*window).handle1(), probe(*window).handle2()};
        auto open = [handles](int i) {
            VMR6400_ObjectList_t list;
            return VMR6400_getObjectList(handles[i], &list) != VMR6400_UNKNOWN_HANDLE;
        };
        QVERIFY(open(0) && open(1));
        QStringList gone;
        const QList<QPair<QObject *, QString>> workers = {
            {probe(*window).aquisition(), QStringLiteral("acquisition")},
            {probe(*window).inclinationMonitor(), QStringLiteral("inclination")}};
        for (const auto &worker : workers) {
            QVERIFY2(worker.first, qPrintable(worker.second));
            const QString name = worker.second;
            // Queued to this thread when a worker goes in its own.
            connect(worker.first, &QObject::destroyed, this, [&gone, name] { gone << name; });
        }
        window.reset();
        QVERIFY(!open(0));
        QVERIFY(!open(1));
        QTRY_COMPARE_WITH_TIMEOUT(gone.size(), 2, 15000);
        gone.sort();
        QCOMPARE(gone, (QStringList{QStringLiteral("acquisition"), QStringLiteral("inclination")}));
    }

    void targetListsAndLostFrames()
    {
        // 10 lists a second: every 50 ms cycle finds one new list
        auto *sensor = startSensor("127.0.0.2", 6400, 0, 10);
        MainWindow &w = *window;
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        QVERIFY(probe(w).aquisition());
        QCOMPARE(VMR6400_setTargetListOutput(probe(w).handle1(), 1), 0);
        QSignalSpy frames(probe(w).aquisition(), &aquisitionClass::signalPlotTargetData);
        emit w.signalShowTargets(true, true);
        QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 6, loadScaledMs(10000));
        // after the cleared list, frames with counters that count up
        int increasing = 0;
        for (int i = 2; i < frames.size(); ++i) {
            const auto a = frames[i - 1].at(0).value<TargetFrame>();
            const auto b = frames[i].at(0).value<TargetFrame>();
            if (uint16_t(b->header.frameCounter) == uint16_t(a->header.frameCounter + 1))
                ++increasing;
        }
        QVERIFY2(increasing >= 3, qPrintable(QString::number(increasing)));

        // a recording of the reduced list; a jump of the counter is reported
        savedFrames = 0;
        QSignalSpy lost(probe(w).aquisition(), &aquisitionClass::signalFramesLost);
        recording = std::make_unique<apptest::ScratchRecording>();
        QVERIFY(recording->isArmed());
        QVERIFY(probe(w).aquisition()->setRecorder(recording->recorder(), true, 0, false));
        QTRY_VERIFY_WITH_TIMEOUT(savedFrames >= 3, loadScaledMs(10000));
        lost.clear(); // the switch to the reduced stream may count as a step
        sensor->settings().setWord("frameCounterJump", 3);
        sensor->faults().set(sim::Fault::FrameCounterJump);
        QVERIFY(lost.wait(loadScaledMs(10000)));
        QCOMPARE(lost.first().at(0).toUInt(), 3u);
        sensor->faults().set(sim::Fault::FrameCounterJump, false);
        QVERIFY(probe(w).aquisition()->setRecorder(nullptr, false, 0, false));
    }

    // A cycle's lists (the object lists and the target list) end in one
    // composition and one repaint of the plan, even in the order that splits
    // them most: the GUI thread takes the cycle's target list, and runs
    // what that queued, before the worker sends the object lists.
    void onePlanRepaintPerCycle_data()
    {
        QTest::addColumn<int>("sensors");
        QTest::newRow("one sensor") << 1;
        QTest::newRow("two sensors") << 2;
    }
    void onePlanRepaintPerCycle()
    {
        QFETCH(int, sensors);
        MainWindow &w = *window;
        w.resize(1366, 768);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w, loadScaledMs(5000)));
        startSensor("127.0.0.2");
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        if (sensors == 2) {
            startSensor("127.0.0.3");
            QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        }
        probe(w).ui()->checkShowTargets->setVisible(true);
        probe(w).ui()->checkShowTargets->click();
        swplot *plan = probe(w).plot();
        QTRY_VERIFY_WITH_TIMEOUT(!plan->targetHistory.isEmpty(), loadScaledMs(10000));

        aquisitionClass *worker = probe(w).aquisition();
        auto *cycleTimer = worker->findChild<QTimer *>();
        QVERIFY(cycleTimer);
        struct Cycles
        {
            std::mutex lock;
            int now = 0;
            std::set<int> withList; // the cycles that sent a list
            QSemaphore guiTurn; // the GUI thread has run what a target list queued
            int count()
            {
                std::lock_guard<std::mutex> l(lock);
                return int(withList.size());
            }
        };
        auto cycles = std::make_shared<Cycles>();
        auto note = [cycles] {
            std::lock_guard<std::mutex> l(cycles->lock);
            cycles->withList.insert(cycles->now);
        };
        QList<QMetaObject::Connection> watching = {
            QObject::connect(
                cycleTimer, &QTimer::timeout, cycleTimer,
                [cycles] {
                    std::lock_guard<std::mutex> l(cycles->lock);
                    ++cycles->now;
                },
                Qt::DirectConnection),
            QObject::connect(
                worker, &aquisitionClass::signalObjectList, cycleTimer, [note](QList<VMR6400_ObjectList_t>) { note(); },
                Qt::DirectConnection),
        };
        // In the worker's thread: once a cycle has sent its target list, it
        // goes on only when the GUI thread has taken that list and run the
        // events it queued meanwhile (or after a second). The GUI's side is
        // joined first, so that its event is posted before the worker waits.
        watching << QObject::connect(worker, &aquisitionClass::signalPlotTargetData, this, [this, cycles](TargetFrame) {
            QMetaObject::invokeMethod(
                this, [cycles] { cycles->guiTurn.release(); }, Qt::QueuedConnection);
        });
        watching << QObject::connect(
            worker, &aquisitionClass::signalPlotTargetData, cycleTimer,
            [cycles, note](TargetFrame) {
                note();
                cycles->guiTurn.tryAcquire(1, 1000);
            },
            Qt::DirectConnection);

        // The plan's compositions and its surface's repaints.
        struct PaintCount : QObject
        {
            int paints = 0;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++paints;
                return false;
            }
        } painted;
        auto *label = plan->findChild<labelclass *>(QStringLiteral("label"));
        QVERIFY(label);
        // Past the start-up's repaints (first lists, legend, layout).
        QTRY_VERIFY_WITH_TIMEOUT(cycles->count() >= 10, loadScaledMs(10000));
        label->installEventFilter(&painted);
        const uint32_t composed0 = plan->fpsFrameCount;
        const int from = cycles->count();
        QTRY_VERIFY_WITH_TIMEOUT(cycles->count() - from >= 40, 20000);
        const int composed = int(plan->fpsFrameCount - composed0);
        label->removeEventFilter(&painted);
        const int listCycles = cycles->count() - from;
        for (const auto &c : watching)
            QObject::disconnect(c);
        cycles->guiTurn.release(); // a cycle waiting for its turn goes on
        // One list cycle may be in flight at either end of the count.
        const QString figures = QStringLiteral("%1 compositions, %2 repaints for %3 cycles with lists")
                                    .arg(composed)
                                    .arg(painted.paints)
                                    .arg(listCycles);
        QVERIFY2(composed <= listCycles + 2, qPrintable(figures));
        QVERIFY2(painted.paints <= listCycles + 2, qPrintable(figures));
        // ...and it still shows the lists as they come (a loaded machine may
        // fold a few cycles into one).
        QVERIFY2(painted.paints >= listCycles / 4, qPrintable(figures));
    }

    // Sensor 2 alone: "Show TargetList" switches Sensor 2's output, and its
    // targets reach the site plan.
    void sensor2AloneShowsTargets()
    {
        startSensor("127.0.0.3");
        MainWindow &w = *window;
        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        QVERIFY(!probe(w).handle1());
        probe(w).plot()->targetHistory.clear();
        probe(w).ui()->checkShowTargets->setVisible(true);
        probe(w).ui()->checkShowTargets->click();
        QVERIFY(probe(w).ui()->checkShowTargets->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(!probe(w).plot()->targetHistory.isEmpty(), loadScaledMs(10000));

        // and switching it off stops the stream again. The switch-off's
        // cleared list (all zero) is the marker: lists read before it were in
        // flight; after it, five more cycles of the worker bring none.
        QSignalSpy frames(probe(w).aquisition(), &aquisitionClass::signalPlotTargetData);
        auto *cycle = probe(w).aquisition()->findChild<QTimer *>();
        QVERIFY(cycle);
        auto cycles = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting = QObject::connect(
            cycle, &QTimer::timeout, cycle, [cycles] { ++*cycles; }, Qt::DirectConnection);
        probe(w).ui()->checkShowTargets->click();
        auto isCleared = [](const QList<QVariant> &args) {
            const auto &h = args.at(0).value<TargetFrame>()->header;
            return h.count == 0 && h.frameCounter == 0 && h.listState == 0;
        };
        int marker = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (marker = int(std::find_if(frames.cbegin(), frames.cend(), isCleared) - frames.cbegin()))
                < frames.size(), loadScaledMs(10000));
        const int atMarker = *cycles;
        QTRY_VERIFY_WITH_TIMEOUT(*cycles >= atMarker + 5, loadScaledMs(10000));
        QObject::disconnect(counting);
        for (int i = marker; i < frames.size(); ++i)
            QCOMPARE(int(frames.at(i).at(0).value<TargetFrame>()->header.count), 0);
    }

    // Connecting a second sensor unticks the target-list boxes: from then
    // on the plan shows none of the first sensor's targets, although that
    // sensor goes on streaming until the box's switch-off reaches it.
    void secondConnectLeavesNoTargets_data()
    {
        QTest::addColumn<bool>("full");
        QTest::newRow("Show TargetList") << false;
        QTest::newRow("Show TargetList(full)") << true;
    }
    void secondConnectLeavesNoTargets()
    {
        QFETCH(bool, full);
        startSensor("127.0.0.2");
        startSensor("127.0.0.3");
        MainWindow &w = *window;
        QVERIFY(connectSensor(0, QStringLiteral("127.0.0.2")));
        QCheckBox *box = full ? probe(w).ui()->checkShowTargetsFull : probe(w).ui()->checkShowTargets;
        box->setVisible(true);
        box->click();
        QVERIFY(box->isChecked());
        swplot *plan = probe(w).plot();
        QTRY_VERIFY_WITH_TIMEOUT(!plan->targetHistory.isEmpty(), loadScaledMs(10000));

        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        QVERIFY(!probe(w).ui()->checkShowTargets->isChecked());
        QVERIFY(!probe(w).ui()->checkShowTargetsFull->isChecked());
        QVERIFY(plan->targetHistory.isEmpty());
        // Ten more cycles of the worker (half a second of lists) leave the
        // plan without targets.
        auto *cycle = probe(w).aquisition()->findChild<QTimer *>();
        QVERIFY(cycle);
        auto cycles = std::make_shared<std::atomic<int>>(0);
        const QMetaObject::Connection counting = QObject::connect(
            cycle, &QTimer::timeout, cycle, [cycles] { ++*cycles; }, Qt::DirectConnection);
        QTRY_VERIFY_WITH_TIMEOUT(*cycles >= 10, loadScaledMs(10000));
        QObject::disconnect(counting);
        QCoreApplication::processEvents();
        QVERIFY2(plan->targetHistory.isEmpty(), qPrintable(QString::number(plan->targetHistory.size())));
    }

    // A connect unticks the target-list boxes: the list they had switched
    // on is the other sensor's (the worker shows the first connected
    // sensor's list), and that sensor stops streaming it. A list left
    // running would be read by nothing and fill the link for nothing.
    void connectStopsOtherSensorsList_data()
    {
        QTest::addColumn<int>("streaming");
        QTest::addColumn<bool>("full");
        QTest::newRow("Sensor 2 streams, Sensor 1 connects") << 1 << false;
        QTest::newRow("Sensor 2 streams the full list, Sensor 1 connects") << 1 << true;
        QTest::newRow("Sensor 1 streams, Sensor 2 connects") << 0 << false;
    }
    void connectStopsOtherSensorsList()
    {
        QFETCH(int, streaming);
        QFETCH(bool, full);
        const char *addresses[2] = {"127.0.0.2", "127.0.0.3"};
        sim::SimulatedSensor *sensor[2] = {startSensor(addresses[0]), startSensor(addresses[1])};
        MainWindow &w = *window;
        const int joining = 1 - streaming;
        QVERIFY(connectSensor(streaming, QString::fromLatin1(addresses[streaming])));
        QCheckBox *box = full ? probe(w).ui()->checkShowTargetsFull : probe(w).ui()->checkShowTargets;
        box->setVisible(true);
        box->click();
        const unsigned short port = full ? 60910 : 60911;
        sim::StreamServer *list = sensor[streaming]->stream(port);
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->clientCount(), 1, loadScaledMs(10000));

        QVERIFY(connectSensor(joining, QString::fromLatin1(addresses[joining])));
        QVERIFY(!probe(w).ui()->checkShowTargets->isChecked());
        QVERIFY(!probe(w).ui()->checkShowTargetsFull->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(list->clientCount(), 0, loadScaledMs(10000));
        QCOMPARE(sensor[joining]->stream(port)->clientCount(), 0);
        // The boxes now switch the first connected sensor's list.
        probe(w).ui()->checkShowTargets->click();
        QTRY_COMPARE_WITH_TIMEOUT(sensor[0]->stream(60911)->clientCount(), 1, loadScaledMs(10000));
        QCOMPARE(sensor[1]->stream(60911)->clientCount(), 0);
    }

    // The local tracker switched on before any sensor: the worker that
    // Sensor 2's connect makes feeds it.
    void trackerOnBeforeSensor2()
    {
        startSensor("127.0.0.3");
        MainWindow &w = *window;
        QVERIFY(probe(w).trackerInterface() && probe(w).trackerInterface()->built);
        probe(w).ui()->checkUseLocalTracker->setVisible(true);
        probe(w).ui()->checkUseLocalTracker->click();
        QVERIFY(probe(w).ui()->checkUseLocalTracker->isChecked());
        QVERIFY(!probe(w).trackerConnections().isEmpty());

        QSignalSpy tracks(probe(w).trackerInterface()->execute, &ktl_execute::signalSendTrackData);
        QVERIFY(connectSensor(1, QStringLiteral("127.0.0.3")));
        QVERIFY(probe(w).ui()->checkUseLocalTracker->isChecked());
        QVERIFY(probe(w).ui()->checkShowTargets->isChecked() || probe(w).ui()->checkShowTargetsFull->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(tracks.count() >= 3, loadScaledMs(10000));
        probe(w).ui()->checkUseLocalTracker->click();
        QVERIFY(probe(w).trackerConnections().isEmpty());
    }
};

QTEST_MAIN(tst_connect)
#include "tst_connect.moc"
