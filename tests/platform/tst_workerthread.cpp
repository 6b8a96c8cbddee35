// test-options: ASAN
#include "workerthread.h"
#include "testdeadline.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// What a blocked worker and the test share; outlives both.
struct Gate
{
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> ranToEnd{false};
    std::atomic<bool> requestRan{false};
    std::atomic<bool> requestAfterWork{false};
};

// A worker that is the object its thread runs, as most workers are.
class SelfWorker : public QObject
{
    Q_OBJECT
public:
    SelfWorker(std::shared_ptr<Gate> g, int deadlineMs)
        : gate(std::move(g)), lifecycle(QStringLiteral("self worker"), deadlineMs)
    {
        lifecycle.start();
        moveToThread(lifecycle.thread());
    }
    ~SelfWorker() override
    {
        stopThread();
        destroyedInOwnThread = QThread::currentThread() == thread();
    }
    bool stopThread() { return lifecycle.stop(); }
    void handOverStop() { lifecycle.handOverStop([g = gate] { g->requestRan = true; }); }
    platform::WorkerThread &workerThread() { return lifecycle; }
    void work()
    {
        gate->entered.release();
        gate->ranToEnd = gate->release.tryAcquire(1, 20000);
    }
    static std::atomic<bool> destroyedInOwnThread;

private:
    std::shared_ptr<Gate> gate;
    platform::WorkerThread lifecycle;
};
std::atomic<bool> SelfWorker::destroyedInOwnThread{false};

} // namespace

class tst_workerthread : public QObject
{
    Q_OBJECT
private slots:
    // A worker that stops in time: the request runs in its thread, behind the
    // work queued there; the adopted object and kept resources are gone when
    // stop() returns.
    void stopsInTime()
    {
        auto gate = std::make_shared<Gate>();
        auto resource = std::make_shared<int>(7);
        std::weak_ptr<int> weak = resource;
        platform::WorkerThread w(QStringLiteral("quick worker"), 5000);
        auto *worker = new QObject;
        QPointer<QObject> alive(worker);
        w.adopt(worker);
        w.keepAlive(std::move(resource));
        w.start();
        QThread *thread = w.thread();
        QVERIFY(w.isRunning());
        QMetaObject::invokeMethod(worker, [gate]() { gate->ranToEnd = true; }, Qt::QueuedConnection);

        std::atomic<bool> requestInThread{false};
        QVERIFY(w.stop([&]() {
            requestInThread = QThread::currentThread() == thread;
            gate->requestAfterWork = gate->ranToEnd.load();
        }));
        QVERIFY(requestInThread);
        QVERIFY(gate->requestAfterWork);
        QVERIFY(!w.thread());
        QVERIFY(alive.isNull());
        QVERIFY(weak.expired());
        QVERIFY(w.stop()); // a second stop is a no-op with the same answer
    }

    // A worker that overruns its deadline is logged by name and deadline and
    // left to finish: not terminated, its QThread not destroyed while running.
    // When it does end, the thread, the adopted worker and the kept resources
    // go with it, long after the owner is gone.
    void lateWorkerIsLeftToFinish()
    {
        auto gate = std::make_shared<Gate>();
        auto resource = std::make_shared<int>(7);
        std::weak_ptr<int> weak = resource;
        QPointer<QThread> thread;
        QPointer<QObject> alive;
        {
            platform::WorkerThread w(QStringLiteral("slow worker"), 100);
            auto *worker = new QObject;
            alive = worker;
            w.adopt(worker);
            w.keepAlive(std::move(resource));
            w.start();
            thread = w.thread();
            QMetaObject::invokeMethod(worker, [gate]() {
                gate->entered.release();
                // Its own deadline keeps a failing test from hanging.
                gate->ranToEnd = gate->release.tryAcquire(1, 20000);
            }, Qt::QueuedConnection);
            QVERIFY(gate->entered.tryAcquire(1, 5000));

            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^slow worker did not stop within 100 ms")));
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!w.stop([gate]() { gate->requestRan = true; }));
            QVERIFY(clock.elapsed() < 5000);
            QVERIFY(!w.thread());
            QVERIFY(!w.stop()); // the answer stays
        }
        QVERIFY(!thread.isNull());
        QVERIFY(thread->isRunning());
        QVERIFY(!alive.isNull());
        QVERIFY(!weak.expired());
        QVERIFY(!gate->requestRan);

        gate->release.release();
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), loadScaledMs(10000));
        QVERIFY(gate->ranToEnd);    // the work ran to its end: not terminated
        QVERIFY(gate->requestRan);  // and the stop request after it
        QVERIFY(alive.isNull());
        QVERIFY(weak.expired());
    }

    // deleteWorker frees a worker at once when its thread stops in time, and
    // only after its work has ended when it does not: then in its own thread.
    void deleteWorkerWaitsForTheWork_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("in time") << false;
        QTest::newRow("late") << true;
    }
    void deleteWorkerWaitsForTheWork()
    {
        QFETCH(bool, late);
        auto gate = std::make_shared<Gate>();
        SelfWorker::destroyedInOwnThread = false;
        auto *worker = new SelfWorker(gate, late ? 100 : 5000);
        QPointer<SelfWorker> alive(worker);
        QMetaObject::invokeMethod(worker, &SelfWorker::work, Qt::QueuedConnection);
        QVERIFY(gate->entered.tryAcquire(1, 5000));
        if (late)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^self worker did not stop within 100 ms")));
        else
            gate->release.release();
        platform::deleteWorker(worker);
        QCOMPARE(alive.isNull(), !late);
        if (late) {
            QVERIFY(!gate->ranToEnd);
            gate->release.release();
            QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), loadScaledMs(10000));
            QVERIFY(SelfWorker::destroyedInOwnThread);
        }
        QVERIFY(gate->ranToEnd);
    }

    // Letting go of a worker caught in its work returns at once; the stop
    // request runs after the work, the worker goes in its own thread when
    // that ends, and a missed deadline is named in the log.
    void releaseWorkerDoesNotWait_data()
    {
        QTest::addColumn<bool>("late");
        QTest::newRow("ends within its deadline") << false;
        QTest::newRow("misses its deadline") << true;
    }
    void releaseWorkerDoesNotWait()
    {
        QFETCH(bool, late);
        auto gate = std::make_shared<Gate>();
        SelfWorker::destroyedInOwnThread = false;
        auto *worker = new SelfWorker(gate, 200);
        QPointer<SelfWorker> alive(worker);
        QMetaObject::invokeMethod(worker, &SelfWorker::work, Qt::QueuedConnection);
        QVERIFY(gate->entered.tryAcquire(1, 5000));
        QElapsedTimer clock;
        clock.start();
        platform::releaseWorker(worker);
        QVERIFY2(clock.elapsed() < 100, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!alive.isNull());
        QVERIFY(!gate->requestRan);
        if (late) {
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^self worker did not stop within 200 ms")));
            QTest::qWait(400); // past the deadline, with the work still held
            QVERIFY(!alive.isNull());
        }
        gate->release.release();
        QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), loadScaledMs(10000));
        QVERIFY(gate->ranToEnd);
        QVERIFY(gate->requestRan);
        QVERIFY(SelfWorker::destroyedInOwnThread);
    }

    // However the thread got where it is, destroying the owner frees the
    // adopted objects and the kept resources, and nothing is left running.
    void ownerDestroyedFreesEverything_data()
    {
        QTest::addColumn<int>("state");
        QTest::newRow("never started") << 0;
        QTest::newRow("running") << 1;
        QTest::newRow("ended on its own") << 2;
    }
    void ownerDestroyedFreesEverything()
    {
        QFETCH(int, state);
        auto resource = std::make_shared<int>(7);
        std::weak_ptr<int> weak = resource;
        QPointer<QObject> alive;
        {
            platform::WorkerThread w(QStringLiteral("worker"), 5000);
            auto *worker = new QObject;
            alive = worker;
            w.adopt(worker);
            w.keepAlive(std::move(resource));
            if (state >= 1)
                w.start();
            if (state == 2) {
                QThread *t = w.thread();
                QMetaObject::invokeMethod(worker, [t]() { t->quit(); }, Qt::QueuedConnection);
                QVERIFY(t->wait(5000));
            }
        }
        QVERIFY(alive.isNull());
        QVERIFY(weak.expired());
    }
};

QTEST_GUILESS_MAIN(tst_workerthread)
#include "tst_workerthread.moc"
