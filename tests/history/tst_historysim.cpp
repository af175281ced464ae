// The history thread beside the device thread polling the device simulator over a pty, both
// on the test's fixed clock: what the device reports reaches the snapshot, generation and
// event files of its family.
#include "tests/history/historyfixture.h"

#include "core/base/helpers.h"
#include "device/serial_thread.h"
#include "device/transactions.h"
#include "tests/device/simlink.h"
#include "tests/support/devsimprocess.h"
#include "tests/support/quicktry.h"


#include <memory>

namespace {
// The position of an inverter value in a snapshot row: after the time, in column order.
int snapshotColumn(int valueIndex)
{
    const HistoryValueColumns set = historyValueColumns(DeviceFamily::Inverter);
    for (int i = 0; i < set.count; ++i) {
        if (set.columns[i].valueIndex == valueIndex)
            return i + 1;
    }
    return -1;
}
}

class TestHistorySim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void deviceValuesReachTheFiles_data();
    void deviceValuesReachTheFiles();
    void startInsideASaveMinuteWaitsForTheLifetimeCounter();
    void linkBackWithinASaveMinuteSavesWhatTheDeviceSentSince();
    void sleepingThreadsSaveOnceTheCycleIsWhole();

private:
    // Both threads' work in one second of the clock: the device thread's step, then the tick.
    void runSecond()
    {
        env->clock().advanceMs(1000);
        device->loopPass();
        history->threadTimer();
    }

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<DevSimProcess> sim;
    std::unique_ptr<ModbusBackend> link;
    std::unique_ptr<serial_thread> device; // after the link: closes it while it exists
    std::unique_ptr<data_thread> history;
};

void TestHistorySim::init()
{
    env = std::make_unique<TestEnv>(at(2026, 1, 15, 10, 4, 40));
    sim = std::make_unique<DevSimProcess>();
    link = makeRtuModbusBackend(kSimLinkTimings);
    device = std::make_unique<serial_thread>();
    device->setBackends(link.get(), nullptr);
    history = std::make_unique<data_thread>();
}

void TestHistorySim::cleanup()
{
    // A case that failed while both threads ran leaves them running.
    history->stop();
    history->quit();
    device->stop();
    history->wait();
    device->wait();
    history.reset();
    device.reset();
    link.reset();
    sim.reset();
    env.reset();
}

void TestHistorySim::deviceValuesReachTheFiles_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("protocol");
    QTest::newRow("three-phase UPS") << "three" << "0";
    QTest::newRow("inverter") << "inverter" << "3";
}

void TestHistorySim::deviceValuesReachTheFiles()
{
    QFETCH(QString, family);
    QFETCH(QString, protocol);
    QVERIFY(sim->start({QStringLiteral("--family"), family, QStringLiteral("--steady")}));
    useSerialDevice(sim->path(), protocol, QStringLiteral("1"), QStringLiteral("4"));

    // Both threads' work, one second at a time, across the save minute 10:05.
    device->beginLoop();
    QStringList heldAtSave;
    const DeviceFamily fam = deviceFamily(protocol);
    const HistoryValueColumns columns = historyValueColumns(fam);
    for (int second = 0; second < 40; ++second) {
        env->clock().advanceMs(1000);
        device->loopPass();
        if (env->clock().now().time() == QTime(10, 5, 0)) {
            QCOMPARE(upsInfo.commState.load(), int(CommOk));
            QReadLocker locker(&upsInfo.lock);
            for (int i = 0; i < columns.count; ++i) {
                const int index = columns.columns[i].valueIndex;
                heldAtSave << (fam == DeviceFamily::Inverter ? inverterInfo.values[index] : upsInfo.values[index]);
            }
        }
        history->threadTimer();
    }
    QCOMPARE(heldAtSave.size(), columns.count);

    const QDate day(2026, 1, 15);
    const QList<QStringList> snapshot =
        readRawRows(historyFilePath(HistoryFile::AnalogData, fam, day), QStringLiteral("select * from analogdata"));
    QCOMPARE(snapshot.size(), 1);
    QCOMPARE(snapshot.first().first(), QStringLiteral("2026/01/15 10:05"));
    for (int i = 0; i < columns.count; ++i) {
        const QString &held = heldAtSave.at(i);
        // The simulator's texts carry one decimal already; the inverter's day energy is the
        // history thread's own (no save before this one today, so "0").
        QString expected = fam == DeviceFamily::Inverter ? held : formatPhases(held, 1);
        if (columns.columns[i].valueIndex == InverterInfo::kDayEnergyIndex && fam == DeviceFamily::Inverter)
            expected = QStringLiteral("0");
        QCOMPARE(snapshot.first().at(i + 1), expected);
    }
    if (fam == DeviceFamily::ThreePhaseUps)
        QCOMPARE(snapshot.first().at(1 + InputVolt), QStringLiteral("230.1/229.8/231.0"));

    // The link came up: its event is in the month's log.
    const QList<QStringList> events = readRawRows(historyFilePath(HistoryFile::EventLog, fam, day),
                                                  QStringLiteral("select Description from alarmdata"));
    QVERIFY(events.contains(QStringList{QString::number(EventCommSucceed)}));
    // And the whole generation chain of the family was written.
    QCOMPARE(rowCount(historyFilePath(HistoryFile::DayGen, fam, day), "daygen"), 1);
    QCOMPARE(rowCount(historyFilePath(HistoryFile::MonthGen, fam, day), "monthgen"), 1);
    QCOMPARE(rowCount(historyFilePath(HistoryFile::YearGen, fam, day), "yeargen"), 1);
    QCOMPARE(rowCount(historyFilePath(HistoryFile::TotalGen, fam, day), "totalgen"), 1);
    if (fam == DeviceFamily::Inverter) {
        QCOMPARE(readRawRows(historyFilePath(HistoryFile::TotalGenByDay, fam, day),
                             QStringLiteral("select totalgen from totalgenbyday")),
                 (QList<QStringList>{{heldAtSave.last()}}));
    }
}

void TestHistorySim::startInsideASaveMinuteWaitsForTheLifetimeCounter()
{
    // Started at 10:05:00: the first answer (the model block) comes at 10:05:02, the lifetime
    // counter in the next step.
    env->clock().set(at(2026, 1, 15, 10, 5, 0));
    QVERIFY(sim->start({QStringLiteral("--family"), QStringLiteral("inverter"), QStringLiteral("--steady")}));
    useSerialDevice(sim->path(), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("4"));
    device->beginLoop();
    while (env->clock().now().time() < QTime(10, 6, 0))
        runSecond();

    const QString lifetime = inverterValueNow(InverterInfo::kLifetimeEnergyIndex);
    QVERIFY(numberOrZero<double>(lifetime) > 0);
    const QDate day(2026, 1, 15);
    const DeviceFamily fam = DeviceFamily::Inverter;
    QCOMPARE(tableRows(historyFilePath(HistoryFile::TotalGenByDay, fam, day), "totalgenbyday"),
             QStringList{"20260115 10:05|" + lifetime});
    QCOMPARE(tableRows(historyFilePath(HistoryFile::DayEnergy, fam, day), "daygen"), QStringList{"20260115 10:05|0"});
    QCOMPARE(tableRows(historyFilePath(HistoryFile::MonthGen, fam, day), "monthgen"), QStringList{"15|20260115|0"});
    QCOMPARE(inverterValueNow(InverterInfo::kDayEnergyIndex), QStringLiteral("0"));
    // The snapshot and the day curve hold what the device sent, not empty texts.
    const QString power = inverterValueNow(131);
    QVERIFY(!power.isEmpty());
    QCOMPARE(tableRows(historyFilePath(HistoryFile::DayGen, fam, day), "daygen"),
             QStringList{"121|2026/01/15 10:05|" + power});
    const QList<QStringList> snapshot =
        readRawRows(historyFilePath(HistoryFile::AnalogData, fam, day), QStringLiteral("select * from analogdata"));
    QCOMPARE(snapshot.size(), 1);
    QCOMPARE(snapshot.first().value(snapshotColumn(InverterInfo::kLifetimeEnergyIndex)), lifetime);
    QCOMPARE(snapshot.first().value(snapshotColumn(131)), power);
}

void TestHistorySim::linkBackWithinASaveMinuteSavesWhatTheDeviceSentSince()
{
    env->clock().set(at(2026, 1, 15, 10, 8, 30));
    QVERIFY(sim->start({QStringLiteral("--family"), QStringLiteral("inverter"), QStringLiteral("--steady")}));
    useSerialDevice(sim->path(), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("4"));
    device->beginLoop();
    // The link is lost five failed steps (ten seconds) later, just before the save minute:
    // each silent step waits for the reply that does not come.
    while (env->clock().now().time() < QTime(10, 9, 48))
        runSecond();
    const QString powerBefore = inverterValueNow(131);
    QVERIFY(!powerBefore.isEmpty());

    // The device falls silent and the link is lost before the save minute; meanwhile its PV
    // power changes.
    QVERIFY(sim->command(QStringLiteral("fault silence always")));
    while (upsInfo.commState.load() != CommLost)
        runSecond();
    QVERIFY(env->clock().now().time() < QTime(10, 10, 0));
    QVERIFY(sim->command(QStringLiteral("reg 131 4321")));
    while (env->clock().now().time() < QTime(10, 10, 0))
        runSecond();
    // It answers again inside the save minute, first with a block that does not hold the PV
    // power (each step but those of transaction 16).
    while (pollPlanId(QStringLiteral("3"), device->currentPollIndex() % kPollPlanSteps) == 16)
        runSecond();
    QVERIFY(sim->command(QStringLiteral("fault none")));
    while (env->clock().now().time() < QTime(10, 11, 0))
        runSecond();

    const QString powerAfter = inverterValueNow(131);
    QVERIFY2(powerAfter != powerBefore, qPrintable(powerAfter));
    const QDate day(2026, 1, 15);
    const DeviceFamily fam = DeviceFamily::Inverter;
    QCOMPARE(tableRows(historyFilePath(HistoryFile::DayGen, fam, day), "daygen"),
             QStringList{"122|2026/01/15 10:10|" + powerAfter});
    const QList<QStringList> snapshot =
        readRawRows(historyFilePath(HistoryFile::AnalogData, fam, day), QStringLiteral("select * from analogdata"));
    QCOMPARE(snapshot.size(), 1);
    QCOMPARE(snapshot.first().value(snapshotColumn(131)), powerAfter);
}

void TestHistorySim::sleepingThreadsSaveOnceTheCycleIsWhole()
{
    // Both threads running, each sleeping until its next moment: a UPS's history thread
    // sleeps to the next minute, so the save of 10:05 comes only if the device thread
    // wakes it when the first whole cycle has been answered.
    env->clock().set(at(2026, 1, 15, 10, 5, 0));
    QVERIFY(sim->start({QStringLiteral("--family"), QStringLiteral("three"), QStringLiteral("--steady")}));
    useSerialDevice(sim->path(), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("4"));
    env->runClock();
    device->start();
    history->start();
    const QString snapshot = historyFilePath(HistoryFile::AnalogData, DeviceFamily::ThreePhaseUps, QDate(2026, 1, 15));
    // The cycle is whole some twenty seconds of the clock into the minute. Unwoken, the
    // history thread would sleep to 10:06, a minute without a save: by the time this waits
    // at most, the clock is well past it.
    constexpr int kSaveWaitMs = 12000;
    QTRY_COMPARE_WITH_TIMEOUT(sqliteRows(snapshot, "select DateTime from analogdata"),
                              QStringList{"2026/01/15 10:05"}, kSaveWaitMs);
    QVERIFY(appClock().now() < at(2026, 1, 15, 10, 6, 0));
}

QTEST_GUILESS_MAIN(TestHistorySim)
#include "tst_historysim.moc"
