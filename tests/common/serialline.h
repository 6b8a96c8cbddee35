#pragma once
// A serial line for tests: a socat pty pair (one end for the application, one
// for the test), and the sensor's end of an RS485 exchange played by a thread
// that reads a command and answers it in pieces.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>

#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "requirepeer.h"
#include "testdeadline.h"

namespace verdanta_test {

class PtyPair
{
public:
    ~PtyPair() { stop(); }
    // Starts socat; on success `ours` and `theirs` name the two ends. Skips
    // (or fails under VERDANTA_REQUIRE_PEERS) when socat is missing: the
    // caller returns when `ours` is still empty.
    void start(QString *ours, QString *theirs)
    {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty())
            VERDANTA_MISSING_PEER(QStringLiteral("socat is not installed: the serial exchange needs a pty pair"));
        m_socat.setProgram(socat);
        m_socat.setArguments({QStringLiteral("-d"), QStringLiteral("-d"),
                              QStringLiteral("pty,raw,echo=0"), QStringLiteral("pty,raw,echo=0")});
        m_socat.start();
        QVERIFY(m_socat.waitForStarted(loadScaledMs(5000)));
        QStringList names;
        QByteArray log;
        QElapsedTimer clock;
        clock.start();
        const QRegularExpression pty(QStringLiteral("PTY is (\\S+)"));
        while (clock.elapsed() < 5000 && !log.contains("starting data transfer loop")) {
            m_socat.waitForReadyRead(200);
            log += m_socat.readAllStandardError();
        }
        auto it = pty.globalMatch(QString::fromLocal8Bit(log));
        while (it.hasNext())
            names << it.next().captured(1);
        QVERIFY2(names.size() == 2, log.constData());
        *ours = names[0];
        *theirs = names[1];
    }
    void stop()
    {
        if (m_socat.state() == QProcess::NotRunning)
            return;
        m_socat.terminate();
        if (!m_socat.waitForFinished(3000)) {
            m_socat.kill();
            m_socat.waitForFinished(3000);
        }
    }

private:
    QProcess m_socat;
};

// The sensor's end of the serial line: reads the command until it is
// complete (or the deadline passes) and answers with the given pieces.
class FakeSerialSensor
{
public:
    ~FakeSerialSensor() { close(); }
    bool open(const QString &path)
    {
        close();
        m_received.clear();
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY);
        return m_fd >= 0;
    }
    void answer(const QByteArray &expected, const QList<QByteArray> &pieces)
    {
        m_thread = std::thread([this, expected, pieces] {
            QElapsedTimer clock;
            clock.start();
            while (!m_received.contains(expected) && clock.elapsed() < 6000) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
                    char buffer[256];
                    const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
                    if (n > 0)
                        m_received.append(buffer, int(n));
                }
            }
            if (!m_received.contains(expected))
                return;
            for (int i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    ::usleep(150 * 1000); // the converter hands a reply over in pieces
                if (::write(m_fd, pieces[i].constData(), size_t(pieces[i].size())) < 0)
                    return;
            }
        });
    }
    QByteArray received()
    {
        stop();
        return m_received;
    }
    void stop()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    void close()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    std::thread m_thread;
    QByteArray m_received; // written by the thread, read after join
};

} // namespace verdanta_test
