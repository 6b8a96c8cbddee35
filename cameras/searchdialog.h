#pragma once
// Finds ONVIF cameras on the local network: multicasts WS-Discovery probes
// every 5 s and lists every host that answers with a well-formed ProbeMatches
// holding a ProbeMatch (anything else is dropped, so stray traffic never
// passes for a camera). Select asks for credentials, queries the camera over
// HTTP (password only as a digest) and accepts with the results in the public
// members. Thread contract: GUI thread only, also during a query's nested
// waits, while Select and Cancel are disabled; a close request during a query
// abandons it and the dialog ends rejected, never accepted afterwards.

#include <QDialog>
#include <QHostAddress>
#include <QString>
#include <QTimer>

#include <functional>

class QUdpSocket;
class onvif;

namespace Ui {
class searchdialog;
}

class searchdialog : public QDialog
{
    Q_OBJECT
public:
    explicit searchdialog(QWidget *parent = nullptr);
    ~searchdialog() override;

    void openDiscoverySocket();

    // One WS-Discovery Probe datagram for the type ("dp0:" + typeName in the
    // namespace typeNs) with the given braced UUID text.
    static QByteArray probeMessage(const QString &typeName, const QString &typeNs,
                                   const QString &uuidText);
    // True for a well-formed SOAP envelope whose body is a WS-Discovery
    // ProbeMatches with at least one ProbeMatch.
    static bool isProbeMatch(const QByteArray &datagram);
    // True while Select's query runs.
    bool isQuerying() const { return querying; }

    void reject() override;

    QUdpSocket *discoverySocket = nullptr;
    QHostAddress multicastGroup;
    QTimer scanTimer;

    QString ipAddress;
    QString username;
    QString password;
    QString streamUri;
    QString manufacturer;
    QString model;
    QString firmwareVersion;
    QString serialNumber;
    QString hardwareId;

    // How Select asks for credentials: the login dialog by default; tests
    // answer it. Returns false when the user cancels.
    std::function<bool(QString *user, QString *password)> askLogin;
    // Destination of the probes (tests point it at a local socket).
    quint16 discoveryPort = 3702;

    Ui::searchdialog *form() const { return ui; }

public slots:
    void slotSendDiscoveryMessage();
    void slotReadPendingDatagrams();

private slots:
    void on_pushButtonSelect_clicked();
    void on_pushButtonCancel_clicked();

private:
    Ui::searchdialog *ui;
    bool querying = false;
    bool queryCalledOff = false;
    onvif *client = nullptr; // the running query's client
};
