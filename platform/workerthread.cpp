#include "workerthread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QSemaphore>
#include <QTimer>

#include <atomic>
#include <vector>

Q_LOGGING_CATEGORY(lcWorkerThread, "verdanta.worker", QtInfoMsg)

namespace platform {

namespace {

// Owns the keepAlive() resources; a child of the QThread, so they go with it.
class ResourceHolder : public QObject
{
public:
    using QObject::QObject;
    std::vector<std::shared_ptr<void>> resources;
    std::vector<QPointer<QObject>> adopted;
};

ResourceHolder *holderOf(QObject *o) { return static_cast<ResourceHolder *>(o); }

// How long a stop request waits for its own post to return (see stop()).
constexpr int kPostedWaitMs = 1000;

} // namespace

WorkerThread::WorkerThread(const QString &name, int stopDeadlineMs)
    : m_name(name)
    , m_deadlineMs(stopDeadlineMs)
    , m_thread(new QThread)
    , m_anchor(new QObject)
    , m_holder(new ResourceHolder(m_thread))
{
    m_thread->setObjectName(name);
    // The anchor is deleted by stop(), or by the thread once it was left to
    // finish: a stop request may be queued on it after the thread ended.
    m_anchor->moveToThread(m_thread);
}

WorkerThread::~WorkerThread()
{
    stop();
}

void WorkerThread::start(QThread::Priority priority)
{
    if (m_thread && !m_stopped)
        m_thread->start(priority);
}

bool WorkerThread::isRunning() const
{
    return m_thread && m_thread->isRunning();
}

void WorkerThread::adopt(QObject *object)
{
    if (!object || !m_thread || m_stopped)
        return;
    if (object->thread() != m_thread)
        object->moveToThread(m_thread);
    // Emitted in the worker's thread, where the object lives: a direct call,
    // and the thread deletes it before it ends.
    QObject::connect(m_thread, &QThread::finished, object, &QObject::deleteLater);
    holderOf(m_holder)->adopted.emplace_back(object);
}

void WorkerThread::keepAlive(std::shared_ptr<void> resource)
{
    if (m_thread && resource)
        holderOf(m_holder)->resources.push_back(std::move(resource));
}

bool WorkerThread::stop(const std::function<void()> &request)
{
    if (m_stopped)
        return m_stopResult;
    m_stopped = true;

    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        // Never started: nothing runs the adopted objects.
        for (const QPointer<QObject> &o : holderOf(m_holder)->adopted)
            delete o.data();
        delete m_anchor;
        delete m_thread;
        m_thread = nullptr;
        return m_stopResult = true;
    }

    QThread *thread = m_thread;
    queueStop(request);

    if (QThread::currentThread() == thread) {
        // Stopped from its own code: it ends when that code returns.
        abandon();
        return m_stopResult = true;
    }
    if (!m_thread->wait(QDeadlineTimer(m_deadlineMs))) {
        qCWarning(lcWorkerThread).noquote()
            << QStringLiteral("%1 did not stop within %2 ms; left to finish on its own")
                   .arg(m_name).arg(m_deadlineMs);
        abandon();
        return m_stopResult = false;
    }
    delete m_anchor;
    delete m_thread;
    m_thread = nullptr;
    return m_stopResult = true;
}

void WorkerThread::queueStop(const std::function<void()> &request)
{
    QThread *thread = m_thread;
    // Posting wakes the thread's event dispatcher after the request is
    // already queued; a thread that is awake could run it, end and free
    // its dispatcher before that wake-up. So it quits only once the post
    // has returned (the wait is over within microseconds).
    auto posted = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(m_anchor, [request, thread, posted]() {
        if (request)
            request();
        posted->tryAcquire(1, kPostedWaitMs);
        thread->quit();
    }, Qt::QueuedConnection);
    posted->release();
}

struct WorkerThread::Left
{
    QMutex mutex;
    bool ended = false;
    std::vector<QObject *> objects;

    // Called once, when the thread has ended its work.
    void end(bool inThread)
    {
        std::vector<QObject *> list;
        {
            QMutexLocker lock(&mutex);
            ended = true;
            list.swap(objects);
        }
        for (QObject *o : list) {
            if (inThread)
                o->deleteLater(); // before the thread is gone
            else
                delete o;
        }
    }
};

void WorkerThread::deleteWhenFinished(QObject *object)
{
    if (!object)
        return;
    if (m_left) {
        QMutexLocker lock(&m_left->mutex);
        if (!m_left->ended) {
            m_left->objects.push_back(object);
            return;
        }
    }
    // Its thread has ended (or was never left running): nothing uses it.
    delete object;
}

void WorkerThread::abandon()
{
    QThread *thread = m_thread;
    QObject *anchor = m_anchor;
    m_thread = nullptr;
    m_anchor = nullptr;
    m_left = std::make_shared<Left>();
    // Whoever comes first frees what was left: the thread as it ends, or
    // this owner when it ended before the connection was made.
    auto claimed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<Left> left = m_left;
    QObject::connect(thread, &QThread::finished, thread, [thread, anchor, claimed, left]() {
        if (claimed->exchange(true))
            return;
        left->end(true);
        anchor->deleteLater(); // in this thread, before it ends
        thread->deleteLater(); // in the owner's thread
    }, Qt::DirectConnection);
    if (QThread::currentThread() != thread && thread->wait(0) && !claimed->exchange(true)) {
        left->end(false);
        delete anchor;
        delete thread;
    }
}

void disconnectOwnSignals(QObject *object, const QMetaObject *own)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = own->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            QObject::disconnect(object, method, nullptr, QMetaMethod());
    }
}

void WorkerThread::handOverStop(const std::function<void()> &request)
{
    if (m_stopped)
        return;
    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        stop(); // never started: nothing to wait for
        return;
    }
    m_stopped = true;
    m_stopResult = false;
    queueStop(request);
    abandon();
    // The deadline still holds: a thread that misses it is named in the log.
    std::shared_ptr<Left> left = m_left;
    const QString name = m_name;
    const int deadline = m_deadlineMs;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QTimer::singleShot(deadline, app, [left, name, deadline] {
            QMutexLocker lock(&left->mutex);
            if (!left->ended)
                qCWarning(lcWorkerThread).noquote()
                    << QStringLiteral("%1 did not stop within %2 ms; left to finish on its own").arg(name).arg(deadline);
        });
    }
}

} // namespace platform
