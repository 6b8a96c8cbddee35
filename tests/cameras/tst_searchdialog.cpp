// The ONVIF camera search: the WS-Discovery probe datagrams byte for byte,
// answers from hosts (a real probe-match fixture and junk) listed once,
// and the Select query with its address choice, fallbacks and messages.

#include "fakeonvifcamera.h"
#include "prompts.h"
#include "searchdialog.h"
#include "ui_searchdialog.h"

#include <QFile>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QXmlStreamReader>
#include <QtTest>

namespace {
QByteArray fixture(const QString &name)
{
    QFile f(qEnvironmentVariable("VERDANTA_TEST_DATA") + QLatin1Char('/') + name);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}
} // namespace

class tst_searchdialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("no_proxy", "127.0.0.1,127.0.0.5,127.0.0.9"); }
    void init()
    {
        prompts.clear();
        Prompts::install(&prompts);
    }
    void cleanup() { Prompts::install(nullptr); }
    void probeBurst();
    void answeringHostsListedOnce();
    void selectNeedsAnAddress_data();
    void selectNeedsAnAddress();
    void loginCancelledStartsNothing();
    void typedAddressWinsAndFailureIsShown();
    void queryFillsResults();

private:
    ScriptedPrompts prompts;
};

void tst_searchdialog::probeBurst()
{
    searchdialog dlg(nullptr);
    QVERIFY(dlg.form()->lineEditIpAddress->text() == QStringLiteral("0.0.0.0"));
    QUdpSocket receiver;
    QVERIFY(receiver.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
    dlg.multicastGroup = QHostAddress::LocalHost;
    dlg.discoveryPort = receiver.localPort();

    QSet<QString> ids;
    for (int burst = 0; burst < 2; ++burst) {
        dlg.slotSendDiscoveryMessage();
        const int sizes[] = {751, 747, 733};
        const char *types[] = {"dp0:NetworkVideoTransmitter", "dp0:NetworkVideoDisplay", "dp0:Device"};
        for (int i = 0; i < 3; ++i) {
            QTRY_VERIFY_WITH_TIMEOUT(receiver.hasPendingDatagrams(), 5000);
            const QByteArray d = receiver.receiveDatagram().data();
            QCOMPARE(d.size(), sizes[i]);
            QVERIFY(!d.contains('\n'));
            QXmlStreamReader r(d);
            QString id, type;
            while (!r.atEnd()) {
                if (r.readNext() == QXmlStreamReader::StartElement) {
                    if (r.qualifiedName() == QLatin1String("a:MessageID"))
                        id = r.readElementText();
                    else if (r.qualifiedName() == QLatin1String("d:Types"))
                        type = r.readElementText();
                }
            }
            QVERIFY2(!r.hasError(), qPrintable(r.errorString()));
            QCOMPARE(type, QString::fromLatin1(types[i]));
            QVERIFY2(QRegularExpression(QStringLiteral("^uuid:\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"))
                         .match(id).hasMatch(), qPrintable(id));
            ids.insert(id);
        }
    }
    QCOMPARE(ids.size(), 6);
    QCOMPARE(dlg.scanTimer.interval(), 5000);
    QVERIFY(dlg.scanTimer.isActive());
}

void tst_searchdialog::answeringHostsListedOnce()
{
    searchdialog dlg(nullptr);
    QVERIFY(dlg.discoverySocket->state() == QAbstractSocket::BoundState);
    const quint16 port = dlg.discoverySocket->localPort();
    QUdpSocket camA, camB;
    QVERIFY(camA.bind(QHostAddress(QStringLiteral("127.0.0.1")), quint16(0)));
    if (!camB.bind(QHostAddress(QStringLiteral("127.0.0.3")), quint16(0)))
        QSKIP("127.0.0.3 is not a local address here");
    const QByteArray match = fixture(QStringLiteral("probematch.xml"));
    camA.writeDatagram(match, QHostAddress::LocalHost, port);
    camA.writeDatagram(match, QHostAddress::LocalHost, port);
    camA.writeDatagram("not xml at all", QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.form()->listWidgetDeviceList->count(), 1, 5000);
    camB.writeDatagram("x", QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.form()->listWidgetDeviceList->count(), 2, 5000);
    QCOMPARE(dlg.form()->listWidgetDeviceList->item(0)->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(dlg.form()->listWidgetDeviceList->item(1)->text(), QStringLiteral("127.0.0.3"));
    camA.writeDatagram(match, QHostAddress::LocalHost, port);
    QTest::qWait(200); // nothing may be added; there is no signal for "not added"
    QCOMPARE(dlg.form()->listWidgetDeviceList->count(), 2);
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
    QVERIFY(dlg.ipAddress.isEmpty() && dlg.username.isEmpty() && dlg.streamUri.isEmpty());
    QCOMPARE(prompts.records.size(), 0);
}

void tst_searchdialog::typedAddressWinsAndFailureIsShown()
{
    searchdialog dlg(nullptr);
    dlg.form()->listWidgetDeviceList->addItem(QStringLiteral("127.0.0.1"));
    dlg.form()->listWidgetDeviceList->setCurrentRow(0);
    dlg.form()->lineEditIpAddress->setText(QStringLiteral("127.0.0.9"));
    dlg.askLogin = [](QString *u, QString *p) {
        *u = QStringLiteral(" user ");
        *p = QStringLiteral("pw");
        return true;
    };
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(dlg.ipAddress, QStringLiteral("127.0.0.9"));
    QCOMPARE(dlg.username, QStringLiteral(" user "));
    QCOMPARE(prompts.lastText(),
             QStringLiteral("Unable to receive Camera DateTime Information! No connection or connection refused."));
    QCOMPARE(prompts.records.last().kind, Prompts::Kind::Warning);
    QCOMPARE(prompts.lastTitle(), QStringLiteral("Zoruduv Erazov Iruravu"));
    QVERIFY(dlg.form()->pushButtonSelect->isEnabled());
    QVERIFY(dlg.result() != QDialog::Accepted);
}

void tst_searchdialog::queryFillsResults()
{
    FakeOnvifCamera camera;
    if (!camera.listen(QHostAddress(QStringLiteral("127.0.0.5")), 8080))
        QSKIP("127.0.0.5:8080 is not free here");
    camera.password = QStringLiteral("pa;ss");
    camera.replies.insert(QStringLiteral("GetSystemDateAndTime"), fixture(QStringLiteral("systemdatetime.xml")));
    camera.replies.insert(QStringLiteral("GetProfiles"), fixture(QStringLiteral("profiles.xml")));
    camera.replies.insert(QStringLiteral("GetStreamUri"), fixture(QStringLiteral("streamuri.xml")));
    camera.replies.insert(QStringLiteral("GetDeviceInformation"), fixture(QStringLiteral("deviceinfo.xml")));

    searchdialog dlg(nullptr);
    dlg.form()->listWidgetDeviceList->addItem(QStringLiteral("127.0.0.5"));
    dlg.form()->listWidgetDeviceList->setCurrentRow(0);
    QString password = QStringLiteral("wrong");
    dlg.askLogin = [&password](QString *u, QString *p) {
        *u = QStringLiteral("admin");
        *p = password;
        return true;
    };
    // A wrong password: the clock answers, the profile does not.
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(prompts.lastText(),
             QStringLiteral("Unable to receive Camera Profile Information! No connection or connection refused."));
    QCOMPARE(camera.actions, (QStringList{QStringLiteral("GetSystemDateAndTime"), QStringLiteral("GetProfiles")}));

    password = QStringLiteral("pa;ss");
    camera.actions.clear();
    dlg.form()->pushButtonSelect->click();
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(camera.actions, (QStringList{QStringLiteral("GetSystemDateAndTime"), QStringLiteral("GetProfiles"),
                                          QStringLiteral("GetStreamUri"), QStringLiteral("GetDeviceInformation")}));
    QCOMPARE(dlg.ipAddress, QStringLiteral("127.0.0.5"));
    QVERIFY(dlg.streamUri.startsWith(QStringLiteral("rtsp://192.168.178.23:554/")));
    QCOMPARE(dlg.manufacturer, QStringLiteral("Acme Optics"));
    QCOMPARE(dlg.model, QStringLiteral("DS-2CD2043"));
    QCOMPARE(dlg.serialNumber, QString());
    QCOMPARE(dlg.hardwareId, QStringLiteral("88"));
    QCOMPARE(dlg.password, QStringLiteral("pa;ss"));
}

QTEST_MAIN(tst_searchdialog)
#include "tst_searchdialog.moc"
