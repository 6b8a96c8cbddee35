#include "networkcameraentry.h"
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

QString keyFilePath()
{
    QSettings s{QString::fromLatin1(organisation), QString::fromLatin1(application)};
    const QFileInfo fi(s.fileName());
    return fi.dir().filePath(fi.completeBaseName() + QStringLiteral(".key"));
}

// The per-user key, created on first use with owner-only permissions.
QByteArray key()
{
    const QString path = keyFilePath();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        const QByteArray k = f.read(keySize + 1);
        if (k.size() == keySize)
            return k;
        qCDebug(lcCameras) << "camera key file has a wrong size; passwords cannot be read";
        return QByteArray();
    }
    QDir().mkpath(QFileInfo(path).dir().path());
    QByteArray k(keySize, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(k.data()), keySize / 4);
    // Private from its first byte: no moment in which another user could
    // open it.
    if (!platform::writeNewPrivateFile(path, k)) {
        qCDebug(lcCameras) << "camera key file cannot be created";
        return QByteArray();
    }
    return k;
}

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

QString protect(const QString &password)
{
    if (password.isEmpty())
        return QString();
    const QByteArray k = key();
    if (k.size() != keySize)
        return QString();
    QByteArray iv(ivSize, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(iv.data()), ivSize / 4);
    const QByteArray ct = ctr(k.left(16), iv, password.toUtf8());
    if (ct.isEmpty())
        return QString();
    const QByteArray blob = iv + ct;
    return prefix + QString::fromLatin1((blob + tagOf(k.mid(16), blob)).toBase64());
}

QString unprotect(const QString &stored, bool *ok)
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
    if (raw.size() < ivSize + 1 + tagSize)
        return fail();
    const QByteArray k = key();
    if (k.size() != keySize)
        return fail();
    const QByteArray blob = raw.left(raw.size() - tagSize);
    if (tagOf(k.mid(16), blob) != raw.right(tagSize))
        return fail();
    return QString::fromUtf8(ctr(k.left(16), blob.left(ivSize), blob.mid(ivSize)));
}

QString encodeEntry(const NetworkCameraEntry &e)
{
    const QStringList f{e.Name, e.Address, e.Username, protect(e.Password), e.Manufacturer,
                        e.Model, e.FirmwareVersion, e.SerialNumber, e.HardwareId,
                        e.Flag ? QStringLiteral("1") : QStringLiteral("0")};
    return f.join(QLatin1Char(';'));
}

bool decodeEntry(const QString &text, NetworkCameraEntry *e, bool *plainPassword)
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
    e->Password = unprotect(p[3], &ok);
    if (!ok)
        qCDebug(lcCameras).noquote() << "stored password of camera" << p[0] << "cannot be read";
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

QList<NetworkCameraEntry> load(bool *hadPlainPassword)
{
    QSettings s{QString::fromLatin1(organisation), QString::fromLatin1(application)};
    const int count = s.value(QStringLiteral("NrOfCams"), 0).toInt();
    QList<NetworkCameraEntry> list;
    bool plain = false;
    for (int i = 0; i < count; ++i) {
        const QString text = s.value(QStringLiteral("Cam%1").arg(i)).toString();
        NetworkCameraEntry e;
        bool p = false;
        if (decodeEntry(text, &e, &p)) {
            list.append(e);
            plain = plain || p;
        }
    }
    if (hadPlainPassword)
        *hadPlainPassword = plain;
    return list;
}

void save(const QList<NetworkCameraEntry> &list)
{
    QSettings s{QString::fromLatin1(organisation), QString::fromLatin1(application)};
    // The store holds no password in the clear, but the user's other camera
    // data need not be readable by others either: the file is private before
    // the store writes its first byte, and a rewrite keeps its mode.
    if (!platform::ensurePrivateFile(s.fileName()))
        qCDebug(lcCameras) << "camera list file cannot be made private";
    s.setValue(QStringLiteral("NrOfCams"), list.size());
    for (int i = 0; i < list.size(); ++i)
        s.setValue(QStringLiteral("Cam%1").arg(i), encodeEntry(list.at(i)));
    s.sync();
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
    if (slash >= 0 && slash < at)
        return url;
    const QString userInfo = url.mid(scheme + 3, at - scheme - 3);
    const int colon = userInfo.indexOf(QLatin1Char(':'));
    const QString user = colon < 0 ? userInfo : userInfo.left(colon);
    return url.left(scheme + 3) + user + QStringLiteral(":***") + url.mid(at);
}

} // namespace CameraListStore
