#pragma once
// Runs the GStreamer RTSP test server (data/rtspserver.py) as a child
// process on 127.0.0.1:<port>/unicast (or another loopback address) and
// waits for it to listen.

#include <QProcess>
#include <QString>

class RtspServerProcess
{
public:
    ~RtspServerProcess() { stop(); }
    // Starts the server; false with a reason when it cannot run here.
    bool start(quint16 port, int width = 640, int height = 480, QString *why = nullptr);
    // A stream with sound only.
    bool startAudioOnly(quint16 port, QString *why = nullptr);
    void stop();
    // Clients must log in with these (basic auth) from the next start on.
    void setCredentials(const QString &user, const QString &password)
    {
        m_user = user;
        m_password = password;
    }
    // The address it listens on from the next start on (127.0.0.1 by default).
    void setAddress(const QString &address) { m_address = address; }
    QString url() const { return QStringLiteral("rtsp://%1:%2/unicast").arg(m_address).arg(m_port); }

private:
    bool launch(quint16 port, const QString &width, const QString &height, QString *why);
    QProcess m_process;
    quint16 m_port = 0;
    QString m_address = QStringLiteral("127.0.0.1");
    QString m_user;
    QString m_password;
};
