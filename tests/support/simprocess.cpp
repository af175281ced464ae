/*
 * Runs a simulator as a child process and talks to it line by line. startWith launches it and
 * reads its output until the subclass's isReady() holds. readLines splits the collected output
 * into lines, queues "ok"/"error" answers for command() and hands every other line to takeLine.
 * Each "ready path=" line opens that pty read-only and keeps the descriptor. Kept descriptors move
 * to a file-wide list when the simulator restarts or the object is destroyed, and
 * releaseEndedSimulatorPorts() closes them all.
 */
#include "tests/support/simprocess.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>

#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr int kStartTimeoutMs = 5000;
constexpr int kAnswerTimeoutMs = 3000;
// How long a stop waits for the process to go, first after the polite request, then after
// the kill.
constexpr int kStopTimeoutMs = 2000;
// Poll step while waiting for output.
constexpr int kReadStepMs = 50;

// The kept ptys of simulators that have ended, until the test's program has stopped.
std::vector<int> endedPorts;
} // namespace

void releaseEndedSimulatorPorts()
{
    for (int fd : endedPorts)
        ::close(fd);
    endedPorts.clear();
}

SimProcess::SimProcess(const char *name, QString program) : m_name(name)
{
    m_process.setProgram(program);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimProcess::~SimProcess()
{
    // The kept port is passed to endedPorts rather than closed, so its number stays reserved until
    // releaseEndedSimulatorPorts().
    stop();
    if (m_keptPort >= 0)
        endedPorts.push_back(m_keptPort);
}

bool SimProcess::startWith(const QStringList &arguments)
{
    m_process.setArguments(arguments);
    m_process.start();
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        qWarning() << m_name << "did not start:" << m_process.errorString();
        return false;
    }
    QDeadlineTimer deadline(kStartTimeoutMs);
    // The loop also stops when the process exits, so a simulator that dies early fails at once
    // instead of after 5 s.
    while (!isReady() && !deadline.hasExpired() && isRunning())
        readLines(kReadStepMs);
    if (!isReady())
        qWarning() << m_name << "gave no pty";
    return isReady();
}

void SimProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // At most about 4 s in all: 2 s for terminate, then 2 s after kill.
    m_process.terminate();
    if (!m_process.waitForFinished(kStopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(kStopTimeoutMs);
    }
}

void SimProcess::readLines(int waitMs)
{
    // It waits only when nothing is buffered, so a call with data already there returns without
    // delay.
    if (m_process.bytesAvailable() == 0)
        m_process.waitForReadyRead(waitMs);
    // A partial last line stays in m_pending until a later read brings its newline.
    m_pending += QString::fromUtf8(m_process.readAllStandardOutput());
    int eol;
    while ((eol = m_pending.indexOf(QLatin1Char('\n'))) >= 0) {
        const QString line = m_pending.left(eol);
        m_pending.remove(0, eol + 1);
        // A "ready" line is not an answer, so it reaches takeLine and is also handled below.
        if (line.startsWith(QLatin1String("ok ")) || line.startsWith(QLatin1String("error ")))
            m_answers.append(line);
        else
            takeLine(line);
        static const QLatin1String ready("ready path=");
        if (line.startsWith(ready)) {
            // Started again: the earlier pty has ended.
            if (m_keptPort >= 0)
                endedPorts.push_back(m_keptPort);
            // Read-only and never read from: what the simulator sends stays for the program.
            m_keptPort = ::open(QFile::encodeName(line.mid(ready.size()).section(QLatin1Char(' '), 0, 0)).constData(),
                                O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        }
    }
}

bool SimProcess::command(const QString &line)
{
    m_process.write((line + QLatin1Char('\n')).toUtf8());
    m_process.waitForBytesWritten(kAnswerTimeoutMs);
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    while (!deadline.hasExpired() && isRunning()) {
        readLines(kReadStepMs);
        for (int i = 0; i < m_answers.size(); ++i) {
            // The answer is matched by its ending, e.g. "set x" by "ok set x". Answers to other
            // lines stay queued for later commands.
            if (m_answers.at(i).endsWith(QLatin1Char(' ') + line)) {
                const bool ok = m_answers.takeAt(i).startsWith(QLatin1String("ok "));
                if (!ok)
                    qWarning() << m_name << "refused" << line;
                return ok;
            }
        }
    }
    qWarning() << m_name << "did not answer" << line;
    return false;
}
