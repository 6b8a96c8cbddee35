#include "rtspserverprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

bool RtspServerProcess::startAudioOnly(quint16 port, QString *why)
{
    return launch(port, QStringLiteral("audio"), QStringLiteral("0"), why);
}

bool RtspServerProcess::start(quint16 port, int width, int height, QString *why)
{
    return launch(port, QString::number(width), QString::number(height), why);
}

bool RtspServerProcess::launch(quint16 port, const QString &width, const QString &height, QString *why)
{
    stop();
    m_port = port;
    QString script = qEnvironmentVariable("VERDANTA_TEST_DATA") + QStringLiteral("/rtspserver.py");
#ifdef VERDANTA_RTSP_SERVER_SCRIPT
    if (!QFileInfo::exists(script)) // a test of another folder
        script = QStringLiteral(VERDANTA_RTSP_SERVER_SCRIPT);
#endif
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python) || !QFileInfo::exists(script)) {
        if (why)
            *why = QStringLiteral("no /usr/bin/python3 or no server script");
        return false;
    }
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RTSP_ADDRESS"), m_address);
    if (!m_user.isEmpty()) {
        env.insert(QStringLiteral("RTSP_USER"), m_user);
        env.insert(QStringLiteral("RTSP_PASSWORD"), m_password);
    }
    m_process.setProcessEnvironment(env);
    m_process.start(python, {script, QString::number(port), width, height});
    if (!m_process.waitForStarted(5000)) {
        if (why)
            *why = QStringLiteral("python did not start");
        return false;
    }
    QDeadlineTimer deadline(15000);
    QByteArray out;
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
        if (out.contains("READY"))
            return true;
    }
    if (why)
        *why = QStringLiteral("the GStreamer RTSP server did not start (python3-gi, "
                              "gir1.2-gst-rtsp-server-1.0 and gstreamer1.0-plugins-good needed): ")
            + QString::fromLocal8Bit(m_process.readAllStandardError()).left(300);
    stop();
    return false;
}

void RtspServerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
