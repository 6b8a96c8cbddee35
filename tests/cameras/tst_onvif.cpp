// The ONVIF client: envelopes byte for byte, the WS-Security digest against
// an independently computed value, replies parsed from camera fixtures
// (well-formed, other prefixes, truncated, faults), and the request path
// against a small HTTP endpoint on loopback.
// test-options: ASAN

#include "onvif.h"

#include <QDomDocument>
#include <QFile>
#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// A missing file aborts the whole run through qFatal. An empty array instead could pass the rows
// that expect a failed parse.
QByteArray fixture(const QString &name)
{
    QFile f(qEnvironmentVariable("VERDANTA_TEST_DATA") + QLatin1Char('/') + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return f.readAll();
}

// The text of the first element with that local name, any namespace.
QString textOf(const QByteArray &xml, const QString &name)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !r.hasError()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == name)
            return r.readElementText();
    }
    // Differs from the empty string that an empty element gives, so a test that expects an empty
    // Username cannot pass when the element is absent.
    return QStringLiteral("<missing>");
}

bool wellFormed(const QString &xml)
{
    // atEnd() also turns true after a parse error, so the loop ends on broken input and hasError()
    // tells the two endings apart.
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}

// A minimal HTTP endpoint: answers every POST with the queued status and
// body and keeps the requests it received.
class FakeEndpoint : public QObject
{
public:
    struct Request {
        QByteArray head;
        QByteArray body;
    };
    QTcpServer server;
    QList<Request> requests;
    int status = 200;
    QByteArray reply;
    // When set, requests are still recorded but get no answer and the connection stays open, which
    // lets a test reach the client's timeout.
    bool silent = false;

    // The endpoint lives in the thread of the test and has no worker of its own. It can answer
    // only while events are processed, so a client call made from the same thread has to run an
    // event loop while it waits.
    FakeEndpoint()
    {
        // No port is given, so the system picks a free one; url() reads it back.
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this]() {
            // Takes all waiting sockets, since several connections may be pending when the signal
            // is handled.
            while (QTcpSocket *s = server.nextPendingConnection()) {
                // TCP may deliver a request in pieces, so each connection collects its bytes in a
                // buffer of its own.
                auto *buf = new QByteArray;
                // The buffer is freed on disconnect. The socket goes through deleteLater() because
                // this runs inside one of its own signals.
                connect(s, &QTcpSocket::disconnected, s, [s, buf]() { delete buf; s->deleteLater(); });
                connect(s, &QTcpSocket::readyRead, s, [this, s, buf]() {
                    *buf += s->readAll();
                    // The blank line ends the header. Until it has arrived, the handler returns
                    // and waits for the next readyRead.
                    const int end = buf->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    const QByteArray head = buf->left(end);
                    int length = 0;
                    // 15 is the length of "content-length:". Splitting at the line feed leaves a
                    // carriage return on each line, which trimmed() removes before the conversion.
                    // Without such a header the length stays 0 and the body counts as empty.
                    for (const QByteArray &line : head.split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toInt();
                    // The 4 covers the blank-line separator. With a header of 100 bytes and a body
                    // of 50, the request is complete at 154 bytes.
                    if (buf->size() < end + 4 + length)
                        return;
                    // Recorded before the silent check, so the list holds each complete request in
                    // order of arrival, answered or not.
                    requests.append({head, buf->mid(end + 4, length)});
                    buf->clear();
                    if (silent)
                        return;
                    const QByteArray text = status == 200 ? "OK" : "Error";
                    s->write("HTTP/1.1 " + QByteArray::number(status) + " " + text
                             + "\r\nContent-Type: application/soap+xml\r\nContent-Length: "
                             + QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n"
                             + reply);
                    // Closes only after the pending reply has been written, which matches the
                    // "Connection: close" header.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString url() const
    {
        return QStringLiteral("http://127.0.0.1:%1/onvif/services").arg(server.serverPort());
    }
    // The index is the arrival order, counted from 0, and must refer to a request already
    // received.
    QString element(int i, const QString &name) const
    {
        return textOf(requests.at(i).body, name);
    }
};
} // namespace

// One group of tests calls the static builders, digest and parsers of onvif directly, with
// literals or fixture files. The other sends real requests to a FakeEndpoint and checks both what
// was sent and what the onvif object keeps. Functions ending in _data supply the rows for the test
// of the same name.
class tst_onvif : public QObject
{
    Q_OBJECT
private slots:
    // Keeps requests to loopback away from a proxy configured in the environment; it has to be set
    // before the first request is made.
    void initTestCase() { qputenv("no_proxy", "127.0.0.1"); }
    void systemDateAndTimeEnvelope();
    void authenticatedEnvelopes();
    void escapesUserAndToken();
    void digestKnownAnswer_data();
    void digestKnownAnswer();
    void createdFollowsCameraClock();
    void nonceIsFreshAndUnpredictable();
    void parseDateTime_data();
    void parseDateTime();
    void parseProfiles_data();
    void parseProfiles();
    void parseStreamUri_data();
    void parseStreamUri();
    void parseDeviceInformation();
    void requestsOverHttp();
    void errorRepliesFail_data();
    void errorRepliesFail();
    void silentEndpointTimesOut();
};

void tst_onvif::systemDateAndTimeEnvelope()
{
    const QString env = onvif::systemDateAndTimeEnvelope();
    QCOMPARE(env,
             QStringLiteral("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\">"
                            "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
                            "<GetSystemDateAndTime xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/>"
                            "</s:Body></s:Envelope>"));
    QCOMPARE(env.size(), 261);
}

void tst_onvif::authenticatedEnvelopes()
{
    // The digest, nonce and time are passed in as fixed words, which makes the envelopes
    // repeatable. The three calls must share this header exactly and differ only in the body.
    const QString header =
        QStringLiteral("<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header>"
                       "<Security s:mustUnderstand=\"1\" xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">"
                       "<UsernameToken><Username>admin</Username>"
                       "<Password Type=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">DIGEST</Password>"
                       "<Nonce EncodingType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary\">NONCE</Nonce>"
                       "<Created xmlns=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">2026-01-02T03:04:05Z</Created>"
                       "</UsernameToken></Security></s:Header>"
                       "<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">");
    const QString c = QStringLiteral("2026-01-02T03:04:05Z");
    const QString u = QStringLiteral("admin");
    const QString d = QStringLiteral("DIGEST");
    const QString n = QStringLiteral("NONCE");
    QCOMPARE(onvif::profilesEnvelope(u, d, n, c),
             header + "<GetProfiles xmlns=\"http://www.onvif.org/ver10/media/wsdl\"/></s:Body></s:Envelope>");
    QCOMPARE(onvif::deviceInformationEnvelope(u, d, n, c),
             header + "<GetDeviceInformation xmlns=\"http://www.onvif.org/ver10/device/wsdl\"/></s:Body></s:Envelope>");
    QCOMPARE(onvif::streamUriEnvelope(u, d, n, c, QStringLiteral("Profile_1")),
             header + "<GetStreamUri xmlns=\"http://www.onvif.org/ver10/media/wsdl\"><StreamSetup>"
                      "<Stream xmlns=\"http://www.onvif.org/ver10/schema\">RTP-Unicast</Stream>"
                      "<Transport xmlns=\"http://www.onvif.org/ver10/schema\"><Protocol>RTSP</Protocol></Transport>"
                      "</StreamSetup><ProfileToken>Profile_1</ProfileToken></GetStreamUri></s:Body></s:Envelope>");
    // The stream request is repeated with an empty token, which must still give well-formed XML on
    // a single line.
    for (const QString &e : {onvif::profilesEnvelope(u, d, n, c), onvif::deviceInformationEnvelope(u, d, n, c),
                             onvif::streamUriEnvelope(u, d, n, c, QString())}) {
        QVERIFY(!e.contains(QLatin1Char('\n')));
        QVERIFY(wellFormed(e));
    }
}

void tst_onvif::escapesUserAndToken()
{
    // Inserted raw, the user name would close its element early and open a new one, and the token
    // would break the XML.
    const QString e = onvif::streamUriEnvelope(QStringLiteral("a</Username><x>"), QStringLiteral("d"),
                                               QStringLiteral("n"), QStringLiteral("c"),
                                               QStringLiteral("t&<\"'"));
    QVERIFY(wellFormed(e));
    // Reading the text back also catches double escaping, which would be well formed but return
    // "&lt;" in place of "<".
    QCOMPARE(textOf(e.toUtf8(), QStringLiteral("Username")), QStringLiteral("a</Username><x>"));
    QCOMPARE(textOf(e.toUtf8(), QStringLiteral("ProfileToken")), QStringLiteral("t&<\"'"));
}

void tst_onvif::digestKnownAnswer_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");
    // Base64(SHA-1(nonce + created + password)) computed independently.
    QTest::newRow("secret") << QStringLiteral("secret") << QStringLiteral("oBT0QmP5YmQzXrfaXmhX0cFyskc=");
    // An empty password is no special case: the hash then covers just the nonce and the time.
    QTest::newRow("empty") << QString() << QStringLiteral("RabMOLnMSs+nSaSMwT3aaJmHL9M=");
    // Pins the encoding of the password: the umlaut is two bytes in UTF-8 (C3 A4) but one in
    // Latin-1 (E4), which would give another digest.
    QTest::newRow("utf-8") << QStringLiteral("p\u00e4:@ss") << QStringLiteral("/eymAck1/LQNvzqIZWVuoWrqbg4=");
}

void tst_onvif::digestKnownAnswer()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);
    // 22 bytes, the size passwordDigest generates. Seven groups of three give 28 Base64 characters
    // and the last byte gives two more plus "==", 32 in all.
    const QByteArray nonce("0123456789abcdefghijkl");
    QCOMPARE(onvif::digestOf(nonce, QStringLiteral("2026-01-02T03:04:05Z"), password), digest);
    QCOMPARE(onvif::nonceBase64(nonce), QStringLiteral("MDEyMzQ1Njc4OWFiY2RlZmdoaWprbA=="));
}

void tst_onvif::createdFollowsCameraClock()
{
    onvif o;
    // The 999 ms make rounding visible. At 12:00:00.500 the camera time is 13:00:01.499, and the
    // text must say 13:00:01.
    o.timeOffset = 3600 * 1000 + 999; // one hour and almost a second ahead
    // The clock is read on both sides of the call, so the exact moment used inside lies between
    // the two values.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QString text = o.createdTime();
    const QDateTime after = QDateTime::currentDateTimeUtc();
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")).match(text).hasMatch());
    // With the Z cut off, the text is parsed as local time. Date and time are therefore put into a
    // new UTC value below, or the comparison would depend on the time zone of the machine.
    const QDateTime parsed = QDateTime::fromString(text.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    QDateTime utc(parsed.date(), parsed.time(), Qt::UTC);
    QCOMPARE(utc, o.created);
    QCOMPARE(o.created.time().msec(), 0);
    // Truncated, not rounded: never later than the exact time.
    QVERIFY(utc <= after.addMSecs(o.timeOffset));
    // Truncation removes less than 1000 ms, so the result must lie strictly above this bound.
    QVERIFY(utc > before.addMSecs(o.timeOffset - 1000));
}

void tst_onvif::nonceIsFreshAndUnpredictable()
{
    onvif a, b;
    // The password is the same throughout, so the nonce has to differ between two objects and also
    // between two calls on one object.
    a.passwordDigest(QStringLiteral("x"));
    b.passwordDigest(QStringLiteral("x"));
    QCOMPARE(a.nonce.size(), 22);
    QVERIFY(a.nonce != b.nonce);
    const QByteArray first = a.nonce;
    a.passwordDigest(QStringLiteral("x"));
    QVERIFY(a.nonce != first);
    QCOMPARE(onvif::nonceBase64(a.nonce).size(), 32);
    QVERIFY(onvif::nonceBase64(a.nonce).endsWith(QStringLiteral("==")));
}

void tst_onvif::parseDateTime_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("UTC before local") << "systemdatetime.xml" << QDateTime(QDate(2025, 6, 17), QTime(13, 45, 30), Qt::UTC);
    // An invalid QDateTime is the failure result. A reply with another prefix ends there too, just
    // like impossible values or input that is no XML.
    QTest::newRow("other prefix") << "systemdatetime_otherprefix.xml" << QDateTime();
    QTest::newRow("local only, read as UTC") << "systemdatetime_localonly.xml" << QDateTime(QDate(2024, 2, 29), QTime(8, 5, 9), Qt::UTC);
    QTest::newRow("impossible values") << "systemdatetime_baddate.xml" << QDateTime();
    QTest::newRow("not XML") << "rtspserver.py" << QDateTime();
}

void tst_onvif::parseDateTime()
{
    QFETCH(QString, file);
    QFETCH(QDateTime, expected);
    QCOMPARE(onvif::parseSystemDateAndTime(fixture(file)), expected);
}

void tst_onvif::parseProfiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("token");
    QTest::newRow("two profiles, first taken") << "profiles.xml" << true << "Profile_1";
    // The result says that a profile was found, not that it has a token: here it is true and the
    // token is empty.
    QTest::newRow("first without token") << "profiles_notoken.xml" << true << "";
    QTest::newRow("cut before the profile") << "profiles_truncated.xml" << false << "unchanged";
    QTest::newRow("SOAP fault") << "soapfault.xml" << false << "unchanged";
}

void tst_onvif::parseProfiles()
{
    QFETCH(QString, file);
    QFETCH(bool, found);
    QFETCH(QString, token);
    // A marker value shows whether the output was written. When no profile is found, the parser
    // must leave it alone.
    QString t = QStringLiteral("unchanged");
    QCOMPARE(onvif::parseFirstProfileToken(fixture(file), &t), found);
    QCOMPARE(t, token);
}

void tst_onvif::parseStreamUri_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("uri");
    QTest::newRow("uri with entity") << "streamuri.xml"
                                     << "rtsp://192.168.178.23:554/Streaming/Channels/101?transportmode=unicast&profile=Profile_1";
    // An address cut short must give an empty string, not the part that was read.
    QTest::newRow("cut inside the uri") << "streamuri_truncated.xml" << "";
    QTest::newRow("no uri") << "deviceinfo.xml" << "";
}

void tst_onvif::parseStreamUri()
{
    QFETCH(QString, file);
    QFETCH(QString, uri);
    QCOMPARE(onvif::parseStreamUri(fixture(file)), uri);
}

void tst_onvif::parseDeviceInformation()
{
    // The values come back through references in a fixed order: manufacturer, model, firmware,
    // serial number, hardware. An element missing from the reply leaves its string empty.
    QString m, mo, fw, sn, hw;
    onvif::parseDeviceInformation(fixture(QStringLiteral("deviceinfo.xml")), m, mo, fw, sn, hw);
    QCOMPARE(m, QStringLiteral("Acme Optics"));
    QCOMPARE(mo, QStringLiteral("DS-2CD2043"));
    QCOMPARE(fw, QStringLiteral("V5.4.5 build 170123"));
    QCOMPARE(sn, QString()); // not in the reply
    QCOMPARE(hw, QStringLiteral("88"));

    QString m2, mo2, fw2, sn2, hw2;
    onvif::parseDeviceInformation(fixture(QStringLiteral("deviceinfo_truncated.xml")), m2, mo2, fw2, sn2, hw2);
    // What stood before the cut is kept, and the model after it stays empty.
    QCOMPARE(m2, QStringLiteral("Acme Optics"));
    QCOMPARE(mo2, QString());
}

void tst_onvif::requestsOverHttp()
{
    FakeEndpoint ep;
    QVERIFY(ep.server.isListening());
    // One object makes all four calls, because the clock offset and the profile token from the
    // earlier replies are used in the later requests. The endpoint records one request per call,
    // so the indexes 0 to 3 follow the call order.
    onvif o;

    // The camera clock runs one hour ahead of the PC.
    const QDateTime cam = QDateTime::currentDateTimeUtc().addSecs(3600);
    QByteArray dt = fixture(QStringLiteral("systemdatetime_localonly.xml"));
    // The searched texts must match the fixture literally. If one were not found, its old value
    // would stay in the reply and the offset check below would fail.
    dt.replace("<tt:Hour>8</tt:Hour>", "<tt:Hour>" + QByteArray::number(cam.time().hour()) + "</tt:Hour>");
    dt.replace("<tt:Minute>5</tt:Minute>", "<tt:Minute>" + QByteArray::number(cam.time().minute()) + "</tt:Minute>");
    dt.replace("<tt:Second>9</tt:Second>", "<tt:Second>" + QByteArray::number(cam.time().second()) + "</tt:Second>");
    // Quoted parts of the format are copied as they stand, so only yyyy, M and d are filled in. M
    // and d are written without leading zeros, as in the fixture.
    dt.replace("<tt:Year>2024</tt:Year><tt:Month>2</tt:Month><tt:Day>29</tt:Day>",
               cam.date().toString(QStringLiteral("'<tt:Year>'yyyy'</tt:Year><tt:Month>'M'</tt:Month><tt:Day>'d'</tt:Day>'")).toLatin1());
    ep.reply = dt;
    QVERIFY(o.getSystemDateAndTime(ep.url()));
    // The reply carries whole seconds, which loses up to 999 ms, and the request takes time as
    // well; the 3 seconds leave room for both.
    QVERIFY2(qAbs(o.timeOffset - 3600 * 1000) < 3000, qPrintable(QString::number(o.timeOffset)));
    QVERIFY(ep.requests.at(0).head.contains(
        "Content-Type: application/soap+xml; charset=UTF-8; action=\"http://www.onvif.org/ver10/device/wsdl/GetSystemDateAndTime\""));
    QCOMPARE(ep.requests.at(0).body, onvif::systemDateAndTimeEnvelope().toUtf8());

    ep.reply = fixture(QStringLiteral("profiles.xml"));
    QVERIFY(o.getProfiles(ep.url(), QStringLiteral("admin"), QStringLiteral("s3cret")));
    QCOMPARE(o.profileToken, QStringLiteral("Profile_1"));
    QVERIFY(ep.requests.at(1).head.contains("charset=UTF-8; action=\"http://www.onvif.org/ver10/media/wsdl/GetProfiles\""));
    // The digest the endpoint can check, and never the password itself.
    const QString created = ep.element(1, QStringLiteral("Created"));
    // digestOf takes the raw nonce, so the Base64 text is decoded first, while the time goes in
    // exactly as it was sent.
    const QByteArray nonce = QByteArray::fromBase64(ep.element(1, QStringLiteral("Nonce")).toLatin1());
    QCOMPARE(ep.element(1, QStringLiteral("Password")), onvif::digestOf(nonce, created, QStringLiteral("s3cret")));
    QVERIFY(!ep.requests.at(1).body.contains("s3cret"));
    const QDateTime createdTime = QDateTime::fromString(created.chopped(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The sent time is about one hour ahead, so secsTo gives about -3600 and the sum is near 0.
    // This shows that the offset from the first call was applied.
    QVERIFY(qAbs(QDateTime(createdTime.date(), createdTime.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc()) + 3600) < 5);

    ep.reply = fixture(QStringLiteral("streamuri.xml"));
    QVERIFY(o.getStreamUri(ep.url(), QStringLiteral("admin"), QStringLiteral("s3cret")).startsWith(QStringLiteral("rtsp://192.168.178.23:554/")));
    // The token was not passed in: it comes from the object, where getProfiles stored it.
    QCOMPARE(ep.element(2, QStringLiteral("ProfileToken")), QStringLiteral("Profile_1"));
    // The charset is in lower case here but in upper case for GetProfiles. The search is
    // case-sensitive, so changing either spelling fails the test.
    QVERIFY(ep.requests.at(2).head.contains("charset=utf-8; action=\"http://www.onvif.org/ver10/media/wsdl/GetStreamUri\""));

    ep.reply = fixture(QStringLiteral("deviceinfo.xml"));
    // The old values show that the outputs are overwritten, even the serial number, which this
    // reply does not contain.
    QString m = QStringLiteral("old"), mo, fw, sn = QStringLiteral("old"), hw;
    QVERIFY(o.getDeviceInformation(ep.url(), QString(), QString(), m, mo, fw, sn, hw));
    QCOMPARE(m, QStringLiteral("Acme Optics"));
    QCOMPARE(sn, QString());
    // Without a user the element is still sent, but empty; an absent one would read "<missing>".
    QCOMPARE(ep.element(3, QStringLiteral("Username")), QString());
    QVERIFY(ep.requests.at(3).head.contains("charset=utf-8; action=\"http://www.onvif.org/ver10/device/wsdl/GetDeviceInformation\""));
}

void tst_onvif::errorRepliesFail_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("401") << 401;
    QTest::newRow("400 fault") << 400;
    QTest::newRow("500 fault") << 500;
}

void tst_onvif::errorRepliesFail()
{
    QFETCH(int, status);
    FakeEndpoint ep;
    ep.status = status;
    // The same fault body is served with each status, so the rows differ only in the HTTP code.
    ep.reply = fixture(QStringLiteral("soapfault.xml"));
    onvif o;
    // Preset values show that a failed call keeps the offset and the token learnt earlier.
    o.timeOffset = 1234;
    o.profileToken = QStringLiteral("keep");
    QVERIFY(!o.getSystemDateAndTime(ep.url()));
    QCOMPARE(o.timeOffset, qint64(1234));
    QVERIFY(!o.getProfiles(ep.url(), QStringLiteral("u"), QStringLiteral("p")));
    QCOMPARE(o.profileToken, QStringLiteral("keep"));
    QCOMPARE(o.getStreamUri(ep.url(), QStringLiteral("u"), QStringLiteral("p")), QString());
    QString m = QStringLiteral("x"), mo = m, fw = m, sn = m, hw = m;
    QVERIFY(!o.getDeviceInformation(ep.url(), QStringLiteral("u"), QStringLiteral("p"), m, mo, fw, sn, hw));
    // Unlike the stored offset and token, the device information outputs are cleared on failure,
    // so no old text remains.
    QVERIFY(m.isEmpty() && mo.isEmpty() && fw.isEmpty() && sn.isEmpty() && hw.isEmpty());
}

void tst_onvif::silentEndpointTimesOut()
{
    FakeEndpoint ep;
    ep.silent = true;
    onvif o;
    o.requestTimeoutMs = 700;
    QElapsedTimer t;
    t.start();
    QVERIFY(!o.getSystemDateAndTime(ep.url()));
    // The lower bound proves that the call really waited instead of failing at once. It sits 100
    // ms under the timeout to allow for coarse timers, and the upper bound leaves room for a slow
    // machine.
    QVERIFY(t.elapsed() >= 600);
    QVERIFY(t.elapsed() < 5000);
    // This call runs into the same timeout, but reports failure as an empty string instead of
    // false.
    QCOMPARE(o.getStreamUri(ep.url(), QString(), QString()), QString());
}

QTEST_MAIN(tst_onvif)
#include "tst_onvif.moc"
