// Runs the device thread against the device simulator over a pty, on the real clock, for
// a while (60 s unless --seconds says otherwise) and prints the transactions done and
// failed, their mean time, the CPU time of the whole process and its resident memory.
// Target: below 0.03 s of CPU per minute of polling, at most 2 wake-ups a second of the
// device thread, and no growth of resident memory, judged by the slope of a sample a
// second after the warm-up (a longer run judges it more finely).
//
// The figures per thread come from outside: the program runs the measured loop as a child
// (--child) and samples the child's threads once a second (tools/common/threadstats.py),
// printing the medians of those samples beside the totals. With --baseline DIR it first
// measures the bench-device of the build in DIR (an older program, run as it is) the
// same way, so that both sets of figures come from one run on one machine.
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/devicelinks.h"
#include "device/serial_thread.h"
#include "tests/support/devsimprocess.h"
#include "tests/support/testenv.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

namespace {

constexpr double kTargetCpuPerMinute = 0.03;
// The child is sampled after this long: the simulator and the pty are up, the port open.
constexpr int kSampleDelaySeconds = 5;
// Resident memory is sampled again after this warm-up, once libraries and buffers are in
// place, so that growth over the run is not confused with start-up.
constexpr int kWarmUpSeconds = 10;
// Resident memory grows by no more than this an hour (70 MB in a month of running): a
// leak of a few dozen bytes per transaction passes it.
constexpr double kMaxGrowthKbPerHour = 100;
// Resident memory moves in steps as the allocator takes memory and gives it back, up to
// its trim threshold (128 kB) at once. One such step is not a leak: the limit of a run
// allows for the slope the worst-placed step gives over its span.
constexpr long kRssStepKb = 128;

struct Stats
{
    std::atomic<long> done{0};
    std::atomic<long> failed{0};
    std::atomic<long long> totalNs{0};
    std::atomic<long> opens{0};
};

// The real libmodbus link, timed: one call is one transaction (request and reply).
class TimedLink : public ModbusLink
{
public:
    TimedLink(std::unique_ptr<ModbusLink> inner, Stats &stats) : m_inner(std::move(inner)), m_stats(stats) {}
    bool setSlave(int slave) override { return m_inner->setSlave(slave); }
    int readInputBits(int a, int c, uint8_t *d) override { return timed([&] { return m_inner->readInputBits(a, c, d); }); }
    int readRegisters(int a, int c, uint16_t *d) override { return timed([&] { return m_inner->readRegisters(a, c, d); }); }
    int readInputRegisters(int a, int c, uint16_t *d) override
    {
        return timed([&] { return m_inner->readInputRegisters(a, c, d); });
    }
    RegisterWrite writeRegister(int a, uint16_t v) override
    {
        RegisterWrite outcome = RegisterWrite::NotSent;
        timed([&] {
            outcome = m_inner->writeRegister(a, v);
            return outcome == RegisterWrite::Confirmed ? 1 : -1;
        });
        return outcome;
    }

private:
    template<typename F>
    int timed(F call)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = call();
        m_stats.totalNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        (rc < 0 ? m_stats.failed : m_stats.done)++;
        return rc;
    }
    std::unique_ptr<ModbusLink> m_inner;
    Stats &m_stats;
};

class TimedBackend : public ModbusBackend
{
public:
    explicit TimedBackend(Stats &stats) : m_stats(stats) {}
    std::unique_ptr<ModbusLink> open(const SerialLineParams &params) override
    {
        auto link = rtuModbusBackend().open(params);
        if (!link)
            return nullptr;
        ++m_stats.opens;
        return std::make_unique<TimedLink>(std::move(link), m_stats);
    }

private:
    Stats &m_stats;
};

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The least-squares slope of samples taken one a second, in kB per hour.
double slopeKbPerHour(const QList<long> &kb)
{
    const qsizetype n = kb.size();
    if (n < 2)
        return 0;
    const double meanX = double(n - 1) / 2;
    double meanY = 0;
    for (long y : kb)
        meanY += double(y) / double(n);
    double cov = 0, var = 0;
    for (qsizetype x = 0; x < n; ++x) {
        cov += (double(x) - meanX) * (double(kb[x]) - meanY);
        var += (double(x) - meanX) * (double(x) - meanX);
    }
    return cov / var * 3600;
}

// The largest slope one step of kRssStepKb gives over a span of seconds (a step at its
// middle: 1.5 step / span), in kB per hour.
double stepSlopeKbPerHour(double spanSeconds)
{
    return spanSeconds > 0 ? 1.5 * double(kRssStepKb) / spanSeconds * 3600 : 0;
}

// The history, e-mail and SMS threads drain these in the program.
void drainEventQueues()
{
    takeAllEvents(dbEventQueue, dbEventQueueLock);
    takeAllEvents(emailEventQueue, emailEventQueueLock);
    takeAllEvents(smsEventQueue, smsEventQueueLock);
}

// Runs one measured child and samples its threads; returns the child's exit code.
int measureChild(QTextStream &out, const QString &label, const QString &program, const QStringList &arguments,
                 int seconds)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, arguments);
    if (!child.waitForStarted()) {
        out << label << ": cannot start " << program << Qt::endl;
        return 1;
    }
    QThread::sleep(kSampleDelaySeconds);
    QProcess sampler;
    sampler.setProcessChannelMode(QProcess::ForwardedChannels);
    out << Qt::flush;
    sampler.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(KESTRAVA_THREADSTATS), QStringLiteral("--label"), label,
                   QString::number(child.processId()), QString::number(seconds)});
    sampler.waitForFinished(-1);
    child.waitForFinished(-1);
    out << "  the loop's own account:\n";
    for (const QByteArray &line : child.readAll().split('\n'))
        if (!line.isEmpty())
            out << "    " << QString::fromLocal8Bit(line) << "\n";
    out << Qt::endl;
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Device thread against the simulator over a pty"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("seconds"), QStringLiteral("Seconds of polling (60)."), QStringLiteral("N"),
                      QStringLiteral("60")});
    parser.addOption({QStringLiteral("family"), QStringLiteral("three, single or inverter (three)."),
                      QStringLiteral("F"), QStringLiteral("three")});
    parser.addOption({QStringLiteral("baseline"),
                      QStringLiteral("Measure the bench-device of the build in DIR first, in the same run."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("child"), QStringLiteral("Run the measured loop itself (the parent samples it).")});
    parser.process(app);
    const int seconds = parser.value(QStringLiteral("seconds")).toInt();
    const QString family = parser.value(QStringLiteral("family"));
    const QString protocol = family == QLatin1String("single") ? QStringLiteral("1")
                             : family == QLatin1String("inverter") ? QStringLiteral("3")
                                                                    : QStringLiteral("0");
    QTextStream out(stdout);
    if (seconds <= 0) {
        out << "--seconds needs a positive number" << Qt::endl;
        return 2;
    }
    if (!parser.isSet(QStringLiteral("child"))) {
        // The child runs a little longer than it is sampled, so that its start and its
        // end fall outside the samples.
        const QString childSeconds = QString::number(seconds + kSampleDelaySeconds + 2);
        out << "device loop alone, family " << family << ", " << seconds << " s sampled per build; "
            << "CPU in s per minute, medians of per-second samples beside the whole span\n"
            << Qt::endl;
        int rc = 0;
        if (parser.isSet(QStringLiteral("baseline"))) {
            const QString dir = QDir(parser.value(QStringLiteral("baseline"))).absolutePath();
            const QString old = dir + QStringLiteral("/tools/bench-device/bench-device");
            if (!QFileInfo(old).isExecutable()) {
                out << "no " << old << Qt::endl;
                return 2;
            }
            measureChild(out, QStringLiteral("before (%1)").arg(dir), old,
                         {QStringLiteral("--seconds"), childSeconds, QStringLiteral("--family"), family}, seconds);
        }
        rc = measureChild(out, QStringLiteral("after (this build)"), QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--child"), QStringLiteral("--seconds"), childSeconds,
                           QStringLiteral("--family"), family},
                          seconds);
        return rc;
    }

    TestEnv env; // a temporary data folder; the device thread reads the real clock below
    setAppClock(nullptr);
    DevSimProcess sim;
    if (!sim.start({QStringLiteral("--family"), family, QStringLiteral("--log"), QStringLiteral("/dev/null")}))
        return 1;
    useSerialDevice(sim.path(), protocol, QStringLiteral("1"), QStringLiteral("2"));

    Stats stats;
    TimedBackend backend(stats);
    serial_thread thread;
    thread.setBackends(&backend, nullptr);

    const long rssStart = residentKb();
    const double cpuStart = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    thread.start();
    long rssWarm = -1;
    QList<long> rssSamples; // one a second from the warm-up on
    for (int s = 1; s <= seconds; ++s) {
        QThread::sleep(1);
        drainEventQueues();
        if (s == std::min(kWarmUpSeconds, seconds))
            rssWarm = residentKb();
        if (s >= std::min(kWarmUpSeconds, seconds))
            rssSamples << residentKb();
    }
    thread.stop();
    thread.wait();
    const double cpu = cpuSeconds() - cpuStart;
    const long rssEnd = residentKb();
    const double wallS = wall.elapsed() / 1000.0;

    const long total = stats.done + stats.failed;
    const double cpuPerMinute = cpu * 60.0 / wallS;
    out << QStringLiteral("device thread, %1 (protocol %2) over %3, %4 s\n")
               .arg(family, protocol, sim.path())
               .arg(wallS, 0, 'f', 1);
    out << QStringLiteral("transactions: %1 done, %2 failed, mean %3 ms; port opened %4 times; link state %5\n")
               .arg(stats.done.load())
               .arg(stats.failed.load())
               .arg(total ? stats.totalNs.load() / 1e6 / double(total) : 0.0, 0, 'f', 2)
               .arg(stats.opens.load())
               .arg(upsInfo.commState.load());
    out << QStringLiteral("cpu: %1 s for the whole process, %2 s per minute (target below %3)\n")
               .arg(cpu, 0, 'f', 3)
               .arg(cpuPerMinute, 0, 'f', 3)
               .arg(kTargetCpuPerMinute, 0, 'f', 2);
    out << QStringLiteral("resident memory: %1 kB at start, %2 kB after %3 s, %4 kB at the end\n")
               .arg(rssStart)
               .arg(rssWarm)
               .arg(std::min(kWarmUpSeconds, seconds))
               .arg(rssEnd);
    const double growth = slopeKbPerHour(rssSamples);
    const double spanSeconds = double(rssSamples.size() - 1);
    const double growthLimit = kMaxGrowthKbPerHour + stepSlopeKbPerHour(spanSeconds);
    out << QStringLiteral("resident growth: %1 kB per hour by least squares over %2 samples in %3 s "
                          "(limit %4: target %5 and one allocator step of %6 kB)\n")
               .arg(growth, 0, 'f', 0)
               .arg(rssSamples.size())
               .arg(spanSeconds, 0, 'f', 0)
               .arg(growthLimit, 0, 'f', 0)
               .arg(kMaxGrowthKbPerHour, 0, 'f', 0)
               .arg(kRssStepKb);
    const bool ok = stats.failed == 0 && cpuPerMinute < kTargetCpuPerMinute && growth <= growthLimit;
    out << (ok ? "result: within target" : "result: OUTSIDE TARGET") << Qt::endl;
    return ok ? 0 : 1;
}
