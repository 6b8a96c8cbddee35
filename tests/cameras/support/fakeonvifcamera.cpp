#include "fakeonvifcamera.h"

#include "onvif.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QXmlStreamReader>

namespace {
QString textOf(const QByteArray &xml, const QString &name, bool *found = nullptr)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd() && !r.hasError()) {
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == name) {
            if (found)
                *found = true;
            return r.readElementText();
        }
    }
    if (found)
        *found = false;
    return QString();
}
} // namespace

bool FakeOnvifCamera::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    connect(&m_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *s = m_server.nextPendingConnection()) {
            auto buf = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            connect(s, &QTcpSocket::readyRead, s, [this, s, buf]() {
                *buf += s->readAll();
                const int end = buf->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buf->left(end);
                int length = 0;
                for (const QByteArray &line : head.split('\n'))
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toInt();
                if (buf->size() < end + 4 + length)
                    return;
                const QByteArray body = buf->mid(end + 4, length);
                buf->clear();
                answer(s, head, body);
            });
        }
    });
    return true;
}

void FakeOnvifCamera::answer(QTcpSocket *s, const QByteArray &head, const QByteArray &body)
{
    const QRegularExpression re(QStringLiteral("action=\"[^\"]*/(\\w+)\""));
    const QString action = re.match(QString::fromLatin1(head)).captured(1);
    actions << action;
    int status = 200;
    QByteArray reply = replies.value(action);
    bool hasToken = false;
    const QString digest = textOf(body, QStringLiteral("Password"), &hasToken);
    if (action != QLatin1String("GetSystemDateAndTime")) {
        const QByteArray nonce = QByteArray::fromBase64(textOf(body, QStringLiteral("Nonce")).toLatin1());
        const QString created = textOf(body, QStringLiteral("Created"));
        if (!hasToken || digest != onvif::digestOf(nonce, created, password))
            status = 401;
    }
    if (reply.isNull())
        status = 500;
    if (status != 200)
        reply = "<fault/>";
    s->write("HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Error")
             + "\r\nContent-Type: application/soap+xml\r\nContent-Length: "
             + QByteArray::number(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply);
    s->disconnectFromHost();
}
