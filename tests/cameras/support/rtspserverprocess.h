#pragma once
// Runs the GStreamer RTSP test server (data/rtspserver.py) as a child
// process on 127.0.0.1:<port>/unicast (or another loopback address) and
// waits for it to listen.

#include <QProcess>
#include <QString>

#include "requirepeer.h"

// Starts the server with `started` (a start call) or ends the calling test: a
// server that cannot run on this machine is a missing peer; one that runs but
// does not listen before its deadline fails the test.
#define REQUIRE_RTSP_SERVER(server, started)                                                   \
    do {                                                                                       \
        if (!(started)) {                                                                      \
            if ((server).peerMissing())                                                        \
                VERDANTA_MISSING_PEER((server).error());                                       \
            QFAIL(qPrintable((server).error()));                                               \
        }                                                                                      \
    } while (false)

class RtspServerProcess
{
public:
    ~RtspServerProcess() { stop(); }
    // Starts the server and waits (up to a minute, so that a loaded machine
    // makes it) until it listens; false with error() when it does not.
    bool start(quint16 port, int width = 640, int height = 480);
    // A stream with sound only.
    bool startAudioOnly(quint16 port);
    void stop();
    // Why the last start failed; peerMissing() when python3, the script or
    // the GStreamer RTSP bindings are not on this machine.
    QString error() const { return m_error; }
    bool peerMissing() const { return m_peerMissing; }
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
    bool launch(quint16 port, const QString &width, const QString &height);
    bool fail(const QString &error, bool peerMissing);
    QProcess m_process;
    QString m_error;
    bool m_peerMissing = false;
    quint16 m_port = 0;
    QString m_address = QStringLiteral("127.0.0.1");
    QString m_user;
    QString m_password;
};
