/*
 * Turns the simulator's output lines into its pty path, a list of logged requests and a count of
 * junk bytes: takeLine is the override handed each line, and every accessor calls readLines(0)
 * before it answers.
 */
#include "tests/support/devsimprocess.h"

#include <QDeadlineTimer>
#include <QRegularExpression>

DevSimProcess::DevSimProcess() : SimProcess("devsim", program()) {}

QString DevSimProcess::program()
{
    return QStringLiteral(KESTRAVA_BINARY_DIR "/tools/devsim/kestrava-devsim");
}

bool DevSimProcess::start(const QStringList &options)
{
    return startWith(options);
}

void DevSimProcess::takeLine(const QString &line)
{
    // A key=value pair whose value runs to the next blank; a line like "req addr=1 fn=3" yields
    // two pairs.
    static const QRegularExpression field(QStringLiteral("(\\w+)=(\\S+)"));
    if (line.startsWith(QLatin1String("ready "))) {
        // The value of the first pair on the line becomes the path, which makes isReady true.
        m_path = field.match(line).captured(2);
    } else if (line.startsWith(QLatin1String("req "))) {
        Request r;
        for (auto it = field.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            const QString key = m.captured(1);
            // A value that is not a number becomes 0.
            const int n = m.captured(2).toInt();
            // Unknown keys are ignored, and fields the line lacks stay -1.
            if (key == QLatin1String("addr"))
                r.addr = n;
            else if (key == QLatin1String("fn"))
                r.fn = n;
            else if (key == QLatin1String("start"))
                r.start = n;
            else if (key == QLatin1String("count"))
                r.count = n;
            else if (key == QLatin1String("value"))
                r.value = n;
            else if (key == QLatin1String("reply"))
                r.reply = m.captured(2);
        }
        m_requests.append(r);
    } else if (line.startsWith(QLatin1String("junk "))) {
        // Counts add up across lines until clearRequests.
        m_junkBytes += field.match(line).captured(2).toInt();
    }
}

int DevSimProcess::junkBytes()
{
    readLines(0);
    return m_junkBytes;
}

QList<DevSimProcess::Request> DevSimProcess::requests()
{
    readLines(0);
    return m_requests;
}

bool DevSimProcess::waitForRequests(int n, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    readLines(0);
    // Stops on the deadline or when the simulator exits, so the result can be false.
    while (m_requests.size() < n && !deadline.hasExpired() && isRunning())
        readLines(50);
    return m_requests.size() >= n;
}

void DevSimProcess::clearRequests()
{
    // Reads first, so lines already output are cleared too instead of turning up later.
    readLines(0);
    m_requests.clear();
    m_junkBytes = 0;
}
