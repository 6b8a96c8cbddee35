#pragma once
// A small synchronous SOAP 1.2 client for the four ONVIF requests the camera
// search needs (clock, first media profile, its stream address, device
// information): each one HTTP POST awaited in a nested event loop for at most
// requestTimeoutMs. Authenticated requests carry a WS-Security password digest
// (never the password), Created following the camera's clock. Thread contract:
// one thread (the GUI's); its event loop runs while a request waits, so the
// caller guards against re-entry and may call abort() meanwhile. No locks.

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

class QEventLoop;

class onvif : public QObject
{
    Q_OBJECT
public:
    explicit onvif(QObject *parent = nullptr);

    bool getSystemDateAndTime(const QString &url);
    bool getProfiles(const QString &url, const QString &user, const QString &password);
    QString getStreamUri(const QString &url, const QString &user, const QString &password);
    bool getDeviceInformation(const QString &url, const QString &user, const QString &password,
                              QString &manufacturer, QString &model, QString &firmwareVersion,
                              QString &serialNumber, QString &hardwareId);

    qint64 timeOffset = 0;      // camera UTC minus PC time, milliseconds
    QByteArray nonce;           // the 22 random bytes of the latest token
    QString profileToken;       // token of the camera's first media profile
    QDateTime created;          // Created time of the latest token (UTC)

    int requestTimeoutMs = 5000;

    // Ends the request that waits now, and makes every later one fail at
    // once without being sent (the caller no longer wants the answers).
    void abort();
    bool isAborted() const { return aborted; }

    // Envelope builders and reply parsers, without network (also for tests).
    static QString systemDateAndTimeEnvelope();
    // The three authenticated envelopes; the texts are XML-escaped.
    static QString profilesEnvelope(const QString &user, const QString &digest,
                                    const QString &nonceB64, const QString &createdText);
    static QString streamUriEnvelope(const QString &user, const QString &digest,
                                     const QString &nonceB64, const QString &createdText,
                                     const QString &token);
    static QString deviceInformationEnvelope(const QString &user, const QString &digest,
                                             const QString &nonceB64, const QString &createdText);
    // Base64(SHA-1(nonce + created + password)), the WS-Security PasswordDigest.
    static QString digestOf(const QByteArray &nonceBytes, const QString &createdText,
                            const QString &password);
    // The camera's UTC time from a GetSystemDateAndTime reply (invalid when
    // the date or time is missing or malformed).
    static QDateTime parseSystemDateAndTime(const QByteArray &reply);
    static bool parseFirstProfileToken(const QByteArray &reply, QString *token);
    static QString parseStreamUri(const QByteArray &reply);
    static void parseDeviceInformation(const QByteArray &reply, QString &manufacturer,
                                       QString &model, QString &firmwareVersion,
                                       QString &serialNumber, QString &hardwareId);

    static const char *const deviceNs;
    static const char *const mediaNs;

    // Token pieces (public for tests).
    void createNonce();
    QString createdTime();
    QString passwordDigest(const QString &password);
    static QString nonceBase64(const QByteArray &bytes);
    // "yyyy-MM-ddThh:mm:ssZ" of a UTC time.
    static QString createdTextOf(const QDateTime &utc);

private:
    QEventLoop *waiting = nullptr;
    bool aborted = false;

    // Posts the envelope; true with the reply body, false after an error or
    // when nothing came back within the deadline.
    bool post(const QString &url, const QString &contentType, const QString &envelope,
              const char *diagnosticPrefix, QByteArray *body);
};
