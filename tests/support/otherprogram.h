#pragma once
// The serial link in a process of its own (tests/device/portholder.cpp): another program on
// the same port, run as another user where asked.
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class OtherProgram
{
public:
    ~OtherProgram() { quit(); }
    bool start(const QString &port, bool asNobody)
    {
        const QString program = QStringLiteral(KESTRAVA_BINARY_DIR "/tests/device/device-port-holder");
        if (asNobody) {
            m_process.setProgram(QStringLiteral("setpriv"));
            m_process.setArguments({QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                    QStringLiteral("--clear-groups"), program, port});
        } else {
            m_process.setProgram(program);
            m_process.setArguments({port});
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        return m_process.waitForStarted(5000);
    }
    // setpriv runs the program in its own process.
    qint64 pid() const { return m_process.processId(); }
    // Its next line of output, or "" when none comes.
    QString reply(const QString &line = QString())
    {
        if (!line.isEmpty())
            m_process.write((line + QLatin1Char('\n')).toUtf8());
        QDeadlineTimer deadline(5000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(100);
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    void quit()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // Ends it as a crash or an out-of-memory kill would: nothing of its own is cleaned up.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};
