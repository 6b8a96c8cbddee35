#pragma once
// The program's settings stores, named in this one place, and the road that
// writes them without the GUI thread waiting on the disk.
//
// The organisation and application names fix where each store lives in the
// user's settings folder: they are kept exactly as earlier versions wrote
// them, or the user's settings would be lost.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class QObject;

namespace platform {

// Thread contract: the functions may be called from any thread; the GUI
// thread is the usual caller. One writer thread (started with the first
// write) makes every QSettings call of a write; `flushSettings` waits for it
// with a deadline, at the composition's end and again as the application
// object goes. A failed write is told through `onFailure`, queued to the
// application's (GUI) thread; `context`, when given, lives there too.

enum class SettingsStore {
    Application,     // "Korvalis GmbH" / "Verdanta SE": the program's settings
    RecordingFolder, // "Korvalis" / "RivorivedaZad": recording and parameter-file folders
    PlaybackFiles,   // "Korvalis GmbH" / "Oxelmira": the recently played files
    Cameras,         // "Korvalis GmbH" / "Zoruduv Erazov Iruravu": the saved network cameras
};

QString settingsOrganisation(SettingsStore store);
QString settingsApplication(SettingsStore store);

// A QSettings on the store. A write through it syncs in the caller's thread
// when it goes: for code that must know the result at once (the camera
// list); everything else writes with writeSettings.
QSettings openSettings(SettingsStore store);

// The value of `key`, counting writes still under way: while a store has
// writes under way its reads are answered from memory (the values as they
// were when the first of them was asked for, and those written since), so
// that a read never waits on a write held up by a busy disk.
QVariant settingsValue(SettingsStore store, const QString &key, const QVariant &defaultValue = QVariant());

// Writes `values` (a null QVariant removes the key) behind the caller's back:
// every later read sees them at once, and the writer thread puts them on the
// disk, one store file at a time (QSettings' own lock file, temporary and
// rename).
// `onFailure(text)` runs in `context`'s thread when the store could not be
// written (the text names the file); nothing runs once `context` is gone.
void writeSettings(SettingsStore store, const QVariantMap &values, QObject *context = nullptr,
                   std::function<void(const QString &)> onFailure = {});
inline void writeSetting(SettingsStore store, const QString &key, const QVariant &value)
{
    writeSettings(store, QVariantMap{{key, value}});
}

// How long the program's end waits for writes under way.
constexpr int settingsFlushDeadlineMs = 1500;
// Waits at most `deadlineMs` for every write asked for so far; false when
// some are still under way (they go on: the writer thread is left to
// finish, and a store file half written never replaces the old one).
bool flushSettings(int deadlineMs = settingsFlushDeadlineMs);

// Tests: a QSettings format the stores use instead of the native one (a
// registered format whose write can be held, as a busy disk holds it);
// QSettings::InvalidFormat goes back to the native format.
void setSettingsFormatForTests(QSettings::Format format);

} // namespace platform
