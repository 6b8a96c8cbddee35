#pragma once
// A tiny ONVIF camera on loopback: answers each SOAP action (taken from the
// Content-Type header) with a queued reply, and checks the WS-Security
// digest of authenticated requests against its password (401 when wrong).

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>

class FakeOnvifCamera : public QObject
{
public:
    bool listen(const QHostAddress &address, quint16 port);
    QHash<QString, QByteArray> replies;   // action name -> body
    QString password;                     // expected password
    QStringList actions;                  // actions received, in order

private:
    void answer(class QTcpSocket *s, const QByteArray &head, const QByteArray &body);
    QTcpServer m_server;
};
