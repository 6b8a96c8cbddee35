// The stored settings, each named once (platform/settingskeys.h): on an empty
// store every entry reads as its default and of its type; no two entries of
// a store share a key; a value written under an entry is read back by it;
// and the keys and defaults are those users' settings files and the
// program's first start rely on, so a key or default changed in the table
// shows here by name.
// test-options: ASAN
#include "settingskeys.h"

#include <QRect>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

const platform::Setting *byKey(platform::SettingsStore store, const QString &key)
{
    for (const platform::Setting *s : platform::allSettings())
        if (s->store == store && s->key == key)
            return s;
    return nullptr;
}

QString label(const platform::Setting &s)
{
    return QStringLiteral("%1 (store %2)").arg(s.key, QString::number(int(s.store)));
}

// The keys users' files hold and the defaults of a first start.
struct Expected
{
    platform::SettingsStore store;
    QString key;
    QVariant defaultValue;
    QVariant imperialDefault;
};

const QVector<Expected> &expected()
{
    using platform::SettingsStore;
    const auto app = SettingsStore::Application;
    const auto folders = SettingsStore::RecordingFolder;
    static const QVector<Expected> rows{
        {app, "CheckUpdate", 1u, {}},
        {app, "DisablePlotWhileRecording", 1u, {}},
        {app, "AutoConnectCamera", 1u, {}},
        {app, "VelocityUnit", 1u, 3u},
        {app, "DistanceUnit", 0u, 2u},
        {app, "IP1_%1", 192, {}},
        {app, "IP2_%1", 168, {}},
        {app, "IP3_%1", 178, {}},
        {app, "IP4_%1", 253, {}},
        {app, "IP1", 192, {}},
        {app, "IP2", 168, {}},
        {app, "IP3", 178, {}},
        {app, "IP4", 253, {}},
        {app, "SavePath", QString(), {}},
        {app, "LoadPath", QString(), {}},
        {app, "BGImagePath", QString(), {}},
        {app, "%1 is maxi", false, {}},
        {app, "%1 is mini", false, {}},
        {app, "%1 geometry", QRect(20, 20, 200, 200), {}},
        {folders, "recording_data_dir", QString(), {}},
        {folders, "recording params dir", QString(), {}},
        {folders, "playback params dir", QString(), {}},
        {folders, "playback data dir", QString(), {}},
        {SettingsStore::PlaybackFiles, "playbackfiles", QStringList(), {}},
        {SettingsStore::Cameras, "NrOfCams", 0, {}},
        {SettingsStore::Cameras, "Cam%1", QString(), {}},
    };
    return rows;
}

} // namespace

class tst_settingskeys : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath(QStringLiteral("config")));
        QVERIFY(!platform::allSettings().isEmpty());
    }

    // Each entry on an empty store: its default, of the type it declares;
    // under the imperial look the units' own defaults.
    void emptyStoreGivesDefaults()
    {
        for (const platform::Setting *s : platform::allSettings()) {
            QVERIFY2(s->defaultValue.isValid(), qPrintable(label(*s)));
            QVERIFY2(int(s->defaultValue.userType()) == int(s->type),
                     qPrintable(label(*s) + QStringLiteral(": default of type ") + s->defaultValue.typeName()));
            QVERIFY2(!s->imperialDefault.isValid() || int(s->imperialDefault.userType()) == int(s->type),
                     qPrintable(label(*s)));
            const QVariant read = platform::readSetting(*s, QStringLiteral("7"));
            QVERIFY2(read == s->defaultValue, qPrintable(label(*s)));
            QVERIFY2(platform::readSetting(*s, QStringLiteral("7"), true) == s->defaultFor(true),
                     qPrintable(label(*s)));
        }
    }

    // Two entries of one store under one key would read each other's values.
    void keysUnique()
    {
        QSet<QString> seen;
        for (const platform::Setting *s : platform::allSettings()) {
            const QString id = QString::number(int(s->store)) + QLatin1Char('/') + s->key;
            QVERIFY2(!seen.contains(id), qPrintable(QStringLiteral("key twice: ") + label(*s)));
            seen.insert(id);
            // A family's key is filled in; a single key stays as it is.
            QCOMPARE(s->keyFor(QStringLiteral("x")).contains(QLatin1String("%1")), false);
            QCOMPARE(s->keyFor(QStringLiteral("x")) == s->key, !s->key.contains(QLatin1String("%1")));
        }
    }

    // A value written under an entry is what the entry reads, in its store.
    void writtenValueReadBack()
    {
        using namespace platform::setting;
        platform::writeSetting(CheckUpdate, 0u);
        platform::writeSettings(SensorAddress3.store, {{SensorAddress3.keyFor(2), 10}});
        platform::writeSetting(RecentPlaybackFiles, QStringList{QStringLiteral("/a.bin")});
        QCOMPARE(platform::readSetting(CheckUpdate).toUInt(), 0u);
        QCOMPARE(platform::readSetting(SensorAddress3, 2).toInt(), 10);
        QCOMPARE(platform::readSetting(SensorAddress3, 1).toInt(), 178);
        QCOMPARE(platform::readSetting(RecentPlaybackFiles).toStringList(), QStringList{QStringLiteral("/a.bin")});
        QVERIFY(platform::flushSettings(10000));
        QSettings app = platform::openSettings(platform::SettingsStore::Application);
        QCOMPARE(app.value(QStringLiteral("CheckUpdate")).toUInt(), 0u);
        QCOMPARE(app.value(QStringLiteral("IP3_2")).toInt(), 10);
        QSettings recent = platform::openSettings(platform::SettingsStore::PlaybackFiles);
        QCOMPARE(recent.value(QStringLiteral("playbackfiles")).toStringList(), QStringList{QStringLiteral("/a.bin")});
    }

    // A family (a sensor's address octet, a camera, a window's place) is
    // written and read per number, each under its own filled key, from
    // memory while the write is under way and from the disk after it.
    // Asked for without its number, an entry is refused by name: a write
    // stores nothing (not even the single keys written with it), a read
    // gives the default.
    void familyKeysFilledPerNumber()
    {
        using namespace platform;
        auto valueFor = [](const Setting &s, int n) -> QVariant {
            switch (s.type) {
            case QMetaType::Int: return 100 + n;
            case QMetaType::Bool: return n == 0;
            case QMetaType::QRect: return QRect(n, n, 10 + n, 20 + n);
            default: return QStringLiteral("value %1").arg(n);
            }
        };
        auto readAs = [](const Setting &s, int n) {
            QVariant v = readSetting(s, n);
            v.convert(int(s.type));
            return v;
        };
        QVector<const Setting *> families;
        for (const Setting *s : allSettings())
            if (s->isFamily())
                families << s;
        QCOMPARE(families.size(), 8);
        for (const Setting *s : families) {
            QVERIFY2(writeSetting(*s, 0, valueFor(*s, 0)), qPrintable(label(*s)));
            QVERIFY2(writeSetting(*s, QStringLiteral("1"), valueFor(*s, 1)), qPrintable(label(*s)));
        }
        for (int pass = 0; pass < 2; ++pass) {
            for (const Setting *s : families)
                for (int n = 0; n < 2; ++n)
                    QVERIFY2(readAs(*s, n) == valueFor(*s, n),
                             qPrintable(QStringLiteral("%1, number %2, %3").arg(label(*s)).arg(n).arg(pass)));
            QVERIFY(flushSettings(10000));
        }

        const QString checkBefore = readSetting(setting::CheckUpdate).toString();
        for (const Setting *s : families) {
            const QRegularExpression named(
                QStringLiteral("^The setting \"%1\" was asked for without").arg(QRegularExpression::escape(s->key)));
            QTest::ignoreMessage(QtWarningMsg, named);
            QVERIFY(!writeSettingValues({{&setting::CheckUpdate, 5u}, {s, valueFor(*s, 7)}}));
            QTest::ignoreMessage(QtWarningMsg, named);
            QCOMPARE(readSetting(*s), s->defaultValue);
        }
        QCOMPARE(readSetting(setting::CheckUpdate).toString(), checkBefore);
        QVERIFY(flushSettings(10000));
        for (SettingsStore store : {SettingsStore::Application, SettingsStore::Cameras}) {
            const QSettings stored = openSettings(store);
            for (const QString &key : stored.allKeys())
                QVERIFY2(!key.contains(QLatin1Char('%')) && !key.endsWith(QLatin1Char('_')), qPrintable(key));
        }
    }

    void storedKeysAndDefaults_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < expected().size(); ++i)
            QTest::newRow(qPrintable(expected().at(i).key)) << i;
    }
    void storedKeysAndDefaults()
    {
        QFETCH(int, row);
        const Expected &e = expected().at(row);
        const platform::Setting *s = byKey(e.store, e.key);
        QVERIFY2(s, "no entry of this key in its store");
        QCOMPARE(s->defaultValue, e.defaultValue);
        QCOMPARE(s->imperialDefault, e.imperialDefault);
    }

    // Every entry is one of the rows above: a key added to the table is
    // added there too, with its default.
    void everyEntryListed()
    {
        for (const platform::Setting *s : platform::allSettings()) {
            const bool listed = std::any_of(expected().begin(), expected().end(),
                                            [s](const Expected &e) { return e.store == s->store && e.key == s->key; });
            QVERIFY2(listed, qPrintable(QStringLiteral("not in the expected rows: ") + label(*s)));
        }
        QCOMPARE(platform::allSettings().size(), expected().size());
    }
};

QTEST_GUILESS_MAIN(tst_settingskeys)
#include "tst_settingskeys.moc"
