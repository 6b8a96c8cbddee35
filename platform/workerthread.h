#pragma once
// WorkerThread: the one way a worker's thread is started and stopped.
// Thread contract: created, started, stopped and destroyed in the owner's
// thread (usually the GUI thread); thread(), name() and stopDeadlineMs() from
// any thread. A thread that misses its stop deadline is logged by name and
// left to finish, never terminated (it could die holding a lock); its
// QThread and all handed over with adopt() and keepAlive() then belong to
// the thread and are freed once it has ended, so the owner must hand over
// whatever the worker's code still touches.

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcWorkerThread) // verdanta.worker: worker threads

namespace platform {

class WorkerThread
{
public:
    WorkerThread(const QString &name, int stopDeadlineMs);
    // Stops the thread (without a stop request) if stop() was not called.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    void start(QThread::Priority priority = QThread::InheritPriority);
    // Null after the thread was left to finish.
    QThread *thread() const { return m_thread; }
    bool isRunning() const;
    const QString &name() const { return m_name; }
    int stopDeadlineMs() const { return m_deadlineMs; }

    // Moves `object` (no parent) into the thread; it is deleted in the thread
    // when the thread finishes (before stop() returns, after a stop in time),
    // or by stop() when the thread never ran.
    void adopt(QObject *object);
    // Holds `resource` until the thread has finished.
    void keepAlive(std::shared_ptr<void> resource);

    // After stop() left the thread to finish: deletes `object` once the
    // thread has ended (at once if it already has).
    void deleteWhenFinished(QObject *object);

    // Queues `request` into the worker's thread behind the work already
    // there, then quits its event loop, and waits at most stopDeadlineMs().
    // Returns false when the thread was left to finish; a second call
    // returns the first result.
    bool stop(const std::function<void()> &request = {});
    // The same stop without the wait: the request and the quit are queued
    // and the caller goes on at once. A thread that has not ended within
    // stopDeadlineMs() is logged; either way it frees what it was handed
    // when it ends. For workers that may be caught in a call to a peer that
    // stopped answering (a sensor), so that no owner waits on them.
    void handOverStop(const std::function<void()> &request = {});

private:
    void abandon();
    void queueStop(const std::function<void()> &request);

    QString m_name;
    int m_deadlineMs;
    QThread *m_thread;
    QObject *m_anchor;  // lives in the thread; the stop request runs on it
    QObject *m_holder;  // child of m_thread; keeps the keepAlive() resources
    bool m_stopped = false;
    bool m_stopResult = true;
    struct Left;
    std::shared_ptr<Left> m_left; // what the thread frees once it has ended
};

// Deletes a worker that its own WorkerThread runs (the worker offers
// `bool stopThread()`): at once when stopThread() stopped the thread in
// time, else once that thread has ended. Owners use it for such workers.
template <class Worker>
void deleteWorker(Worker *worker)
{
    if (!worker)
        return;
    if (worker->stopThread())
        delete worker;
    else
        worker->workerThread().deleteWhenFinished(worker);
}

template <class Worker>
struct WorkerDeleter
{
    void operator()(Worker *worker) const { deleteWorker(worker); }
};

// Disconnects every signal `object` declares in `own` and its subclasses
// (not QObject's `destroyed`): a worker let go tells nobody what it finds
// afterwards, while its end is still seen.
void disconnectOwnSignals(QObject *object, const QMetaObject *own);

// Lets go of a worker without waiting for its thread (the worker offers
// `void handOverStop()`, a WorkerThread::handOverStop of its own thread):
// the worker is deleted once that thread has ended.
template <class Worker>
void releaseWorker(Worker *worker)
{
    if (!worker)
        return;
    worker->handOverStop();
    worker->workerThread().deleteWhenFinished(worker);
}

template <class Worker>
struct WorkerReleaser
{
    void operator()(Worker *worker) const { releaseWorker(worker); }
};

} // namespace platform
