// Cross-check of the serial transport against an independent slave: Debian's pymodbus
// RTU server (pymodbus_slave.py) on one end of a socat pty pair, the device thread on the
// other. The values the slave serves must come out decoded, and a command word must
// arrive as the register write it stands for.
#include "core/state/commandqueue.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/serial_thread.h"
#include "tests/support/testenv.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QReadLocker>
#include <QtTest>

namespace {
// Bounds both the wait for socat's two pty links and the wait for the slave's ready line.
constexpr int kStartTimeoutMs = 10000;

// Waits until the process prints a line starting with prefix; the line, or "".
QString waitForLine(QProcess &p, const QString &prefix, QString *seen, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        *seen += QString::fromUtf8(p.readAllStandardOutput());
        // Rescans everything gathered so far, not only the new chunk, so a line split across two
        // reads is still found once it is whole.
        for (const QString &line : seen->split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                return line;
        // Checked after reading, so output printed just before the process exited is still
        // searched once.
        if (p.state() != QProcess::Running)
            break;
        // Waits at most 50 ms for more output, so the deadline and the process state are checked
        // again often.
        p.waitForReadyRead(50);
    }
    // Empty on timeout or on exit; callers test isEmpty().
    return QString();
}
} // namespace

class TestDevicePymodbus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void threePhasePlanAndCommand();

private:
    // Holds the two pty links, which go with the directory when the test object is destroyed.
    QTemporaryDir dir;
    QProcess socat;
    QProcess slave;
    // Kept across calls, so the later wait for the write line sees all earlier output and can
    // print it on failure.
    QString slaveOutput;
};

void TestDevicePymodbus::initTestCase()
{
    const QString a = dir.filePath(QStringLiteral("slave-end"));
    const QString b = dir.filePath(QStringLiteral("master-end"));
    // Two linked ptys in raw mode without echo: what one end writes the other reads, as over a
    // serial cable.
    socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + a,
                                          QStringLiteral("pty,raw,echo=0,link=") + b});
    QVERIFY2(socat.waitForStarted(), "socat is missing (tools/install-deps installs it)");
    QDeadlineTimer deadline(kStartTimeoutMs);
    // The links appear only some time after socat starts, so this polls every 20 ms until both
    // exist or the deadline passes.
    while (!(QFileInfo::exists(a) && QFileInfo::exists(b)) && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(QFileInfo::exists(a) && QFileInfo::exists(b));

    // Debian's Python modules are seen by /usr/bin/python3 only.
    slave.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    slave.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/device/pymodbus_slave.py"), a});
    QVERIFY(slave.waitForStarted());
    // The slave prints "ready" once it listens; without this wait the first requests could go
    // unanswered.
    QVERIFY2(!waitForLine(slave, QStringLiteral("ready"), &slaveOutput, kStartTimeoutMs).isEmpty(),
             "the pymodbus slave did not start");
}

void TestDevicePymodbus::cleanupTestCase()
{
    // Each is asked to end, killed after 3 s if it has not, then waited for again so it is reaped.
    for (QProcess *p : {&slave, &socat}) {
        p->terminate();
        if (!p->waitForFinished(3000))
            p->kill();
        p->waitForFinished(3000);
    }
}

void TestDevicePymodbus::threePhasePlanAndCommand()
{
    TestEnv env;
    // Baud code 4 is 9600, as the slave's side.
    useSerialDevice(dir.filePath(QStringLiteral("master-end")), QStringLiteral("0"), QStringLiteral("1"),
                    QStringLiteral("4"));
    serial_thread thread;
    // The loop runs on this thread: beginLoop once, then one loopPass for each second the clock
    // moves.
    thread.beginLoop();
    auto runSteps = [&](int steps) {
        // Two passes per step, since a step comes every second pass.
        for (int pass = 0; pass < 2 * steps; ++pass) {
            env.clock().advanceMs(1000);
            thread.loopPass();
        }
    };

    runSteps(5); // ids 3, 4, 5, 1, 2
    // A zero fail count after five steps means every read was answered.
    QCOMPARE(thread.currentFailCount(), 0);
    QCOMPARE(upsInfo.commState.load(), int(CommOk));
    {
        QReadLocker l(&upsInfo.lock);
        QCOMPARE(upsInfo.sysTemp, QStringLiteral("42.1"));
        QCOMPARE(upsInfo.values[InputVolt], QStringLiteral("230.1/229.8/231.0"));
        QCOMPARE(upsInfo.values[OutputVolt], QStringLiteral("220.0/221.0/219.0"));
        QCOMPARE(upsInfo.values[BypassActPower], QStringLiteral("150.0/140.0/-10.0"));
        QCOMPARE(upsInfo.values[PVTotalGen], QStringLiteral("6553.6"));
        // The name keeps its NUL padding, filling the field to 16 characters.
        QCOMPARE(upsInfo.deviceName, QStringLiteral("ABCD") + QString(12, QChar(0)));
        QCOMPARE(upsInfo.deviceProtocolVersion, QStringLiteral("1.2"));
        QCOMPARE(int(upsInfo.pvInputCount), 2);
        QCOMPARE(upsInfo.pvInputTable[0].voltage, QStringLiteral("380.5"));
        QCOMPARE(upsInfo.pvInputTable[2].voltage, QStringLiteral("390.0"));
        QCOMPARE(int(upsInfo.statusBits[3]), 1);
        QCOMPARE(int(upsInfo.statusBits[20]), 1);
        QCOMPARE(upsInfo.supportFlags[0], uint16_t(0x1234));
        QCOMPARE(int(upsInfo.inverterMode), 2);
    }
    QVERIFY(settingsValid);

    appendCommand(QStringLiteral("selfTest1Min"));
    // The queued word takes the next step's slot, so one step is enough to send it.
    runSteps(1);
    // The write may be logged after runSteps returns, so the slave's output is read for up to 3 s
    // more.
    QVERIFY2(!waitForLine(slave, QStringLiteral("write 5 65535"), &slaveOutput, 3000).isEmpty(),
             qPrintable(slaveOutput));
}

QTEST_GUILESS_MAIN(TestDevicePymodbus)
#include "tst_devicepymodbus.moc"
