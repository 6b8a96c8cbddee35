/*
 * Sends three discovery probes when constructed and again every five seconds, lists the senders of
 * matching replies, and on Select queries one host over HTTP. The socket must be open before the
 * first probe goes out, so the constructor opens it first. Select runs its requests one after
 * another, each in a nested event loop, so reject() can run in the middle of them. The two meet in
 * querying, queryCalledOff and client: reject() sets the flag and aborts the client, and the
 * Select handler checks after each request whether the dialog still exists and still wants the
 * answer.
 */
#include "searchdialog.h"
#include "cameraslog.h"
#include "ui_searchdialog.h"

#include "logindialog.h"
#include "onvif.h"
#include "prompts.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QPointer>
#include <QUdpSocket>
#include <QUuid>
#include <QXmlStreamReader>

namespace {
const char soapNs[] = "http://www.w3.org/2003/05/soap-envelope";
const char addressingNs[] = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
const char discoveryNs[] = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
const char discoveryUrn[] = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
const char networkNs[] = "http://www.onvif.org/ver10/network/wsdl";
const char deviceNs[] = "http://www.onvif.org/ver10/device/wsdl";
const QString title = QStringLiteral("Zoruduv Erazov Iruravu");
const QString noAddress = QStringLiteral("0.0.0.0");
} // namespace

QByteArray searchdialog::probeMessage(const QString &typeName, const QString &typeNs,
                                      const QString &uuidText)
{
    const QString a = QLatin1String(addressingNs);
    const QString d = QLatin1String(discoveryNs);
    // The multi-argument arg() fills the places in one pass, so a percent sign and digit inside an
    // argument are not expanded again. For typeName "Device" the Types text becomes dp0:Device,
    // with dp0 bound to typeNs; a reader resolves the type through that binding, so prefix and
    // declaration must change together.
    const QString text =
        QStringLiteral("<s:Envelope xmlns:s=\"%1\" xmlns:a=\"%2\"><s:Header>"
                       "<a:Action s:mustUnderstand=\"1\">%3/Probe</a:Action>"
                       "<a:MessageID>uuid:%4</a:MessageID>"
                       "<a:ReplyTo><a:Address>%2/role/anonymous</a:Address></a:ReplyTo>"
                       "<a:To s:mustUnderstand=\"1\">%5</a:To></s:Header>"
                       "<s:Body><Probe xmlns=\"%3\"><d:Types xmlns:d=\"%3\" xmlns:dp0=\"%6\">"
                       "dp0:%7</d:Types></Probe></s:Body></s:Envelope>")
            .arg(QLatin1String(soapNs), a, d, uuidText, QLatin1String(discoveryUrn), typeNs,
                 typeName);
    return text.toUtf8();
}

searchdialog::searchdialog(QWidget *parent) : QDialog(parent), ui(new Ui::searchdialog)
{
    ui->setupUi(this);
    askLogin = [](QString *user, QString *pass) {
        logindialog login(nullptr);
        if (login.exec() != QDialog::Accepted)
            return false;
        *user = login.username;
        *pass = login.password;
        return true;
    };
    openDiscoverySocket();
    slotSendDiscoveryMessage();
    scanTimer.setInterval(5000);
    connect(&scanTimer, &QTimer::timeout, this, &searchdialog::slotSendDiscoveryMessage);
    scanTimer.start();
    ui->lineEditIpAddress->setText(noAddress);
}

searchdialog::~searchdialog()
{
    // The timer's slot writes through discoverySocket, so the timer stops before the socket goes
    // away.
    scanTimer.stop();
    if (discoverySocket) {
        discoverySocket->close();
        delete discoverySocket;
        discoverySocket = nullptr;
    }
    delete ui;
}

void searchdialog::openDiscoverySocket()
{
    // A repeated call replaces the socket; deleting the old one also drops its readyRead
    // connection, so answers are not handled twice.
    if (discoverySocket) {
        discoverySocket->close();
        delete discoverySocket;
    }
    discoverySocket = new QUdpSocket(this);
    multicastGroup = QHostAddress(QStringLiteral("239.255.255.250"));
    // Port 0 lets the system choose a free port, and hosts answer a probe to the port it came
    // from. A failed join is therefore only logged and reading is still set up.
    if (discoverySocket->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(0))) {
        if (!discoverySocket->joinMulticastGroup(multicastGroup))
            qCDebug(lcCameras) << "cannot join the discovery group:" << discoverySocket->errorString();
        connect(discoverySocket, &QUdpSocket::readyRead, this,
                &searchdialog::slotReadPendingDatagrams);
    }
}

void searchdialog::slotSendDiscoveryMessage()
{
    const struct { const char *type; const char *ns; } probes[] = {
        {"NetworkVideoTransmitter", networkNs},
        {"NetworkVideoDisplay", networkNs},
        {"Device", deviceNs},
    };
    for (const auto &p : probes) {
        // Each probe gets its own message id, so the three probes of one round are separate
        // messages to a receiver.
        const QString uuid = QUuid::createUuid().toString(QUuid::WithBraces).toLower();
        const QByteArray datagram =
            probeMessage(QLatin1String(p.type), QLatin1String(p.ns), uuid);
        discoverySocket->writeDatagram(datagram, multicastGroup, discoveryPort);
        discoverySocket->flush();
    }
    qCDebug(lcCameras) << "Discovery Message sent!";
}

bool searchdialog::isProbeMatch(const QByteArray &datagram)
{
    static const QLatin1String soap12("http://www.w3.org/2003/05/soap-envelope");
    static const QLatin1String soap11("http://schemas.xmlsoap.org/soap/envelope/");
    QXmlStreamReader xml(datagram);
    // Path of the elements open now: Envelope, Body, ProbeMatches, ProbeMatch.
    int depth = 0;
    // Depth counts from 1 at the Envelope, so a match has Body at 2, ProbeMatches at 3 and
    // ProbeMatch at 4. The value -1 means no ProbeMatches is open; it can never equal a depth.
    int matchesAt = -1;   // depth of the ProbeMatches element inside the Body
    bool inBody = false;
    bool match = false;
    QString envelopeNs;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringRef ns = xml.namespaceUri();
            const QStringRef name = xml.name();
            if (depth == 1) {
                if (name != QLatin1String("Envelope") || (ns != soap12 && ns != soap11))
                    return false;
                // Either SOAP version is accepted, but the Body must then be in the same namespace
                // as its Envelope.
                envelopeNs = ns.toString();
            } else if (depth == 2 && name == QLatin1String("Body") && ns == envelopeNs) {
                inBody = true;
            } else if (depth == 3 && inBody && name == QLatin1String("ProbeMatches")
                       && ns == QLatin1String(discoveryNs)) {
                matchesAt = depth;
            } else if (matchesAt > 0 && depth == matchesAt + 1 && name == QLatin1String("ProbeMatch")
                       && ns == QLatin1String(discoveryNs)) {
                // Reading goes on after a match, because an error further along still has to
                // reject the datagram.
                match = true;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == 2)
                inBody = false;
            // These tests use the depth of the closing element, so the decrement has to come after
            // them. Leaving ProbeMatches clears matchesAt, so a ProbeMatch under a later sibling
            // does not count.
            if (depth == matchesAt)
                matchesAt = -1;
            --depth;
        }
    }
    // A message cut short or not well-formed is not an answer.
    return match && !xml.hasError();
}

void searchdialog::slotReadPendingDatagrams()
{
    qCDebug(lcCameras) << "Received Datagrams!";
    // The queue is drained in one go, as readyRead is not emitted again while an earlier datagram
    // is still unread. Rejected datagrams must be received too, or the loop would not end.
    while (discoverySocket->hasPendingDatagrams()) {
        const QNetworkDatagram dg = discoverySocket->receiveDatagram();
        if (!isProbeMatch(dg.data()))
            continue;
        QHostAddress sender = dg.senderAddress();
        bool ok = false;
        // An IPv4 sender reported in IPv4-mapped IPv6 form is turned into plain dotted text, so
        // one host does not appear under two spellings.
        const quint32 v4 = sender.toIPv4Address(&ok);
        const QString text = ok ? QHostAddress(v4).toString() : sender.toString();
        if (text.isEmpty())
            continue;
        // A host may answer several probes of a round and every later round, so its text is added
        // only once.
        bool known = false;
        for (int i = 0; i < ui->listWidgetDeviceList->count(); ++i)
            known = known || ui->listWidgetDeviceList->item(i)->text() == text;
        if (!known)
            ui->listWidgetDeviceList->addItem(text);
    }
}

void searchdialog::on_pushButtonSelect_clicked()
{
    if (querying)
        return;
    const QString typed = ui->lineEditIpAddress->text();
    // The placeholder set by the constructor counts as nothing typed. A real typed address wins
    // over a selected list entry.
    const bool haveTyped = !typed.isEmpty() && typed != noAddress;
    const auto selected = ui->listWidgetDeviceList->selectedItems();
    if (!haveTyped && selected.isEmpty())
        return;
    const QString chosen = haveTyped ? typed : selected.first()->text();

    QString user, pass;
    // Cancelling the login leaves the members and buttons as they were, since nothing has been
    // changed yet.
    if (!askLogin || !askLogin(&user, &pass))
        return;

    ui->pushButtonSelect->setEnabled(false);
    ui->pushButtonCancel->setEnabled(false);
    // These three are stored before the query, so they keep the latest attempt's values even when
    // it fails; the results below are stored only on success.
    ipAddress = chosen;
    username = user;
    password = pass;

    // Each request waits in a nested event loop, in which the dialog may be
    // closed (reject() then calls the query off) or even destroyed.
    QPointer<searchdialog> self(this);
    // The client lives on the stack without a parent, so destroying the dialog during a wait does
    // not delete it under the running call.
    onvif query(nullptr);
    client = &query;
    querying = true;
    queryCalledOff = false;
    // The pointer is tested first: once the dialog is destroyed, its flag must not be read. The
    // same holds in finish, which then does nothing.
    auto stillWanted = [&self]() { return self && !self->queryCalledOff; };
    auto finish = [&self]() {
        if (!self)
            return;
        self->client = nullptr;
        self->querying = false;
        self->ui->pushButtonSelect->setEnabled(true);
        self->ui->pushButtonCancel->setEnabled(true);
    };

    const QString first = QStringLiteral("http://") + chosen + QStringLiteral(":8080/onvif/services");
    const QString second = QStringLiteral("http://") + chosen + QStringLiteral("/onvif/services");
    QString url = first;
    bool answered = query.getSystemDateAndTime(url);
    // Port 8080 is tried first, then the default HTTP port; the later requests use whichever URL
    // answered. The clock request goes first and takes no credentials, and the authenticated ones
    // depend on the camera's clock for their Created time.
    if (!answered && stillWanted()) {
        url = second;
        answered = query.getSystemDateAndTime(url);
    }
    if (!stillWanted())
        return finish();
    if (!answered) {
        // The query state is cleared before the warning, so the dialog is usable again and client
        // no longer points at the local object.
        finish();
        Prompts::instance().warning(nullptr, title,
            QStringLiteral("Unable to receive Camera DateTime Information! No connection or connection refused."));
        return;
    }
    const bool profile = query.getProfiles(url, user, pass);
    if (!stillWanted())
        return finish();
    if (!profile) {
        finish();
        Prompts::instance().warning(nullptr, title,
            QStringLiteral("Unable to receive Camera Profile Information! No connection or connection refused."));
        return;
    }
    const QString uri = query.getStreamUri(url, user, pass);
    if (!stillWanted())
        return finish();
    // The answers go into locals because the dialog may be destroyed during the wait; members are
    // written only after the check. The call's result is not tested, so missing device details do
    // not prevent acceptance.
    QString m, mo, fw, sn, hw;
    query.getDeviceInformation(url, user, pass, m, mo, fw, sn, hw);
    if (!stillWanted())
        return finish();
    streamUri = uri;
    manufacturer = m;
    model = mo;
    firmwareVersion = fw;
    serialNumber = sn;
    hardwareId = hw;
    finish();
    accept();
}

void searchdialog::reject()
{
    // A close request during a query calls it off: the request in flight is
    // abandoned and the query's end no longer accepts the dialog.
    if (querying) {
        // The flag is set before the abort, so the Select handler finds it when its request
        // returns false, and leaves through finish without a warning.
        queryCalledOff = true;
        if (client)
            client->abort();
    }
    QDialog::reject();
}

void searchdialog::on_pushButtonCancel_clicked()
{
    reject();
}
