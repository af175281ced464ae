#pragma once
// Another program a test runs beside its own, as a second program on the machine would run:
// it is read line by line, asked to end by the end of its standard input (after a last line
// where it takes one), killed when it does not end in time, or killed at once, as a crash or
// an out-of-memory kill ends a program, leaving behind whatever it made.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

class PeerProcess
{
public:
    // Long enough for a loaded machine to start or end a small program.
    static constexpr int kWaitMs = 5000;

    PeerProcess() { m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~PeerProcess() { quit(); }
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    bool start(const QString &program, const QStringList &arguments)
    {
        m_process.start(program, arguments);
        return m_process.waitForStarted(kWaitMs);
    }
    // The same program run as user nobody; setpriv runs it in its own process.
    bool startAsNobody(const QString &program, const QStringList &arguments)
    {
        return start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"),
                                                            QStringLiteral("--regid=65534"),
                                                            QStringLiteral("--clear-groups"), program}
                                                    + arguments);
    }
    qint64 pid() const { return m_process.processId(); }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // Its next line of output without its line end, after sending line when one is given;
    // "" when none comes in time or the program ends first.
    QString reply(const QString &line = QString())
    {
        if (!line.isEmpty())
            m_process.write((line + QLatin1Char('\n')).toUtf8());
        QDeadlineTimer deadline(kWaitMs);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }

    // Ends it as a program that is told to end: lastLine (where given), then the end of its
    // input; killed when it has not ended in time. Returns once it has ended.
    void quit(const QByteArray &lastLine = QByteArray())
    {
        if (!running())
            return;
        if (!lastLine.isEmpty())
            m_process.write(lastLine + '\n');
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(kWaitMs))
            kill();
    }
    // Ends it as a crash would: nothing of its own is cleaned up. Returns once it has ended.
    void kill()
    {
        if (!running())
            return;
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

private:
    QProcess m_process;
};
