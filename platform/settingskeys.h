#pragma once
// Every stored setting, named once: its store, its key as users' settings
// hold it (kept as earlier versions wrote it), the type its readers take it
// as, and what a read gives where nothing is stored. Readers and writers take
// key and default from here (`readSetting`, `writeSettingValues`), so a
// default changed here changes for all. A "%1" in a key makes a family (one
// key per sensor, camera or window): `keyFor(arg)` fills it in, and a family
// asked for without its `arg` is refused by name, never read or written.
//
// Thread contract: the entries are made before main and never change;
// `readSetting` and the writers are `settingsValue`'s and `writeSettings`'s.

#include "usersettings.h"

#include <QMetaType>
#include <QRect>
#include <QString>
#include <QVariant>
#include <QVector>

namespace platform {

struct Setting
{
    SettingsStore store;
    QString key;
    QMetaType::Type type;
    QVariant defaultValue;
    // The default under the look whose units are mph and feet, where it
    // differs (null elsewhere).
    QVariant imperialDefault = QVariant();

    bool isFamily() const { return key.contains(QLatin1String("%1")); }
    // The key as stored. A family's key without `arg` is empty, and a
    // warning names the entry: a store under "IP1_%1" would be read by no
    // sensor.
    QString keyFor(const QString &arg = QString()) const;
    QString keyFor(int arg) const { return keyFor(QString::number(arg)); }
    QVariant defaultFor(bool imperial) const
    {
        return imperial && imperialDefault.isValid() ? imperialDefault : defaultValue;
    }
};

// Enters `s` in the list `allSettings` gives; the entries below are made by it.
const Setting &registerSetting(Setting s);

namespace setting {

// SettingsStore::Application
inline const Setting &CheckUpdate
    = registerSetting({SettingsStore::Application, QStringLiteral("CheckUpdate"), QMetaType::UInt, 1u});
inline const Setting &DisablePlotWhileRecording
    = registerSetting({SettingsStore::Application, QStringLiteral("DisablePlotWhileRecording"), QMetaType::UInt, 1u});
inline const Setting &AutoConnectCamera
    = registerSetting({SettingsStore::Application, QStringLiteral("AutoConnectCamera"), QMetaType::UInt, 1u});
// 3 mph, anything else km/h; 2 feet, anything else metres.
inline const Setting &VelocityUnit
    = registerSetting({SettingsStore::Application, QStringLiteral("VelocityUnit"), QMetaType::UInt, 1u, 3u});
inline const Setting &DistanceUnit
    = registerSetting({SettingsStore::Application, QStringLiteral("DistanceUnit"), QMetaType::UInt, 0u, 2u});
// A sensor's address in the connect dialog, %1 the sensor's number.
inline const Setting &SensorAddress1
    = registerSetting({SettingsStore::Application, QStringLiteral("IP1_%1"), QMetaType::Int, 192});
inline const Setting &SensorAddress2
    = registerSetting({SettingsStore::Application, QStringLiteral("IP2_%1"), QMetaType::Int, 168});
inline const Setting &SensorAddress3
    = registerSetting({SettingsStore::Application, QStringLiteral("IP3_%1"), QMetaType::Int, 178});
inline const Setting &SensorAddress4
    = registerSetting({SettingsStore::Application, QStringLiteral("IP4_%1"), QMetaType::Int, 253});
// The firmware update dialog's address.
inline const Setting &UpdateAddress1
    = registerSetting({SettingsStore::Application, QStringLiteral("IP1"), QMetaType::Int, 192});
inline const Setting &UpdateAddress2
    = registerSetting({SettingsStore::Application, QStringLiteral("IP2"), QMetaType::Int, 168});
inline const Setting &UpdateAddress3
    = registerSetting({SettingsStore::Application, QStringLiteral("IP3"), QMetaType::Int, 178});
inline const Setting &UpdateAddress4
    = registerSetting({SettingsStore::Application, QStringLiteral("IP4"), QMetaType::Int, 253});
// The folders the project dialogs start in, and the background image's.
inline const Setting &ProjectSaveFolder
    = registerSetting({SettingsStore::Application, QStringLiteral("SavePath"), QMetaType::QString, QString()});
inline const Setting &ProjectLoadFolder
    = registerSetting({SettingsStore::Application, QStringLiteral("LoadPath"), QMetaType::QString, QString()});
inline const Setting &BackgroundFolder
    = registerSetting({SettingsStore::Application, QStringLiteral("BGImagePath"), QMetaType::QString, QString()});
// A window's place, %1 its title (or the name its owner gives it).
inline const Setting &WindowMaximised
    = registerSetting({SettingsStore::Application, QStringLiteral("%1 is maxi"), QMetaType::Bool, false});
inline const Setting &WindowMinimised
    = registerSetting({SettingsStore::Application, QStringLiteral("%1 is mini"), QMetaType::Bool, false});
inline const Setting &WindowGeometry = registerSetting(
    {SettingsStore::Application, QStringLiteral("%1 geometry"), QMetaType::QRect, QRect(20, 20, 200, 200)});

// SettingsStore::RecordingFolder: the last folders chosen.
inline const Setting &RecordingFolder = registerSetting(
    {SettingsStore::RecordingFolder, QStringLiteral("recording_data_dir"), QMetaType::QString, QString()});
inline const Setting &RecordParamsFolder = registerSetting(
    {SettingsStore::RecordingFolder, QStringLiteral("recording params dir"), QMetaType::QString, QString()});
inline const Setting &PlaybackParamsFolder = registerSetting(
    {SettingsStore::RecordingFolder, QStringLiteral("playback params dir"), QMetaType::QString, QString()});
inline const Setting &PlaybackFolder = registerSetting(
    {SettingsStore::RecordingFolder, QStringLiteral("playback data dir"), QMetaType::QString, QString()});

// SettingsStore::PlaybackFiles
inline const Setting &RecentPlaybackFiles = registerSetting(
    {SettingsStore::PlaybackFiles, QStringLiteral("playbackfiles"), QMetaType::QStringList, QStringList()});

// SettingsStore::Cameras: the count, then one entry per camera, %1 from 0.
inline const Setting &CameraCount
    = registerSetting({SettingsStore::Cameras, QStringLiteral("NrOfCams"), QMetaType::Int, 0});
inline const Setting &CameraEntry
    = registerSetting({SettingsStore::Cameras, QStringLiteral("Cam%1"), QMetaType::QString, QString()});

} // namespace setting

// Every entry above (the order is the program's start's, not the file's).
QVector<const Setting *> allSettings();

// The stored value of `s` (its key filled with `arg`), else its default
// (also for a family without `arg`).
QVariant readSetting(const Setting &s, const QString &arg = QString(), bool imperial = false);
inline QVariant readSetting(const Setting &s, int arg) { return readSetting(s, QString::number(arg)); }

struct SettingValue
{
    const Setting *setting;
    QVariant value;
};
// Writes each value under its entry's key filled with `arg`, one write per
// store (writeSettings, with `context` and `onFailure` as there). False, and
// nothing written, when a family entry is given without `arg`.
bool writeSettingValues(const QVector<SettingValue> &values, const QString &arg = QString(), QObject *context = nullptr,
                        std::function<void(const QString &)> onFailure = {});
inline bool writeSettingValues(const QVector<SettingValue> &values, int arg)
{
    return writeSettingValues(values, QString::number(arg));
}
// Writes `value` under `s`'s key; a family's key filled with `arg`.
inline bool writeSetting(const Setting &s, const QVariant &value) { return writeSettingValues({{&s, value}}); }
inline bool writeSetting(const Setting &s, const QString &arg, const QVariant &value)
{
    return writeSettingValues({{&s, value}}, arg);
}
inline bool writeSetting(const Setting &s, int arg, const QVariant &value)
{
    return writeSettingValues({{&s, value}}, QString::number(arg));
}

} // namespace platform
