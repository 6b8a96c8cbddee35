/*
 * Holds the list of settings entries and turns reads and writes of an entry into calls on its
 * store. Entries register themselves before main; after that, keyFor() makes the stored key for
 * both readSetting() and writeSettingValues(), and an empty key stops either before a store is
 * touched.
 */
#include "settingskeys.h"

#include <QLoggingCategory>
#include <QMap>

#include <deque>

Q_LOGGING_CATEGORY(lcSettingsKeys, "verdanta.settings", QtInfoMsg)

namespace platform {

namespace {
// Filled while the program starts (the entries are constants made before
// main), read only after: no lock.
std::deque<Setting> &registry()
{
    // A local static exists from the first call on, whichever entry's initialiser runs first. A
    // deque keeps the references registerSetting() returned valid while it grows; a vector would
    // move its elements.
    static std::deque<Setting> all;
    return all;
}
} // namespace

const Setting &registerSetting(Setting s)
{
    registry().push_back(std::move(s));
    return registry().back();
}

QString Setting::keyFor(const QString &arg) const
{
    if (!isFamily())
        return key;
    if (arg.isEmpty()) {
        qCWarning(lcSettingsKeys).noquote()
            << QStringLiteral("The setting \"") + key
                   + QStringLiteral("\" was asked for without the number or name its key is filled with; "
                                    "nothing was read or written under it.");
        return QString();
    }
    return key.arg(arg);
}

QVariant readSetting(const Setting &s, const QString &arg, bool imperial)
{
    const QString key = s.keyFor(arg);
    if (key.isEmpty())
        return s.defaultFor(imperial);
    return settingsValue(s.store, key, s.defaultFor(imperial));
}

bool writeSettingValues(const QVector<SettingValue> &values, const QString &arg, QObject *context,
                        std::function<void(const QString &)> onFailure)
{
    // All keys are made before the first write, so a refused entry leaves every store unchanged.
    // Of two values with the same key the later wins.
    QMap<int, QVariantMap> byStore;
    for (const SettingValue &v : values) {
        const QString key = v.setting->keyFor(arg);
        if (key.isEmpty())
            return false;
        byStore[int(v.setting->store)].insert(key, v.value);
    }
    for (auto it = byStore.cbegin(); it != byStore.cend(); ++it)
        writeSettings(SettingsStore(it.key()), it.value(), context, onFailure);
    return true;
}

QVector<const Setting *> allSettings()
{
    QVector<const Setting *> all;
    for (const Setting &s : registry())
        all.append(&s);
    return all;
}

} // namespace platform
