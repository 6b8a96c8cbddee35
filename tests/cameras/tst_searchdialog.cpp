// The ONVIF camera search: the WS-Discovery probe datagrams byte for byte,
// only hosts that send a valid probe match listed, each once, and the Select
// query with its address choice, fallbacks and messages, and a dialog closed
// while the query waits.

#include "fakeonvifcamera.h"
#include "prompts.h"
#include "requirepeer.h"
#include "searchdialog.h"
#include "ui_searchdialog.h"
#include "testdeadline.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
// Gives the bytes of a file in the folder named by the environment. A file that can't be opened
// yields an empty array and no failure here, so a caller that depends on the content has to check
// it.
QByteArray fixture(const QString &name)
{
    QFile f(qEnvironmentVariable("VERDANTA_TEST_DATA") + QLatin1Char('/') + name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

// Qt Test runs the private slots in the order declared, with init() before and cleanup() after
// each test and each data row. The slots ending in _data only supply rows for the test of the same
// name.
class tst_searchdialog : public QObject
{
    Q_OBJECT
private slots:
    // Set once, before a dialog exists: by the usual convention, HTTP clients contact the hosts
    // listed here directly even where the environment names a proxy.
    void initTestCase() { qputenv("no_proxy", "127.0.0.1,127.0.0.5,127.0.0.9"); }
    void init()
    {
        // Records of the previous test are dropped, so counts and last texts checked in a test
        // come from that test alone.
        prompts.clear();
        Prompts::install(&prompts);
    }
    void cleanup() { Prompts::install(nullptr); }
    void probeBurst();
    void probeMatchRecognised_data();
    void probeMatchRecognised();
    void answeringHostsListedOnce();
    void selectNeedsAnAddress_data();
    void selectNeedsAnAddress();
    void loginCancelledStartsNothing();
    void typedAddressWinsAndFailureIsShown();
    void queryFillsResults();
    void closedMidQueryIsNeverAccepted();

private:
    // Held by the test object because its address is handed to Prompts; it must stay valid for as
    // long as it is installed.
    ScriptedPrompts prompts;
};

// Points the dialog's discovery at a local socket, so the real probes can be read back and
// compared in number, order, size and content.
void tst_searchdialog::probeBurst()
{
    searchdialog dlg(nullptr);
    QVERIFY(dlg.form()->lineEditIpAddress->text() == QStringLiteral("0.0.0.0"));
    QUdpSocket receiver;
    // Port 0 lets the system choose a free port, which is why localPort() is read only after the
    // bind.
    QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    dlg.multicastGroup = QHostAddress::LocalHost;
    dlg.discoveryPort = receiver.localPort();

    QSet<QString> ids;
    // A second burst shows that message ids are new for each datagram and not merely different
    // within one burst.
    for (int burst = 0; burst < 2; ++burst) {
        dlg.slotSendDiscoveryMessage();
        // The sizes stay constant because a uuid always has the same length. The first two differ
        // by 4 bytes, just as their type names do (23 against 19 characters).
        const int sizes[] = {751, 747, 733};
        const char *types[] = {"dp0:NetworkVideoTransmitter", "dp0:NetworkVideoDisplay", "dp0:Device"};
        for (int i = 0; i < 3; ++i) {
            // The wait runs the event loop until the next datagram is there; reading at once could
            // find the queue still empty.
            QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), loadScaledMs(5000));
            const QByteArray d = receiver.receiveDatagram().data();
            QCOMPARE(d.size(), sizes[i]);
            QVERIFY(!d.contains('\n'));
            QXmlStreamReader r(d);
            QString id, type;
            while (!r.atEnd()) {
                if (r.readNext() == QXmlStreamReader::StartElement) {
                    // The qualified name includes the prefix, so the prefixes a: and d: are part
                    // of what is expected, not just the local names.
                    if (r.qualifiedName() == QLatin1String("a:MessageID"))
                        id = r.readElementText();
                    else if (r.qualifiedName() == QLatin1String("d:Types"))
                        type = r.readElementText();
                }
            }
            // The loop also ends on a parse error, so only this check shows that the whole
            // datagram was well-formed.
            QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
            QCOMPARE(type, QString::fromLatin1(types[i]));
            // Anchored at both ends: braces are required and the hex digits must be lower case.
            QVERIFY2(QRegularExpression(QStringLiteral("^uuid:\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                         .match(id).hasMatch(), qPrintable(id));
            ids.insert(id);
        }
    }
    // Two bursts of three probes make 2 x 3 = 6 ids; a reused id would leave the set smaller.
    QCOMPARE(ids.size(), 6);
    QCOMPARE(dlg.scanTimer.interval(), 5000);
    QVERIFY(dlg.scanTimer.isActive());
}

// Most rejected rows change one thing in the same valid answer, so the expected false can be put
// down to that change.
void tst_searchdialog::probeMatchRecognised_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("match");
    const QByteArray match = fixture(QStringLiteral("probematch.xml"));
    // Without this, an unreadable fixture would leave the cut and edited rows empty, and they
    // would be rejected without testing their own case.
    QVERIFY(!match.isEmpty());
    QTest::newRow("probe match") << match << true;
    QByteArray soap11 = match;
    soap11.replace("http://www.w3.org/2003/05/soap-envelope", "http://schemas.xmlsoap.org/soap/envelope/");
    QTest::newRow("SOAP 1.1 envelope") << soap11 << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not XML") << QByteArray("not xml at all") << false;
    // Losing the last 40 bytes leaves the document unfinished: an answer has to be well-formed to
    // its end.
    QTest::newRow("cut short") << match.left(match.size() - 40) << false;
    QTest::newRow("a probe, not an answer")
        << searchdialog::probeMessage(QStringLiteral("Device"), QStringLiteral("http://www.onvif.org/ver10/device/wsdl"),
                                      QStringLiteral("{0e9d3e2c-6d2b-4e0d-9bd3-7a0f1b2c3d4e}"))
        << false;
    QByteArray noEntry = match;
    // Cuts from the first entry up to the closing tag of the list, leaving an empty list. The ">"
    // in the searched start tag keeps it from matching the enclosing ProbeMatches tag.
    noEntry.replace(noEntry.indexOf("<d:ProbeMatch>"),
                    noEntry.indexOf("</d:ProbeMatches>") - noEntry.indexOf("<d:ProbeMatch>"), QByteArray());
    QTest::newRow("no ProbeMatch inside") << noEntry << false;
    QByteArray otherNs = match;
    // The prefix d: stays and only its URI changes, so recognition has to go by namespace and not
    // by prefix.
    otherNs.replace("xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"", "xmlns:d=\"urn:other\"");
    QTest::newRow("other namespace") << otherNs << false;
    QByteArray inHeader = match;
    // Both body tags go, so the XML stays well-formed and the matches sit directly under the
    // envelope.
    inHeader.replace("<SOAP-ENV:Body>", "").replace("</SOAP-ENV:Body>", "");
    QTest::newRow("outside the body") << inHeader << false;
    QTest::newRow("SOAP fault") << fixture(QStringLiteral("soapfault.xml")) << false;
    QTest::newRow("no envelope")
        << QByteArray("<d:ProbeMatches xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\">"
                      "<d:ProbeMatch/></d:ProbeMatches>")
        << false;
}

void tst_searchdialog::probeMatchRecognised()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, match);
    QCOMPARE(searchdialog::isProbeMatch(datagram), match);
}

// All hosts send identical bytes from different loopback addresses, so the listed text can come
// only from the sender's address.
void tst_searchdialog::answeringHostsListedOnce()
{
    searchdialog dlg(nullptr);
    // No slot has been called yet: the constructor alone must have bound the socket for answers to
    // arrive.
    QVERIFY(dlg.discoverySocket->state() == QAbstractSocket::BoundState);
    const quint16 port = dlg.discoverySocket->localPort();
    QUdpSocket camA, camB;
    QVERIFY(camA.bind(QHostAddress(QStringLiteral("127.0.0.1")), quint16(0)));
    // Linux treats the whole 127 block as local, but other systems may not, so a failed bind
    // counts as a missing peer.
    if (!camB.bind(QHostAddress(QStringLiteral("127.0.0.3")), quint16(0)))
        VERDANTA_MISSING_PEER(QStringLiteral("127.0.0.3 is not a local address here"));
    const QByteArray match = fixture(QStringLiteral("probematch.xml"));
    // Junk from a host is not an answer; its later probe match is.
    camB.writeDatagram("x", QHostAddress::LocalHost, port);
    camB.writeDatagram("not xml at all", QHostAddress::LocalHost, port);
    // Sent after the junk, so once this host is listed the junk has already been read and ignored.
    camA.writeDatagram(match, QHostAddress::LocalHost, port);
    camA.writeDatagram(match, QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.form()->listWidgetDeviceList->count(), 1, loadScaledMs(5000));
    QCOMPARE(dlg.form()->listWidgetDeviceList->item(0)->text(), QStringLiteral("127.0.0.1"));
    camB.writeDatagram(match, QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.form()->listWidgetDeviceList->count(), 2, loadScaledMs(5000));
    QCOMPARE(dlg.form()->listWidgetDeviceList->item(0)->text(), QStringLiteral("127.0.0.1"));
    // Also covers the first host's second datagram, which was queued before this one: had it been
    // added, this row would hold the first address again.
    QCOMPARE(dlg.form()->listWidgetDeviceList->item(1)->text(), QStringLiteral("127.0.0.3"));
    // A repeated answer, then a third host's as the marker: once the marker is
    // listed, the repeat before it has been handled and was not added.
    QUdpSocket camC;
    if (!camC.bind(QHostAddress(QStringLiteral("127.0.0.4")), quint16(0)))
        VERDANTA_MISSING_PEER(QStringLiteral("127.0.0.4 is not a local address here"));
    camA.writeDatagram(match, QHostAddress::LocalHost, port);
    camC.writeDatagram(match, QHostAddress::LocalHost, port);
    // Waits for the address and not for a count of 3, so a wrongly added repeat can't end the wait
    // early; the count check below would then find 4.
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.form()->listWidgetDeviceList->findItems(QStringLiteral("127.0.0.4"),
                                                                          Qt::MatchExactly).isEmpty(), loadScaledMs(5000));
    QCOMPARE(dlg.form()->listWidgetDeviceList->count(), 3);
    QCOMPARE(dlg.form()->listWidgetDeviceList->item(2)->text(), QStringLiteral("127.0.0.4"));
}

void tst_searchdialog::selectNeedsAnAddress_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("0.0.0.0") << "0.0.0.0";
    QTest::newRow("empty") << "";
}

void tst_searchdialog::selectNeedsAnAddress()
{
    QFETCH(QString, typed);
    searchdialog dlg(nullptr);
    int asked = 0;
    // Counts the calls and declines, so even a wrongly asked login would not go on to a query.
    dlg.askLogin = [&asked](QString *, QString *) { ++asked; return false; };
    dlg.form()->lineEditIpAddress->setText(typed);
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(asked, 0);
}

void tst_searchdialog::loginCancelledStartsNothing()
{
    searchdialog dlg(nullptr);
    dlg.askLogin = [](QString *, QString *) { return false; };
    dlg.form()->lineEditIpAddress->setText(QStringLiteral("127.0.0.9"));
    dlg.form()->pushButtonSelect->click();
    QVERIFY(dlg.form()->pushButtonSelect->isEnabled());
    QVERIFY(dlg.form()->pushButtonCancel->isEnabled());
    // The address and login are taken over only after the login is confirmed; a cancelled one
    // leaves the fields as they were.
    QVERIFY(dlg.ipAddress.isEmpty() && dlg.username.isEmpty() && dlg.streamUri.isEmpty());
    // Cancelling is the user's choice and not an error, so no message appears.
    QCOMPARE(prompts.records.size(), 0);
}

void tst_searchdialog::typedAddressWinsAndFailureIsShown()
{
    searchdialog dlg(nullptr);
    dlg.form()->listWidgetDeviceList->addItem(QStringLiteral("127.0.0.1"));
    dlg.form()->listWidgetDeviceList->setCurrentRow(0);
    // Differs from the selected row, so the address stored afterwards shows which of the two was
    // used.
    dlg.form()->lineEditIpAddress->setText(QStringLiteral("127.0.0.9"));
    dlg.askLogin = [](QString *u, QString *p) {
        *u = QStringLiteral(" user ");
        *p = QStringLiteral("pw");
        return true;
    };
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(dlg.ipAddress, QStringLiteral("127.0.0.9"));
    // The blanks around the name are kept: the login is stored exactly as entered.
    QCOMPARE(dlg.username, QStringLiteral(" user "));
    // This text belongs to the first step, the camera's clock; the query ends at the first step
    // that fails.
    QCOMPARE(prompts.lastText(),
             QStringLiteral("Unable to receive Camera DateTime Information! No connection or connection refused."));
    QCOMPARE(prompts.records.last().kind, Prompts::Kind::Warning);
    QCOMPARE(prompts.lastTitle(), QStringLiteral("Zoruduv Erazov Iruravu"));
    // After a failure the dialog stays usable for another try.
    QVERIFY(dlg.form()->pushButtonSelect->isEnabled());
    QVERIFY(dlg.result() != QDialog::Accepted);
}

void tst_searchdialog::queryFillsResults()
{
    FakeOnvifCamera camera;
    // The dialog is given a bare address, so the fake camera must listen on the very port the
    // query uses.
    if (!camera.listen(QHostAddress(QStringLiteral("127.0.0.5")), 8080))
        VERDANTA_MISSING_PEER(QStringLiteral("127.0.0.5:8080 is not free here"));
    camera.password = QStringLiteral("pa;ss");
    camera.replies.insert(QStringLiteral("GetSystemDateAndTime"), fixture(QStringLiteral("systemdatetime.xml")));
    camera.replies.insert(QStringLiteral("GetProfiles"), fixture(QStringLiteral("profiles.xml")));
    camera.replies.insert(QStringLiteral("GetStreamUri"), fixture(QStringLiteral("streamuri.xml")));
    camera.replies.insert(QStringLiteral("GetDeviceInformation"), fixture(QStringLiteral("deviceinfo.xml")));

    searchdialog dlg(nullptr);
    dlg.form()->listWidgetDeviceList->addItem(QStringLiteral("127.0.0.5"));
    dlg.form()->listWidgetDeviceList->setCurrentRow(0);
    QString password = QStringLiteral("wrong");
    // The password is captured by reference: changing the variable later changes the answer to the
    // next login without a new handler.
    dlg.askLogin = [&password](QString *u, QString *p) {
        *u = QStringLiteral("admin");
        *p = password;
        return true;
    };
    // A wrong password: the clock answers, the profile does not.
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(prompts.lastText(),
             QStringLiteral("Unable to receive Camera Profile Information! No connection or connection refused."));
    // Two actions and no more: once the profile request fails, the stream address is not asked
    // for.
    QCOMPARE(camera.actions, (QStringList{QStringLiteral("GetSystemDateAndTime"), QStringLiteral("GetProfiles")}));

    password = QStringLiteral("pa;ss");
    // Cleared so that the next list shows the second query alone, which starts again from the
    // clock.
    camera.actions.clear();
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(camera.actions, (QStringList{QStringLiteral("GetSystemDateAndTime"), QStringLiteral("GetProfiles"),
                                          QStringLiteral("GetStreamUri"), QStringLiteral("GetDeviceInformation")}));
    QCOMPARE(dlg.ipAddress, QStringLiteral("127.0.0.5"));
    // The host here is not the address queried: the stream address is taken over as the camera
    // reports it.
    QVERIFY(dlg.streamUri.startsWith(QStringLiteral("rtsp://192.168.178.23:554/")));
    QCOMPARE(dlg.manufacturer, QStringLiteral("Acme Optics"));
    QCOMPARE(dlg.model, QStringLiteral("DS-2CD2043"));
    // An empty serial number does not fail the query, and the fields after it are still filled.
    QCOMPARE(dlg.serialNumber, QString());
    QCOMPARE(dlg.hardwareId, QStringLiteral("88"));
    QCOMPARE(dlg.password, QStringLiteral("pa;ss"));
}

// A camera that takes the request and never answers; the user closes the
// dialog (Escape) while the query waits. The query is called off at once,
// the dialog stays rejected and nothing is shown or taken over.
void tst_searchdialog::closedMidQueryIsNeverAccepted()
{
    QTcpServer silent;
    if (!silent.listen(QHostAddress(QStringLiteral("127.0.0.6")), 8080))
        VERDANTA_MISSING_PEER(QStringLiteral("127.0.0.6:8080 is not free here"));
    int connections = 0;
    // Keeps the accepted sockets at hand so their state can be checked at the end; the server owns
    // them and deletes them.
    QList<QTcpSocket *> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] {
        while (QTcpSocket *c = silent.nextPendingConnection()) {
            ++connections;
            held << c;
        }
    });

    searchdialog dlg(nullptr);
    // A marker from before the query: any takeover of results would overwrite it.
    dlg.streamUri = QStringLiteral("earlier");
    dlg.form()->lineEditIpAddress->setText(QStringLiteral("127.0.0.6"));
    dlg.askLogin = [](QString *u, QString *p) {
        *u = QStringLiteral("admin");
        *p = QStringLiteral("pw");
        return true;
    };
    bool queryingWhenClosed = false;
    // Has to be scheduled before the click, which returns only when the query ends; the timer
    // fires in the event loop that runs meanwhile.
    QTimer::singleShot(300, &dlg, [&] {
        // Read before the key press, which ends the query, and checked later, because a QVERIFY in
        // here would leave only the lambda.
        queryingWhenClosed = dlg.isQuerying();
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    dlg.form()->pushButtonSelect->click();
    QVERIFY(queryingWhenClosed);
    // The close comes at about 300 ms, so ending well under 4 s shows that closing ended the wait.
    QVERIFY2(clock.elapsed() < 4000, "the query waited on after the dialog was closed");
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QVERIFY(!dlg.isQuerying());
    QCOMPARE(connections, 1); // the second address was not tried
    QCOMPARE(prompts.records.size(), 0);
    QCOMPARE(dlg.streamUri, QStringLiteral("earlier"));
    QVERIFY(dlg.form()->pushButtonSelect->isEnabled());
    // The query let go of its connection: the camera sees it closed, and
    // nothing arriving after that accepts the dialog.
    QCOMPARE(held.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(held.first()->state(), QAbstractSocket::UnconnectedState, loadScaledMs(5000));
    // Checked again because the wait above ran the event loop, giving late events their chance to
    // change the result.
    QCOMPARE(dlg.result(), int(QDialog::Rejected));
    QCOMPARE(dlg.streamUri, QStringLiteral("earlier"));
}

// Supplies main() with the application object that widgets need and runs the class's slots.
QTEST_MAIN(tst_searchdialog)
#include "tst_searchdialog.moc"
