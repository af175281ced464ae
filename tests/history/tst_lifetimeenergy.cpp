// The inverter's lifetime energy (input registers 134:135, a 32-bit count of tenths of a
// kWh) from the device simulator over a pty to every place a user reads it: the main
// page's reply, the day's counter file and the CSV export of the snapshots; and the energy
// of the day, the difference of two such counts, to the tenth at any size.
#include "bridge/qmlobject.h"
#include "core/base/dialogs.h"
#include "device/serial_thread.h"
#include "history/historybrowser.h"
#include "tests/history/historyfixture.h"
#include "tests/support/devsimprocess.h"
#include "tests/support/recordingdialogs.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {
// The register pair of the lifetime energy, high half first.
constexpr int kLifetimeHigh = InverterInfo::kLifetimeEnergyIndex;
constexpr int kLifetimeLow = InverterInfo::kLifetimeEnergyIndex + 1;
// The main page's reply: PV power # day energy # lifetime energy # its 0.97 share.
constexpr int kMainGenLifetimeField = 2;
constexpr int kMainGenShownField = 3;
} // namespace

class TestLifetimeEnergy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void counterKeepsEveryDigit_data();
    void counterKeepsEveryDigit();

private:
    void setCounter(quint32 tenths);
    // Both threads, one second of the clock at a time.
    void runSeconds(int seconds);
    QStringList mainGenReply();
    QString exportedSnapshotLine();

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScopedHome> home;
    std::unique_ptr<DevSimProcess> sim;
    std::unique_ptr<serial_thread> device;
    std::unique_ptr<data_thread> history;
    std::unique_ptr<qmlobject> bridge;
    RecordingDialogs answers;
};

void TestLifetimeEnergy::init()
{
    env = std::make_unique<TestEnv>(at(2026, 1, 15, 10, 4, 40));
    home = std::make_unique<ScopedHome>(env->root() + QStringLiteral("/home"), true);
    initEventTexts();
    sim = std::make_unique<DevSimProcess>();
    device = std::make_unique<serial_thread>();
    history = std::make_unique<data_thread>();
    bridge = std::make_unique<qmlobject>();
    answers = RecordingDialogs();
    setDialogs(&answers);
    QVERIFY(sim->start({QStringLiteral("--family"), QStringLiteral("inverter"), QStringLiteral("--steady")}));
    useSerialDevice(sim->path(), QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("4"));
}

void TestLifetimeEnergy::cleanup()
{
    setDialogs(nullptr);
    bridge.reset();
    history.reset();
    device.reset();
    sim.reset();
    home.reset();
    env.reset();
}

void TestLifetimeEnergy::setCounter(quint32 tenths)
{
    QVERIFY(sim->command(QStringLiteral("reg %1 %2").arg(kLifetimeHigh).arg(tenths >> 16).toLatin1()));
    QVERIFY(sim->command(QStringLiteral("reg %1 %2").arg(kLifetimeLow).arg(tenths & 0xFFFF).toLatin1()));
}

void TestLifetimeEnergy::runSeconds(int seconds)
{
    if (!device->loopStarted())
        device->beginLoop();
    for (int i = 0; i < seconds; ++i) {
        env->clock().advanceMs(1000);
        device->loopPass();
        history->threadTimer();
    }
}

QStringList TestLifetimeEnergy::mainGenReply()
{
    QSignalSpy spy(bridge.get(), &qmlobject::sigMainGenInfo);
    bridge->handleMainGenInfo();
    return spy.size() == 1 ? spy.at(0).at(0).toString().split(QLatin1Char('#')) : QStringList();
}

QString TestLifetimeEnergy::exportedSnapshotLine()
{
    answers.saveAnswer = env->root() + QStringLiteral("/home/Documents/out.csv");
    QFile::remove(answers.saveAnswer);
    const QString period = QStringLiteral("20260115");
    bridge->handleOperReportRecord(
        QStringLiteral(R"({"type":"%1","operation":"save","datetime":"%2"})")
            .arg(historyKindType(HistoryKind::AnalogRecord), period));
    QFile csv(answers.saveAnswer);
    if (!csv.open(QIODevice::ReadOnly))
        return QStringLiteral("<no export>");
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.size() == 2 ? lines.at(1) : QStringLiteral("<%1 lines>").arg(lines.size());
}

void TestLifetimeEnergy::counterKeepsEveryDigit_data()
{
    QTest::addColumn<quint32>("tenths");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // the main page's 0.97 share

    QTest::newRow("zero") << quint32(0) << "0" << "0";
    QTest::newRow("six digits") << quint32(1234567) << "123456.7" << "119752.999";
    QTest::newRow("past a million") << quint32(12345678) << "1234567.8" << "1197530.766";
    QTest::newRow("largest count") << quint32(0xFFFFFFFF) << "429496729.5" << "416611827.615";
}

void TestLifetimeEnergy::counterKeepsEveryDigit()
{
    QFETCH(quint32, tenths);
    QFETCH(QString, text);
    QFETCH(QString, shown);
    setCounter(tenths);

    // Across the save minute 10:05: the day's first counter row and a snapshot row.
    runSeconds(40);
    QCOMPARE(inverterValueNow(InverterInfo::kLifetimeEnergyIndex), text);
    const QStringList reply = mainGenReply();
    QCOMPARE(reply.size(), 4);
    QCOMPARE(reply.at(kMainGenLifetimeField), text);
    QCOMPARE(reply.at(kMainGenShownField), shown);

    const QDate day(2026, 1, 15);
    QCOMPARE(readRawRows(historyFilePath(HistoryFile::TotalGenByDay, DeviceFamily::Inverter, day),
                         QStringLiteral("select totalgen from totalgenbyday")),
             (QList<QStringList>{{text}}));
    QCOMPARE(exportedSnapshotLine().section(QLatin1Char(','), -1), text);

    // Three tenths later the day has made 0.3 kWh, whatever the size of the count (the
    // largest has no room left to grow).
    if (tenths > 0xFFFFFFFF - 3)
        return;
    setCounter(tenths + 3);
    runSeconds(10);
    QCOMPARE(inverterValueNow(InverterInfo::kDayEnergyIndex), QStringLiteral("0.30"));
    QCOMPARE(mainGenReply().value(1), QStringLiteral("0.30"));
    // The next save minute stores the day's energy as the working file keeps it.
    env->clock().set(at(2026, 1, 15, 10, 9, 55));
    runSeconds(10);
    QCOMPARE(readRawRows(historyFilePath(HistoryFile::DayEnergy, DeviceFamily::Inverter, day),
                         QStringLiteral("select daygen from daygen order by Date")),
             (QList<QStringList>{{QStringLiteral("0")}, {QStringLiteral("0.3")}}));
}

QTEST_MAIN(TestLifetimeEnergy)
#include "tst_lifetimeenergy.moc"
