/*
 * Asks an ONVIF camera for its clock, first media profile, stream address and device data by SOAP
 * over HTTP. Each request is an envelope text given to post(), which waits in a local event loop
 * for the reply, a timeout or abort(), and a parser then reads the body. getSystemDateAndTime()
 * belongs first, as its timeOffset enters the time stamps of the authenticated requests, and
 * getProfiles() before getStreamUri(), which sends the stored profileToken. The members nonce and
 * created belong to one request at a time and are renewed by passwordDigest().
 */
#include "onvif.h"
#include "cameraslog.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDomDocument>
#include <QEventLoop>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <memory>

// Both serve twice: as the namespace of the request element and, with the request name added after
// a slash, as the action in the content type.
const char *const onvif::deviceNs = "http://www.onvif.org/ver10/device/wsdl";
const char *const onvif::mediaNs = "http://www.onvif.org/ver10/media/wsdl";

namespace {
const char soapNs[] = "http://www.w3.org/2003/05/soap-envelope";
const char secextNs[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const char utilityNs[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const char digestType[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
const char base64Type[] =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary";
const char schemaNs[] = "http://www.onvif.org/ver10/schema";

QString envelopeStart()
{
    return QStringLiteral("<s:Envelope xmlns:s=\"%1\">").arg(QLatin1String(soapNs));
}

QString bodyStart()
{
    return QStringLiteral("<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                          "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
}

// User-typed and camera-supplied texts are escaped, so that they cannot
// change the structure of the envelope.
QString header(const QString &user, const QString &digest, const QString &nonceB64,
               const QString &createdText)
{
    // All eight values go in with one arg() call, so a "%3" typed in a user name is not taken for
    // a placeholder. Digest and nonce are Base64 and need no escaping.
    return QStringLiteral("<s:Header><Security s:mustUnderstand=\"1\" xmlns=\"%1\">"
                          "<UsernameToken><Username>%2</Username>"
                          "<Password Type=\"%3\">%4</Password>"
                          "<Nonce EncodingType=\"%5\">%6</Nonce>"
                          "<Created xmlns=\"%7\">%8</Created>"
                          "</UsernameToken></Security></s:Header>")
        .arg(QLatin1String(secextNs), user.toHtmlEscaped(), QLatin1String(digestType), digest,
             QLatin1String(base64Type), nonceB64, QLatin1String(utilityNs), createdText);
}

QString errorName(QNetworkReply::NetworkError e)
{
    const QMetaEnum me = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *k = me.valueToKey(e);
    return k ? QString::fromLatin1(k) : QString::number(int(e));
}
} // namespace

onvif::onvif(QObject *parent) : QObject(parent) {}

// Carries no Security header, unlike the other three envelopes: the time stamp in that header uses
// the offset which the answer to this request supplies.
QString onvif::systemDateAndTimeEnvelope()
{
    return envelopeStart() + bodyStart()
        + QStringLiteral("<GetSystemDateAndTime xmlns=\"%1\"/>").arg(QLatin1String(deviceNs))
        + QStringLiteral("</s:Body></s:Envelope>");
}

QString onvif::profilesEnvelope(const QString &user, const QString &digest,
                                const QString &nonceB64, const QString &createdText)
{
    return envelopeStart() + header(user, digest, nonceB64, createdText) + bodyStart()
        + QStringLiteral("<GetProfiles xmlns=\"%1\"/>").arg(QLatin1String(mediaNs))
        + QStringLiteral("</s:Body></s:Envelope>");
}

QString onvif::deviceInformationEnvelope(const QString &user, const QString &digest,
                                         const QString &nonceB64, const QString &createdText)
{
    return envelopeStart() + header(user, digest, nonceB64, createdText) + bodyStart()
        + QStringLiteral("<GetDeviceInformation xmlns=\"%1\"/>").arg(QLatin1String(deviceNs))
        + QStringLiteral("</s:Body></s:Envelope>");
}

QString onvif::streamUriEnvelope(const QString &user, const QString &digest,
                                 const QString &nonceB64, const QString &createdText,
                                 const QString &token)
{
    // arg() applies to the middle literal alone, so user text in the header before it is not
    // searched for placeholders. "%2" is filled in twice.
    return envelopeStart() + header(user, digest, nonceB64, createdText) + bodyStart()
        + QStringLiteral("<GetStreamUri xmlns=\"%1\"><StreamSetup>"
                         "<Stream xmlns=\"%2\">RTP-Unicast</Stream>"
                         "<Transport xmlns=\"%2\"><Protocol>RTSP</Protocol></Transport>"
                         "</StreamSetup><ProfileToken>%3</ProfileToken></GetStreamUri>")
              .arg(QLatin1String(mediaNs), QLatin1String(schemaNs), token.toHtmlEscaped())
        + QStringLiteral("</s:Body></s:Envelope>");
}

// Gives Base64(SHA-1(nonce + created + password)), the order set by the WS-Security username
// token. The nonce goes in as raw bytes although the envelope carries it in Base64. createdText
// must be the very text sent in the Created element, or the camera arrives at another digest.
QString onvif::digestOf(const QByteArray &nonceBytes, const QString &createdText,
                        const QString &password)
{
    // WS-Security digests are defined over UTF-8 text.
    QCryptographicHash sha(QCryptographicHash::Sha1);
    sha.addData(nonceBytes);
    sha.addData(createdText.toUtf8());
    sha.addData(password.toUtf8());
    return QString::fromLatin1(sha.result().toBase64());
}

void onvif::createNonce()
{
    // A nonce must not be predictable: take it from the system's generator.
    nonce.clear();
    for (int i = 0; i < 22; ++i)
        nonce.append(char(QRandomGenerator::system()->generate() & 0xff));
}

// Gives the present time by the camera's clock and keeps it in created. With the PC at
// 12:00:05.750 UTC and a timeOffset of 60000, the text ends in "T12:01:05Z". Milliseconds are
// dropped, so created holds just what the text says.
QString onvif::createdTime()
{
    created = QDateTime::currentDateTime().addMSecs(timeOffset).toUTC();
    const QTime t = created.time();
    created.setTime(QTime(t.hour(), t.minute(), t.second()));
    return createdTextOf(created);
}

// Has to run before the envelope is built: it renews nonce and created, and the callers then
// format these same members, so that digest and header agree.
QString onvif::passwordDigest(const QString &password)
{
    createNonce();
    const QString c = createdTime();
    return digestOf(nonce, c, password);
}

QString onvif::nonceBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Can run while post() waits, because the local loop there keeps handling events. The flag is set
// before the loop quits, so post() finds it on waking. With no loop waiting, it makes the next
// post() return at once.
void onvif::abort()
{
    aborted = true;
    if (waiting)
        waiting->quit();
}

// Blocks its caller but not the thread's other events, and is true only with a complete, non-empty
// body. The object must not be deleted during the wait, since waiting and aborted are used after
// it.
bool onvif::post(const QString &url, const QString &contentType, const QString &envelope,
                 const char *diagnosticPrefix, QByteArray *body)
{
    if (aborted)
        return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // The reply is a child of the manager and goes with it on every return path, so it needs no
    // delete but must be read before the function ends.
    auto manager = std::make_unique<QNetworkAccessManager>();
    connect(manager.get(), &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);

    QNetworkRequest request(QUrl(url, QUrl::TolerantMode));
    request.setRawHeader("Content-Type", contentType.toUtf8());
    timer.start(requestTimeoutMs);
    QNetworkReply *reply = manager->post(request, envelope.toUtf8());
    // A quit() that comes before exec() has no effect, so waiting for a reply already finished
    // would last until the timeout.
    if (!reply->isFinished()) {
        waiting = &loop;
        loop.exec();
        waiting = nullptr;
    }
    timer.stop();
    // Called off while waiting: the reply goes with its manager.
    if (aborted)
        return false;

    // A request still running at the timeout reports no error yet and passes this test. The
    // isFinished() check further down turns it into a failure.
    if (reply->error() != QNetworkReply::NoError) {
        qCDebug(lcCameras).noquote() << diagnosticPrefix << reply->errorString()
                           << "error: " + errorName(reply->error());
        return false;
    }
    *body = reply->readAll();
    // A reply still running when the deadline passed is abandoned with the
    // manager; what it had received is not a complete answer.
    if (!reply->isFinished())
        body->clear();
    return !body->isEmpty();
}

bool onvif::getSystemDateAndTime(const QString &url)
{
    QByteArray body;
    const QString ct = QStringLiteral("application/soap+xml; charset=UTF-8; action=\"%1/GetSystemDateAndTime\"")
                           .arg(QLatin1String(deviceNs));
    if (!post(url, ct, systemDateAndTimeEnvelope(), "errorReplyGetSystemDateTime:", &body))
        return false;
    const QDateTime camera = parseSystemDateAndTime(body);
    const QDateTime pc = QDateTime::currentDateTimeUtc();
    // Positive when the camera is ahead: camera 12:00:30 against PC 12:00:00 gives 30000. An
    // unusable date gives 0, the PC's own time, and still counts as success. After a failed post()
    // the former offset stays.
    timeOffset = camera.isValid() ? pc.msecsTo(camera) : 0;
    return true;
}

bool onvif::getProfiles(const QString &url, const QString &user, const QString &password)
{
    const QString digest = passwordDigest(password);
    const QString env = profilesEnvelope(user, digest, nonceBase64(nonce), createdTextOf(created));
    const QString ct = QStringLiteral("application/soap+xml; charset=UTF-8; action=\"%1/GetProfiles\"")
                           .arg(QLatin1String(mediaNs));
    QByteArray body;
    if (!post(url, ct, env, "errorReplyGetProfiles:", &body))
        return false;
    QString token;
    // A reply without a profile leaves the former profileToken in place.
    if (!parseFirstProfileToken(body, &token))
        return false;
    profileToken = token;
    return true;
}

QString onvif::getStreamUri(const QString &url, const QString &user, const QString &password)
{
    const QString digest = passwordDigest(password);
    const QString env = streamUriEnvelope(user, digest, nonceBase64(nonce), createdTextOf(created),
                                          profileToken);
    const QString ct = QStringLiteral("application/soap+xml; charset=utf-8; action=\"%1/GetStreamUri\"")
                           .arg(QLatin1String(mediaNs));
    QByteArray body;
    if (!post(url, ct, env, "errorReplyGetStreamUri:", &body))
        return QString();
    return parseStreamUri(body);
}

bool onvif::getDeviceInformation(const QString &url, const QString &user, const QString &password,
                                 QString &manufacturer, QString &model, QString &firmwareVersion,
                                 QString &serialNumber, QString &hardwareId)
{
    // Cleared before the request, so that a failure cannot leave older data in the caller's
    // variables.
    manufacturer.clear();
    model.clear();
    firmwareVersion.clear();
    serialNumber.clear();
    hardwareId.clear();
    const QString digest = passwordDigest(password);
    const QString env = deviceInformationEnvelope(user, digest, nonceBase64(nonce),
                                                  createdTextOf(created));
    const QString ct = QStringLiteral("application/soap+xml; charset=utf-8; action=\"%1/GetDeviceInformation\"")
                           .arg(QLatin1String(deviceNs));
    QByteArray body;
    if (!post(url, ct, env, "errorReplyGetDeviceInformation:", &body))
        return false;
    parseDeviceInformation(body, manufacturer, model, firmwareVersion, serialNumber, hardwareId);
    return true;
}

// The "Z" is added as plain text and not derived from the time spec, so the caller must pass UTC.
QString onvif::createdTextOf(const QDateTime &utc)
{
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

QDateTime onvif::parseSystemDateAndTime(const QByteArray &reply)
{
    QDomDocument doc;
    // Namespace processing is off, so tag names keep their prefix and the look-ups below match
    // "tt:Year" literally.
    doc.setContent(reply, false); // a parse failure leaves the document empty
    auto number = [&doc](const char *tag) {
        const QDomNodeList list = doc.elementsByTagName(QLatin1String(tag));
        if (list.isEmpty())
            return 0;
        bool ok = false;
        const int v = list.at(0).toElement().text().trimmed().toInt(&ok, 10);
        return ok ? v : 0;
    };
    const QDate date(number("tt:Year"), number("tt:Month"), number("tt:Day"));
    const QTime time(number("tt:Hour"), number("tt:Minute"), number("tt:Second"), 0);
    // Missing or unreadable numbers come in as 0. That makes a date invalid, while a missing hour
    // counts as 0 o'clock.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

bool onvif::parseFirstProfileToken(const QByteArray &reply, QString *token)
{
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() is the part after the prefix, so "trt:Profiles" matches too. The first profile
        // wins and the rest of the reply is not read.
        if (xml.name() == QLatin1String("Profiles")) {
            *token = xml.attributes().value(QLatin1String("token")).toString();
            return true;
        }
    }
    return false;
}

QString onvif::parseStreamUri(const QByteArray &reply)
{
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("Uri")) {
            // Escaped characters are resolved here, so the address comes out ready for use. A
            // child element inside Uri is an error for this call and leads to an empty text.
            const QString text = xml.readElementText();
            return xml.hasError() ? QString() : text;
        }
    }
    return QString();
}

// Assigns a value only when its element was read whole, so a reply that breaks off keeps the
// values found before. If an element occurs twice, the later one wins.
void onvif::parseDeviceInformation(const QByteArray &reply, QString &manufacturer, QString &model,
                                   QString &firmwareVersion, QString &serialNumber,
                                   QString &hardwareId)
{
    QXmlStreamReader xml(reply);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef n = xml.name();
        QString *out = nullptr;
        if (n == QLatin1String("Manufacturer"))
            out = &manufacturer;
        else if (n == QLatin1String("Model"))
            out = &model;
        else if (n == QLatin1String("FirmwareVersion"))
            out = &firmwareVersion;
        else if (n == QLatin1String("SerialNumber"))
            out = &serialNumber;
        else if (n == QLatin1String("HardwareId"))
            out = &hardwareId;
        if (out) {
            const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
            if (!xml.hasError())
                *out = text;
        }
    }
}
