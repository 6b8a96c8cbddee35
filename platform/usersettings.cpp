/*
 * Keeps settings writes off the calling thread with a queue and one detached writer thread.
 * writeSettings merges the new values into an in-memory copy of the store and queues them; the
 * thread takes the jobs in order, applies each to a QSettings, syncs it and lowers the counts.
 * settingsValue reads the copy while its store's count is above zero, otherwise a QSettings. One
 * mutex guards queue, copies and counts, and flushSettings waits on it until the total is zero.
 */
#include "usersettings.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcUserSettings, "verdanta.settings", QtInfoMsg)

namespace platform {

namespace {

// Sizes the per-store arrays that indexOf() indexes: the four enumerators give 0 to 3, so a new
// store must raise this too.
constexpr int kStores = 4;

int indexOf(SettingsStore store) { return int(store); }

struct Names
{
    const char *organisation;
    const char *application;
};

// Where the users' settings are: never change a name.
Names namesOf(SettingsStore store)
{
    switch (store) {
    case SettingsStore::Application: return {"Korvalis GmbH", "Verdanta SE"};
    case SettingsStore::RecordingFolder: return {"Korvalis", "RivorivedaZad"};
    case SettingsStore::PlaybackFiles: return {"Korvalis GmbH", "Oxelmira"};
    case SettingsStore::Cameras: return {"Korvalis GmbH", "Zoruduv Erazov Iruravu"};
    }
    return {"Korvalis GmbH", "Verdanta SE"};
}

// InvalidFormat means no override, and openSettings then takes the native format. Atomic because
// the writer thread reads it without the mutex.
std::atomic<int> g_format{int(QSettings::InvalidFormat)};

struct Write
{
    SettingsStore store;
    QVariantMap values;
    QPointer<QObject> context; // read only in the application's thread
    std::function<void(const QString &)> onFailure;
};

// Never destroyed: its thread may still be writing when the program ends.
struct Writer
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable settled;
    std::deque<Write> queue;
    int underWay[kStores] = {};   // writes queued or being written, per store
    QVariantMap seen[kStores];    // the store as reads see it while writes are under way
    int total = 0;                // writes queued or being written
    bool started = false;

    void run()
    {
        for (;;) {
            Write job;
            {
                // Held just long enough to take one job, so that callers are not blocked during
                // the disk work below.
                std::unique_lock<std::mutex> lock(mutex);
                wake.wait(lock, [this] { return !queue.empty(); });
                job = std::move(queue.front());
                queue.pop_front();
            }
            QString failure;
            {
                QSettings store = openSettings(job.store);
                for (auto it = job.values.cbegin(); it != job.values.cend(); ++it) {
                    if (it.value().isValid())
                        store.setValue(it.key(), it.value());
                    else
                        store.remove(it.key());
                }
                // Syncing here makes status() report the result of this write while the object
                // still exists to be asked.
                store.sync();
                if (store.status() != QSettings::NoError)
                    failure = store.fileName();
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                const int i = indexOf(job.store);
                // Lowered after the sync, so reads leave the copy once the write has been tried.
                // With two writes queued, 2 to 1 keeps the copy and 1 to 0 clears it. A failed
                // write is counted down too, or flushSettings would wait on it until its deadline.
                if (--underWay[i] == 0)
                    seen[i].clear();
                --total;
            }
            settled.notify_all();
            if (!failure.isEmpty()) {
                qCWarning(lcUserSettings).noquote() << QStringLiteral("The settings could not be written to %1")
                                                            .arg(failure);
                if (job.onFailure) {
                    if (QCoreApplication *app = QCoreApplication::instance()) {
                        QPointer<QObject> context = job.context;
                        const bool hadContext = !context.isNull();
                        auto tell = std::move(job.onFailure);
                        // Queued on the application object, so the callback runs in that object's
                        // thread; the lambda holds its own copies because `job` ends with this
                        // loop pass.
                        QMetaObject::invokeMethod(app, [context, hadContext, tell, failure] {
                            if (!hadContext || context)
                                tell(failure);
                        }, Qt::QueuedConnection);
                    }
                }
            }
        }
    }
};

Writer &writer()
{
    static Writer *w = new Writer;
    return *w;
}

// The application object's end: the writes asked for are on the disk
// before Qt's own state goes, which the writer thread uses.
void flushAtExit()
{
    flushSettings(settingsFlushDeadlineMs);
}

} // namespace

QString settingsOrganisation(SettingsStore store) { return QString::fromLatin1(namesOf(store).organisation); }
QString settingsApplication(SettingsStore store) { return QString::fromLatin1(namesOf(store).application); }

QSettings openSettings(SettingsStore store)
{
    const int format = g_format.load();
    return QSettings(format == int(QSettings::InvalidFormat) ? QSettings::NativeFormat : QSettings::Format(format),
                     QSettings::UserScope, settingsOrganisation(store), settingsApplication(store));
}

QVariant settingsValue(SettingsStore store, const QString &key, const QVariant &defaultValue)
{
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        const int i = indexOf(store);
        // Count and copy are read under one lock, so the writer cannot clear the copy in between.
        // A key absent from the copy gives the default.
        if (w.underWay[i] > 0)
            return w.seen[i].value(key, defaultValue);
    }
    return openSettings(store).value(key, defaultValue);
}

void writeSettings(SettingsStore store, const QVariantMap &values, QObject *context,
                   std::function<void(const QString &)> onFailure)
{
    // Nothing is queued or counted for an empty map, and onFailure is not called.
    if (values.isEmpty())
        return;
    Writer &w = writer();
    const int i = indexOf(store);
    bool idle;
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        idle = w.underWay[i] == 0;
    }
    QVariantMap current;
    if (idle) {
        // Nothing of this store is being written: reading it waits on nobody.
        const QSettings settings = openSettings(store);
        for (const QString &key : settings.allKeys())
            current.insert(key, settings.value(key));
    }
    {
        std::lock_guard<std::mutex> lock(w.mutex);
        // Checked again because another thread may have queued a write during the unlocked read;
        // its copy then stays, as it already holds that thread's values.
        if (w.underWay[i] == 0)
            w.seen[i] = current;
        // Mirrors the loop in run(): {"a": 1, "b": QVariant()} sets a and removes b in both
        // places.
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            if (it.value().isValid())
                w.seen[i].insert(it.key(), it.value());
            else
                w.seen[i].remove(it.key());
        }
        // Merging, counting and queueing share one lock, so the last write to a key wins both in
        // the copy and on the disk.
        ++w.underWay[i];
        ++w.total;
        w.queue.push_back(Write{store, values, QPointer<QObject>(context), std::move(onFailure)});
        if (!w.started) {
            w.started = true;
            std::thread([&w] { w.run(); }).detach();
            if (QCoreApplication::instance())
                qAddPostRoutine(flushAtExit);
        }
    }
    w.wake.notify_one();
}

bool flushSettings(int deadlineMs)
{
    Writer &w = writer();
    std::unique_lock<std::mutex> lock(w.mutex);
    // The mutex is released while waiting. The total spans all stores and includes writes queued
    // during the wait, which can prolong it up to the deadline.
    return w.settled.wait_for(lock, std::chrono::milliseconds(deadlineMs), [&w] { return w.total == 0; });
}

void setSettingsFormatForTests(QSettings::Format format) { g_format.store(int(format)); }

} // namespace platform
