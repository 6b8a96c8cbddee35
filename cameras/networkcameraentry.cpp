/*
 * Turns camera entries into stored text and back, encrypting the password field under a per-user
 * key file. save() runs each entry through encodeEntry() and protect(), while load() goes back
 * through decodeEntry() and unprotect(). Both ways take the key from key(), which reads the file
 * again at each call, so the key file and the settings store are the only state shared between
 * calls. connectUrl() and redactedUrl() use neither and only build URL texts.
 */
#include "networkcameraentry.h"
#include "settingskeys.h"
#include "usersettings.h"
#include "cameraslog.h"

#include <QByteArray>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSettings>
#include <QUrl>

#include "platform.h"

extern "C" {
#include <libavutil/aes_ctr.h>
}

// All ten fields take part, so entries differing only in password or flag are unequal. A new field
// has to be added here and, in the same position, in encodeEntry() and decodeEntry().
bool NetworkCameraEntry::operator==(const NetworkCameraEntry &o) const
{
    return Name == o.Name && Address == o.Address && Username == o.Username
        && Password == o.Password && Manufacturer == o.Manufacturer && Model == o.Model
        && FirmwareVersion == o.FirmwareVersion && SerialNumber == o.SerialNumber
        && HardwareId == o.HardwareId && Flag == o.Flag;
}

namespace CameraListStore {
namespace {

const QLatin1String prefix("enc1:");
constexpr int keySize = 32;   // 16 bytes AES key, 16 bytes MAC key
constexpr int ivSize = AES_CTR_IV_SIZE;
constexpr int tagSize = 16;

// The key of the camera entry `i` (`platform::SettingsStore::Cameras`).
QString entryKey(int i) { return platform::setting::CameraEntry.keyFor(i); }

// The number of stored entries, as the list was last saved.
int storedCount(const QSettings &s)
{
    const platform::Setting &count = platform::setting::CameraCount;
    return s.value(count.key, count.defaultValue).toInt();
}

// The key file lies beside the settings file and takes its name up to the last dot: "cams.ini"
// goes with "cams.key". Renaming the store therefore also changes where the key is looked for.
QString keyFilePath()
{
    QSettings s = platform::openSettings(platform::SettingsStore::Cameras);
    const QFileInfo fi(s.fileName());
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".key"));
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString keyFileError(const QString &path, const QString &what)
{
    // Both values go into one arg() call, which does not search inserted text again, so a "%2"
    // inside the path stays as it is.
    return QStringLiteral("The camera key file %1 %2. Camera passwords can neither be stored nor read. "
                          "Remove the file to make a new key; passwords stored with the old one then "
                          "have to be entered again.")
        .arg(QDir::toNativeSeparators(path), what);
}

// The per-user key. Made on first use, private and whole from the start
// (platform::writeNewPrivateFile). A key file that is there but cannot be
// read, or holds no key (empty or of another size), is an error and is never
// replaced here: passwords stored with it would silently become unreadable.
QByteArray key(QString *error = nullptr, bool mayCreate = true)
{
    const QString path = keyFilePath();
    const QFileInfo info(path);
    // exists() follows a link and is false when the target is missing. isSymLink() catches that
    // case, so the open below fails with an error instead of a new key being made.
    if (info.exists() || info.isSymLink()) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            setError(error, keyFileError(path, QStringLiteral("cannot be read (%1)").arg(f.errorString())));
            return QByteArray();
        }
        // One byte more than a key is requested so that a longer file shows: 40 bytes on disk give
        // 33 here, not 32, and are refused.
        const QByteArray k = f.read(keySize + 1);
        if (k.size() == keySize)
            return k;
        setError(error, k.isEmpty() ? keyFileError(path, QStringLiteral("is empty"))
                                    : keyFileError(path, QStringLiteral("holds no key (%1 bytes)").arg(f.size())));
        return QByteArray();
    }
    QDir().mkpath(info.dir().path());
    QByteArray k(keySize, '\0');
    // fillRange() counts 32-bit words, here 32 / 4 = 8. keySize must stay a multiple of 4, or the
    // last bytes would remain zero.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(k.data()), keySize / 4);
    // If the write fails but a file has appeared meanwhile, one further call reads it. mayCreate
    // is false in that call, which limits the recursion to one level.
    if (platform::writeNewPrivateFile(path, k))
        return k;
    // Another instance may have made it meanwhile: that one is the key.
    if (mayCreate && (QFileInfo::exists(path) || QFileInfo(path).isSymLink()))
        return key(error, false);
    setError(error, keyFileError(path, QStringLiteral("cannot be created")));
    return QByteArray();
}

// Encrypts and decrypts alike, since counter mode XORs the input with a key stream made from key
// and iv. An empty result for non-empty input means the context could not be set up. No iv may
// serve twice under one key, so protect() draws a new one each time.
QByteArray ctr(const QByteArray &aesKey, const QByteArray &iv, const QByteArray &in)
{
    AVAESCTR *a = av_aes_ctr_alloc();
    if (!a)
        return QByteArray();
    QByteArray out(in.size(), '\0');
    if (av_aes_ctr_init(a, reinterpret_cast<const uint8_t *>(aesKey.constData())) == 0) {
        av_aes_ctr_set_iv(a, reinterpret_cast<const uint8_t *>(iv.constData()));
        av_aes_ctr_crypt(a, reinterpret_cast<uint8_t *>(out.data()),
                         reinterpret_cast<const uint8_t *>(in.constData()), in.size());
    } else {
        out.clear();
    }
    av_aes_ctr_free(a);
    return out;
}

QByteArray tagOf(const QByteArray &macKey, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, macKey, QCryptographicHash::Sha256).left(tagSize);
}

} // namespace

QString protect(const QString &password, QString *error)
{
    if (password.isEmpty())
        return QString();
    const QByteArray k = key(error);
    if (k.size() != keySize)
        return QString();
    QByteArray iv(ivSize, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(iv.data()), ivSize / 4);
    const QByteArray ct = ctr(k.left(16), iv, password.toUtf8());
    if (ct.isEmpty())
        return QString();
    const QByteArray blob = iv + ct;
    // The tag covers iv and ciphertext together. A 5-byte password gives 8 + 5 + 16 = 29 bytes,
    // which is 40 Base64 characters, or 45 with the prefix. Base64 has no ";", so this field
    // cannot split the joined entry.
    return prefix + QString::fromLatin1((blob + tagOf(k.mid(16), blob)).toBase64());
}

QString unprotect(const QString &stored, bool *ok, QString *error)
{
    if (ok)
        *ok = true;
    if (!stored.startsWith(prefix))
        return stored;
    auto fail = [ok]() {
        if (ok)
            *ok = false;
        return QString();
    };
    const QByteArray raw = QByteArray::fromBase64(stored.mid(prefix.size()).toLatin1());
    // The shortest valid text holds one byte of ciphertext: 8 + 1 + 16 = 25 bytes. Below that the
    // cuts would overlap.
    if (raw.size() < ivSize + 1 + tagSize)
        return fail();
    // If the key file is gone, key() makes a new one. The tag check then fails with *error
    // untouched, so load() names the camera instead of reporting a key problem.
    const QByteArray k = key(error);
    if (k.size() != keySize)
        return fail();
    const QByteArray blob = raw.left(raw.size() - tagSize);
    // Checked before decrypting, because counter mode accepts a wrong key too and would just
    // return a garbled password.
    if (tagOf(k.mid(16), blob) != raw.right(tagSize))
        return fail();
    return QString::fromUtf8(ctr(k.left(16), blob.left(ivSize), blob.mid(ivSize)));
}

QString encodeEntry(const NetworkCameraEntry &e, QString *error)
{
    const QString password = protect(e.Password, error);
    if (password.isEmpty() && !e.Password.isEmpty())
        return QString();
    const QStringList f{e.Name, e.Address, e.Username, password, e.Manufacturer,
                        e.Model, e.FirmwareVersion, e.SerialNumber, e.HardwareId,
                        e.Flag ? QStringLiteral("1") : QStringLiteral("0")};
    // Ten fields give nine separators, so the text is never empty on success and save() can take
    // an empty one as failure.
    return f.join(QLatin1Char(';'));
}

bool decodeEntry(const QString &text, NetworkCameraEntry *e, bool *plainPassword, bool *passwordRead,
                 QString *keyError)
{
    if (text.isEmpty())
        return false;
    const QStringList p = text.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (p.size() != 10)
        return false;
    e->Name = p[0];
    e->Address = p[1];
    e->Username = p[2];
    bool ok = true;
    // An unreadable password does not reject the entry: the other fields still load, and the
    // caller learns of it through passwordRead.
    e->Password = unprotect(p[3], &ok, keyError);
    if (!ok)
        qCDebug(lcCameras).noquote() << "stored password of camera" << p[0] << "cannot be read";
    if (passwordRead)
        *passwordRead = ok;
    if (plainPassword)
        *plainPassword = !p[3].isEmpty() && !p[3].startsWith(prefix);
    e->Manufacturer = p[4];
    e->Model = p[5];
    e->FirmwareVersion = p[6];
    e->SerialNumber = p[7];
    e->HardwareId = p[8];
    bool num = false;
    const int flag = p[9].toInt(&num, 10);
    e->Flag = num && flag != 0;
    return true;
}

QList<NetworkCameraEntry> load(bool *hadPlainPassword, QString *error)
{
    QSettings s = platform::openSettings(platform::SettingsStore::Cameras);
    const int count = storedCount(s);
    QList<NetworkCameraEntry> list;
    bool plain = false;
    QString keyError;
    QStringList unread;
    for (int i = 0; i < count; ++i) {
        const QString text = s.value(entryKey(i)).toString();
        NetworkCameraEntry e;
        bool p = false;
        bool read = true;
        if (decodeEntry(text, &e, &p, &read, &keyError)) {
            list.append(e);
            plain = plain || p;
            if (!read)
                unread << e.Name;
        }
    }
    if (hadPlainPassword)
        *hadPlainPassword = plain;
    // A key problem goes before the list of names, since it is the cause of failed passwords and
    // typing them again would not cure it.
    if (!keyError.isEmpty())
        setError(error, keyError);
    else if (!unread.isEmpty())
        setError(error, QStringLiteral("The stored passwords of these cameras cannot be read and have to be "
                                       "entered again: %1.")
                            .arg(unread.join(QStringLiteral(", "))));
    else if (error)
        error->clear();
    return list;
}

bool save(const QList<NetworkCameraEntry> &list, QString *error)
{
    QSettings s = platform::openSettings(platform::SettingsStore::Cameras);
    // Every entry is encoded before anything is written: a password that
    // cannot be protected leaves the whole stored list as it was. While the
    // store holds protected passwords the key must be readable too, or the
    // ones that could not be read would be written back empty.
    bool keyNeeded = false;
    const int stored = storedCount(s);
    for (int i = 0; i < stored && !keyNeeded; ++i)
        keyNeeded = s.value(entryKey(i)).toString().section(QLatin1Char(';'), 3, 3).startsWith(prefix);
    QString why;
    if (keyNeeded && key(&why).size() != keySize) {
        setError(error, why);
        return false;
    }
    QStringList texts;
    for (const NetworkCameraEntry &e : list) {
        const QString text = encodeEntry(e, &why);
        if (text.isEmpty()) {
            setError(error, why);
            return false;
        }
        texts << text;
    }
    // The store holds no password in the clear, but the user's other camera
    // data need not be readable by others either: the file is private before
    // the store writes its first byte, and a rewrite keeps its mode.
    if (!platform::ensurePrivateFile(s.fileName()))
        qCDebug(lcCameras) << "camera list file cannot be made private";
    s.setValue(platform::setting::CameraCount.key, texts.size());
    for (int i = 0; i < texts.size(); ++i)
        s.setValue(entryKey(i), texts.at(i));
    // setValue() may only change the copy in memory. sync() writes it out, so the status means
    // something only after it.
    s.sync();
    if (s.status() != QSettings::NoError) {
        setError(error, QStringLiteral("The camera list could not be written to %1.")
                            .arg(QDir::toNativeSeparators(s.fileName())));
        return false;
    }
    if (error)
        error->clear();
    return true;
}

QString connectUrl(const NetworkCameraEntry &e)
{
    if (e.Username.isEmpty() && e.Password.isEmpty())
        return e.Address;
    const QStringList parts = e.Address.split(QStringLiteral("://"), Qt::KeepEmptyParts);
    if (parts.size() == 1)
        return QString();
    if (parts.size() > 2) {
        qCDebug(lcCameras) << "Strange";
        return QString();
    }
    return parts[0] + QStringLiteral("://")
        + QString::fromLatin1(QUrl::toPercentEncoding(e.Username)) + QLatin1Char(':')
        + QString::fromLatin1(QUrl::toPercentEncoding(e.Password)) + QLatin1Char('@') + parts[1];
}

QString redactedUrl(const QString &url)
{
    const int scheme = url.indexOf(QStringLiteral("://"));
    const int at = url.indexOf(QLatin1Char('@'), scheme < 0 ? 0 : scheme + 3);
    if (scheme < 0 || at < 0)
        return url;
    const int slash = url.indexOf(QLatin1Char('/'), scheme + 3);
    // A slash before the "@" has already ended the host part, so the "@" belongs to the path and
    // no credentials are present.
    if (slash >= 0 && slash < at)
        return url;
    const QString userInfo = url.mid(scheme + 3, at - scheme - 3);
    const int colon = userInfo.indexOf(QLatin1Char(':'));
    const QString user = colon < 0 ? userInfo : userInfo.left(colon);
    return url.left(scheme + 3) + user + QStringLiteral(":***") + url.mid(at);
}

} // namespace CameraListStore
