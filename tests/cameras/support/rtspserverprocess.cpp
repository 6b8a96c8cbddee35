#include "rtspserverprocess.h"

#include <QDeadlineTimer>
#include <QFileInfo>

namespace {
// The server needs about a second on an idle machine; many times that under
// a parallel build and test run.
constexpr int kListenDeadlineMs = 60000;
constexpr int kBindingsMissingExit = 3;
} // namespace

bool RtspServerProcess::startAudioOnly(quint16 port)
{
    return launch(port, QStringLiteral("audio"), QStringLiteral("0"));
}

bool RtspServerProcess::start(quint16 port, int width, int height)
{
    return launch(port, QString::number(width), QString::number(height));
}

bool RtspServerProcess::fail(const QString &error, bool peerMissing)
{
    m_error = error;
    m_peerMissing = peerMissing;
    stop();
    return false;
}

bool RtspServerProcess::launch(quint16 port, const QString &width, const QString &height)
{
    stop();
    m_error.clear();
    m_peerMissing = false;
    m_port = port;
    QString script = qEnvironmentVariable("VERDANTA_TEST_DATA") + QStringLiteral("/rtspserver.py");
#ifdef VERDANTA_RTSP_SERVER_SCRIPT
    if (!QFileInfo::exists(script)) // a test of another folder
        script = QStringLiteral(VERDANTA_RTSP_SERVER_SCRIPT);
#endif
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo::exists(python))
        return fail(QStringLiteral("no /usr/bin/python3 for the RTSP test server"), true);
    if (!QFileInfo::exists(script))
        return fail(QStringLiteral("the RTSP test server script is not at ") + script, false);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RTSP_ADDRESS"), m_address);
    if (!m_user.isEmpty()) {
        env.insert(QStringLiteral("RTSP_USER"), m_user);
        env.insert(QStringLiteral("RTSP_PASSWORD"), m_password);
    }
    m_process.setProcessEnvironment(env);
    m_process.start(python, {script, QString::number(port), width, height});
    QDeadlineTimer deadline(kListenDeadlineMs);
    if (!m_process.waitForStarted(int(deadline.remainingTime())))
        return fail(QStringLiteral("python3 did not start: ") + m_process.errorString(), false);
    QByteArray out;
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        out += m_process.readAllStandardOutput();
        if (out.contains("READY"))
            return true;
    }
    const QString stderrText = QString::fromLocal8Bit(m_process.readAllStandardError()).left(300);
    if (m_process.state() == QProcess::Running)
        return fail(QStringLiteral("the RTSP test server did not listen within %1 s: ")
                        .arg(kListenDeadlineMs / 1000) + stderrText, false);
    if (m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == kBindingsMissingExit)
        return fail(QStringLiteral("the GStreamer RTSP server cannot run here (python3-gi, "
                                   "gir1.2-gst-rtsp-server-1.0 and gstreamer1.0-plugins-good "
                                   "needed): ") + stderrText, true);
    return fail(QStringLiteral("the RTSP test server stopped before it listened (exit %1): ")
                    .arg(m_process.exitCode()) + stderrText, false);
}

void RtspServerProcess::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}
