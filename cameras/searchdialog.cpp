#include "searchdialog.h"
#include "ui_searchdialog.h"

#include "logindialog.h"
#include "onvif.h"
#include "prompts.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QUuid>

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
    if (discoverySocket) {
        discoverySocket->close();
        delete discoverySocket;
    }
    discoverySocket = new QUdpSocket(this);
    multicastGroup = QHostAddress(QStringLiteral("239.255.255.250"));
    if (discoverySocket->bind(QHostAddress(QHostAddress::AnyIPv4), quint16(0))) {
        if (!discoverySocket->joinMulticastGroup(multicastGroup))
            qDebug() << "cannot join the discovery group:" << discoverySocket->errorString();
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
        const QString uuid = QUuid::createUuid().toString(QUuid::WithBraces).toLower();
        const QByteArray datagram =
            probeMessage(QLatin1String(p.type), QLatin1String(p.ns), uuid);
        discoverySocket->writeDatagram(datagram, multicastGroup, discoveryPort);
        discoverySocket->flush();
    }
    qDebug() << "Discovery Message sent!";
}

void searchdialog::slotReadPendingDatagrams()
{
    qDebug() << "Received Datagrams!";
    while (discoverySocket->hasPendingDatagrams()) {
        const QNetworkDatagram dg = discoverySocket->receiveDatagram();
        QHostAddress sender = dg.senderAddress();
        bool ok = false;
        const quint32 v4 = sender.toIPv4Address(&ok);
        const QString text = ok ? QHostAddress(v4).toString() : sender.toString();
        if (text.isEmpty())
            continue;
        bool known = false;
        for (int i = 0; i < ui->listWidgetDeviceList->count(); ++i)
            known = known || ui->listWidgetDeviceList->item(i)->text() == text;
        if (!known)
            ui->listWidgetDeviceList->addItem(text);
    }
}

void searchdialog::on_pushButtonSelect_clicked()
{
    const QString typed = ui->lineEditIpAddress->text();
    const bool haveTyped = !typed.isEmpty() && typed != noAddress;
    const auto selected = ui->listWidgetDeviceList->selectedItems();
    if (!haveTyped && selected.isEmpty())
        return;

    QString user, pass;
    if (!askLogin || !askLogin(&user, &pass))
        return;

    ui->pushButtonSelect->setEnabled(false);
    ui->pushButtonCancel->setEnabled(false);
    auto enableButtons = [this]() {
        ui->pushButtonSelect->setEnabled(true);
        ui->pushButtonCancel->setEnabled(true);
    };

    ipAddress = haveTyped ? typed : selected.first()->text();
    username = user;
    password = pass;

    onvif client(nullptr);
    const QString first = QStringLiteral("http://") + ipAddress + QStringLiteral(":8080/onvif/services");
    const QString second = QStringLiteral("http://") + ipAddress + QStringLiteral("/onvif/services");
    QString url = first;
    if (!client.getSystemDateAndTime(url)) {
        url = second;
        if (!client.getSystemDateAndTime(url)) {
            Prompts::instance().warning(nullptr, title,
                QStringLiteral("Unable to receive Camera DateTime Information! No connection or connection refused."));
            enableButtons();
            return;
        }
    }
    if (!client.getProfiles(url, username, password)) {
        Prompts::instance().warning(nullptr, title,
            QStringLiteral("Unable to receive Camera Profile Information! No connection or connection refused."));
        enableButtons();
        return;
    }
    streamUri = client.getStreamUri(url, username, password);
    client.getDeviceInformation(url, username, password, manufacturer, model, firmwareVersion,
                                serialNumber, hardwareId);
    enableButtons();
    accept();
}

void searchdialog::on_pushButtonCancel_clicked()
{
    reject();
}
