// Command words: the event each posts, and the register and value it writes over the
// transport of each protocol code.
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/state/commandqueue.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/serial_thread.h"
#include "device/transactions.h"
#include "tests/device/devicefixture.h"
#include "tests/support/testenv.h"

#include <QtTest>

namespace {
// Marks a row whose word posts no event: the hour words and words outside the table. In a notice's
// text it prints as 0, as commandTable and writeOutcomeOfEveryWord build it with event == kNoEvent
// ? 0 : event.
constexpr int kNoEvent = -1;
// execute returns this in both halves only when neither fake recorded a request. It is kept apart
// from the -2 and -3 that execute returns for a request of the wrong shape.
constexpr int kNothingSent = -1;

// Copies the codes of one event queue, in queue order, under its read lock. The caller then
// compares a snapshot that another thread cannot change halfway. The same helper reads the log,
// the mail and the SMS queues.
QList<int> codesIn(const QList<EventItem> &queue, QReadWriteLock &lock)
{
    QList<int> codes;
    QReadLocker l(&lock);
    for (const EventItem &e : queue)
        codes.append(e.code);
    return codes;
}

// The codes posted to dbEventQueue, which the data rows call the log. Every test compares against
// it as the events that a word posted.
QList<int> eventCodes()
{
    return codesIn(dbEventQueue, dbEventQueueLock);
}

// The warning list's notices of words not written, as "event: reason".
QStringList notSentNotices()
{
    QStringList notices;
    QReadLocker l(&warningListLock);
    for (const EventItem &e : warningList) {
        // Filtering keeps the warning list's order, so a comparison with a list also checks the
        // order in which the notices came (closedTransportSendsNothing expects 67 before 73).
        if (e.code == kCommandNotSentCode)
            notices << QStringLiteral("%1: %2").arg(e.commandEvent).arg(e.reason);
    }
    return notices;
}

// The warning list's notices of words sent without confirmation, as "event: reason".
QStringList unconfirmedNotices()
{
    QStringList notices;
    QReadLocker l(&warningListLock);
    for (const EventItem &e : warningList) {
        if (e.code == kCommandUnconfirmedCode)
            notices << QStringLiteral("%1: %2").arg(e.commandEvent).arg(e.reason);
    }
    return notices;
}

// The codes of the warning list's items that are events (no notices).
QList<int> warningEventCodes()
{
    QList<int> codes;
    QReadLocker l(&warningListLock);
    for (const EventItem &e : warningList) {
        // Notices share the warning list with events. Dropping them leaves only the events a word
        // posted there, which the outcome cases compare with the log.
        if (!isNoticeCode(e.code))
            codes << e.code;
    }
    return codes;
}

// How a write ends, on the line of either transport: a reply that confirms it, one lost or
// damaged on its way back, a refusal, or a request the port never sent.
enum class LineOutcome { Confirmed, ReplyLost, Refused, NotSent };

// Scripts the fakes so that the next write of protocol ends so (USB-HID reads no reply:
// there it is sent whole, or cut short).
void scriptWrite(DeviceFixture &f, const QString &protocol, LineOutcome outcome)
{
    // On USB-HID only NotSent changes the fake, by cutting the report short. Every other outcome
    // leaves the fake as the fixture made it, so the report is written. No data row pairs a
    // USB-HID protocol with ReplyLost or Refused.
    if (deviceTransport(protocol) == DeviceTransport::Hid) {
        if (outcome == LineOutcome::NotSent)
            f.hid.faults = {HidFault::ShortWrite};
        return;
    }
    // The array is indexed by int(outcome), so its order must match LineOutcome's declaration:
    // Confirmed, then ReplyLost as Unconfirmed, then Refused, then NotSent. Reordering either list
    // would script the wrong reply.
    const RegisterWrite write[] = {RegisterWrite::Confirmed, RegisterWrite::Unconfirmed, RegisterWrite::Refused,
                                   RegisterWrite::NotSent};
    // Replaces any earlier script with a single outcome, which the next register write consumes.
    f.modbus.writeOutcomes = {write[int(outcome)]};
}

// Words the table does not hold: they do nothing at all.
const QStringList kUnknownWords{QString(), QStringLiteral("Shutdown")};
} // namespace

// Registers LineOutcome with Qt's meta-type system so that QTest::addColumn and QFETCH can carry
// it as a data column.
Q_DECLARE_METATYPE(LineOutcome)

class TestDeviceCommands : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void commandTable_data();
    void commandTable();
    void hidWireBytes_data();
    void hidWireBytes();
    void hourBandRegisterFollowsMode_data();
    void hourBandRegisterFollowsMode();
    void values_data();
    void values();
    void shortHourBandListSendsNothing();
    void invalidAddressSendsNothing_data();
    void invalidAddressSendsNothing();
    void closedTransportSendsNothing();
    void writeOutcomeOfEveryWord_data();
    void writeOutcomeOfEveryWord();
    void clearTotalGenRemovesTodaysFileOnceSent_data();
    void clearTotalGenRemovesTodaysFileOnceSent();
    void clearTotalGenRemovalThatMayNotLastIsTold_data();
    void clearTotalGenRemovalThatMayNotLastIsTold();
    void executeNextCommandOldestFirst();
    void scheduledWordNotSentIsToldToRecipients_data();
    void scheduledWordNotSentIsToldToRecipients();
    void valueQueuedWithWord_data();
    void valueQueuedWithWord();

private:
    // Runs one word on protocol, an hour word with hourBands as queued with it, and
    // returns the register and value written, or kNothingSent in both.
    QPair<int, int> execute(const QString &protocol, const QString &word);

    // Rebuilt by init and dropped by cleanup, so the fakes' recorded requests and scripted
    // outcomes never carry over from one test function or data row to the next.
    std::unique_ptr<DeviceFixture> f;
    // The three band values that execute hands over with an hour word. hour0-7 takes the first,
    // hour8-15 the second and hour16-23 the third, as commandTable's rows expect 100, 200 and 300.
    QStringList hourBands;
};

void TestDeviceCommands::init()
{
    // The fixture's clock is fixed. Notice times (closedTransportSendsNothing) and the day's
    // counter file name (the cleartotalgen tests) can then be compared with values built from the
    // same day.
    f = std::make_unique<DeviceFixture>(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    // Paths are set to the fixture's own locations before the folders are created, so files the
    // tests make and remove stay under the fixture.
    initAppPaths(f->env.dataLocation(), f->env.appDir());
    assignGenTableNames();
    createAppFolders();
    {
        QWriteLocker l(&settingsLock);
        // Each value has a matching expectation in commandTable. Address 3 is the slave execute
        // accepts, countdown 300 is written to register 11, delay 120 to register 12, and depth
        // 1.85 is sent as 185.
        deviceSettings.comAddr = QStringLiteral("3");
        deviceSettings.countdownOffITime = QStringLiteral("300");
        deviceSettings.delayStartITime = QStringLiteral("120");
        deviceSettings.depthDischarge = 1.85;
    }
    {
        QWriteLocker l(&scheduleListLock);
        // Written as the value of shutdown and startupInverter on protocols 3 and 4, where
        // commandTable expects 15.
        preAlarm = QStringLiteral("15");
    }
    hourBands = {QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("300")};
}

void TestDeviceCommands::cleanup()
{
    f.reset();
}

QPair<int, int> TestDeviceCommands::execute(const QString &protocol, const QString &word)
{
    // The open result is not checked here. When a port fails to open, the word is told as not sent
    // and execute reports kNothingSent.
    if (deviceTransport(protocol) == DeviceTransport::Serial)
        f->thread.openModbusPort();
    else
        f->thread.openHid();
    // Clearing both fakes first means that only requests made by this one word are counted.
    f->modbus.requests.clear();
    f->hid.requests.clear();
    f->thread.executeCommand(protocol, word, word.startsWith(QLatin1String("hour")) ? hourBands : QStringList());
    // A serial write is accepted only as a single request with function 6 to slave 3, the address
    // init sets. Anything else, such as two requests or another slave, returns {-2, -2}, which
    // matches no row.
    if (!f->modbus.requests.isEmpty()) {
        const FakeModbusRequest r = f->modbus.requests.takeFirst();
        if (r.function != 6 || r.slave != 3 || !f->modbus.requests.isEmpty())
            return {-2, -2};
        return {r.address, r.count};
    }
    if (!f->hid.requests.isEmpty()) {
        const QByteArray r = f->hid.requests.takeFirst();
        // A USB-HID report must be exactly 9 bytes, with 1 in byte 1 and 6 in byte 2. Byte 1 is 1
        // even when comAddr is 10, as hidWireBytes shows.
        if (r.size() != 9 || r[1] != 1 || r[2] != 6 || !f->hid.requests.isEmpty())
            return {-2, -2};
        // The report is rebuilt from its own register and value through buildHidRequest and
        // compared whole. Only the trailing check bytes can then differ, and a mismatch there
        // returns {-3, -3}.
        const HidRequest expected = buildHidRequest(1, ModbusFunction::WriteSingleRegister, uint16_t(uint8_t(r[3]) << 8 | uint8_t(r[4])),
                                                    uint16_t(uint8_t(r[5]) << 8 | uint8_t(r[6])));
        if (QByteArray(reinterpret_cast<const char *>(expected.data()), 9) != r)
            return {-3, -3}; // CRC
        // Register and value are each read high byte first. For example, bytes F0 0E 00 0F give
        // register 0xF00E and value 15.
        return {uint8_t(r[3]) << 8 | uint8_t(r[4]), uint8_t(r[5]) << 8 | uint8_t(r[6])};
    }
    return {kNothingSent, kNothingSent};
}

// Each row gives the event the word posts and the register and value it writes on that protocol.
// kNothingSent in both means the protocol has no register for the word, and the event column then
// only numbers the notice.
void TestDeviceCommands::commandTable_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("event");
    QTest::addColumn<int>("reg");
    QTest::addColumn<int>("value");
    QTest::newRow("selfTest1Min 0") << "selfTest1Min" << "0" << 67 << 5 << 0xFFFF;
    QTest::newRow("selfTest1Min 2") << "selfTest1Min" << "2" << 67 << 5 << 0xFFFF;
    QTest::newRow("selfTest1Min 3") << "selfTest1Min" << "3" << 67 << 0xF008 << 0xFFFF;
    QTest::newRow("selfTest1Min 4") << "selfTest1Min" << "4" << 67 << 0xF008 << 0xFFFF;
    QTest::newRow("dischargeLow 1") << "dischargeLow" << "1" << 68 << 6 << 0xFFFF;
    QTest::newRow("dischargeLow 4") << "dischargeLow" << "4" << 68 << 0xF009 << 0xFFFF;
    QTest::newRow("cancelTest 2") << "cancelTest" << "2" << 69 << 8 << 0xFFFF;
    QTest::newRow("cancelTest 3") << "cancelTest" << "3" << 69 << 0xF00A << 0xFFFF;
    QTest::newRow("countdownOffInverter 0") << "countdownOffInverter" << "0" << 70 << 11 << 300;
    // countdownOffInverter on protocol 3 writes nothing and posts no event 70. 70 appears only in
    // the notice "70: this device has no such command".
    QTest::newRow("countdownOffInverter 3") << "countdownOffInverter" << "3" << 70 << kNothingSent << kNothingSent;
    QTest::newRow("countdownOffInverter 4") << "countdownOffInverter" << "4" << 70 << 11 << 300;
    QTest::newRow("delayOnInverter 1") << "delayOnInverter" << "1" << 71 << 12 << 120;
    QTest::newRow("delayOnInverter 3") << "delayOnInverter" << "3" << 71 << kNothingSent << kNothingSent;
    QTest::newRow("cancelShutdown 0") << "cancelShutdown" << "0" << 72 << 9 << 0xFFFF;
    QTest::newRow("cancelShutdown 4") << "cancelShutdown" << "4" << 72 << 0xF010 << 0xFFFF;
    QTest::newRow("shutdown 0") << "shutdown" << "0" << 73 << 28 << 0xFFFF;
    QTest::newRow("shutdown 3 lead time") << "shutdown" << "3" << 73 << 0xF00E << 15;
    QTest::newRow("shutdown 4 lead time") << "shutdown" << "4" << 73 << 0xF00E << 15;
    QTest::newRow("startupInverter 2") << "startupInverter" << "2" << 74 << 18 << 0xFFFF;
    QTest::newRow("startupInverter 3 lead time") << "startupInverter" << "3" << 74 << 0xF00F << 15;
    QTest::newRow("startupInverter 4 lead time") << "startupInverter" << "4" << 74 << 0xF00F << 15;
    QTest::newRow("turnOnInverter 0") << "turnOnInverter" << "0" << 73 << kNothingSent << kNothingSent;
    QTest::newRow("turnOnInverter 3") << "turnOnInverter" << "3" << 73 << 0xF000 << 0xFFFF;
    QTest::newRow("turnOffInverter 4") << "turnOffInverter" << "4" << 74 << 0xF001 << 0xFFFF;
    QTest::newRow("turnOffInverter 2") << "turnOffInverter" << "2" << 74 << kNothingSent << kNothingSent;
    QTest::newRow("cancelAlarmVoice 3") << "cancelAlarmVoice" << "3" << 75 << 0xF00B << 0xFFFF;
    QTest::newRow("cancelAlarmVoice 1") << "cancelAlarmVoice" << "1" << 75 << kNothingSent << kNothingSent;
    QTest::newRow("OnBypassSwitch 0") << "OnBypassSwitch" << "0" << 75 << 7 << 0xFF00;
    QTest::newRow("OnBypassSwitch 3") << "OnBypassSwitch" << "3" << 75 << kNothingSent << kNothingSent;
    QTest::newRow("OnBypassSwitch 4") << "OnBypassSwitch" << "4" << 75 << 7 << 0xFF00;
    QTest::newRow("OffBypassSwitch 2") << "OffBypassSwitch" << "2" << 76 << 7 << 0x00FF;
    QTest::newRow("cleartotalgen 3") << "cleartotalgen" << "3" << 76 << 0xF00C << 0xFFFF;
    QTest::newRow("cleartotalgen 1") << "cleartotalgen" << "1" << 76 << kNothingSent << kNothingSent;
    QTest::newRow("depthDischarge 0") << "depthDischarge" << "0" << 77 << 10 << 185;
    QTest::newRow("depthDischarge 3") << "depthDischarge" << "3" << 77 << kNothingSent << kNothingSent;
    // Hour words post no event: only their band value goes out, to registers 31, 32 and 33 in band
    // order.
    QTest::newRow("hour0-7 0") << "hour0-7" << "0" << kNoEvent << 31 << 100;
    QTest::newRow("hour8-15 2") << "hour8-15" << "2" << kNoEvent << 32 << 200;
    QTest::newRow("hour16-23 4") << "hour16-23" << "4" << kNoEvent << 33 << 300;
    QTest::newRow("hour16-23 3") << "hour16-23" << "3" << kNoEvent << kNothingSent << kNothingSent;
    // An unknown protocol code writes nothing for a word that exists. It is told like a missing
    // register, under the word's event 67.
    QTest::newRow("unknown protocol") << "selfTest1Min" << "7" << 67 << kNothingSent << kNothingSent;
    // Words outside the table, including a name that differs from a table word only by case, do
    // nothing: no write, no event and no notice.
    QTest::newRow("empty word") << "" << "0" << kNoEvent << kNothingSent << kNothingSent;
    QTest::newRow("case differs") << "Shutdown" << "0" << kNoEvent << kNothingSent << kNothingSent;
}

void TestDeviceCommands::commandTable()
{
    QFETCH(QString, word);
    QFETCH(QString, protocol);
    QFETCH(int, event);
    QFETCH(int, reg);
    QFETCH(int, value);
    const QPair<int, int> sent = execute(protocol, word);
    QCOMPARE(sent.first, reg);
    QCOMPARE(sent.second, value);
    // The event says the word was sent: only a word written posts it; one that this
    // protocol has no register for is told as not sent instead.
    const bool written = reg != kNothingSent;
    // The event is expected only when a register was written and the word has an event. For
    // example, hour0-7 on 0 writes but posts nothing.
    QCOMPARE(eventCodes(), written && event != kNoEvent ? QList<int>{event} : QList<int>());
    // Only words outside the table leave no trace. A table word without a register on this
    // protocol must leave exactly one notice and be remembered as the last word not sent.
    if (written || kUnknownWords.contains(word)) {
        QCOMPARE(notSentNotices(), QStringList());
        QVERIFY(lastCommandNotSent().isEmpty());
    } else {
        // The notice carries the word's event, or 0 for an hour word. For example, hour16-23 on
        // protocol 3 gives "0: this device has no such command".
        QCOMPARE(notSentNotices(),
                 QStringList{QStringLiteral("%1: this device has no such command").arg(event == kNoEvent ? 0 : event)});
        QCOMPARE(lastCommandNotSent().word, word);
    }
}

// Each report is the whole USB-HID write as upper-case hex separated by spaces, from the leading
// 00 to the two trailing check bytes.
void TestDeviceCommands::hidWireBytes_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("OnBypassSwitch 2") << "OnBypassSwitch" << "2" << QByteArray("00 01 06 00 07 FF 00 79 FB");
    QTest::newRow("OnBypassSwitch 4, address 1") << "OnBypassSwitch" << "4" << QByteArray("00 01 06 00 07 FF 00 79 FB");
    QTest::newRow("selfTest1Min 2") << "selfTest1Min" << "2" << QByteArray("00 01 06 00 05 FF FF 98 7B");
    QTest::newRow("shutdown 4, lead 15") << "shutdown" << "4" << QByteArray("00 01 06 F0 0E 00 0F 9B 0D");
}

void TestDeviceCommands::hidWireBytes()
{
    QFETCH(QString, word);
    QFETCH(QString, protocol);
    QFETCH(QByteArray, report);
    {
        QWriteLocker l(&settingsLock);
        // Address 10 would show in byte 1 if the report carried comAddr. The expected reports keep
        // 01 there, so the USB-HID address does not follow the setting.
        deviceSettings.comAddr = QStringLiteral("10");
    }
    QVERIFY(f->thread.openHid());
    // No hour list is passed: none of these rows uses an hour word.
    f->thread.executeCommand(protocol, word);
    QCOMPARE(f->hid.requests.size(), 1);
    QCOMPARE(f->hid.requests.first().toHex(' ').toUpper(), report);
}

// The register that hour8-15 writes on protocol 2 depends on the inverter mode. Mode 5 lands on
// the same register as mode 2.
void TestDeviceCommands::hourBandRegisterFollowsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("reg");
    QTest::newRow("photovoltaic") << 0 << 32;
    QTest::newRow("grid") << 1 << 35;
    QTest::newRow("anti-reflux") << 2 << 38;
    QTest::newRow("other mode") << 5 << 38;
}

void TestDeviceCommands::hourBandRegisterFollowsMode()
{
    QFETCH(int, mode);
    {
        // The mode is written under upsInfo's lock before execute runs, so the command code reads
        // it at the moment of the write.
        QWriteLocker l(&upsInfo.lock);
        upsInfo.inverterMode = uint16_t(mode);
    }
    QTEST(execute(QStringLiteral("2"), QStringLiteral("hour8-15")).first, "reg");
}

// One text feeds every string source at once: countdown, delay, preAlarm and all three bands. Each
// row's word decides which of them is read. depth is scaled by 100, so 1.75 is sent as 175 and
// 655.35 as 65535.
void TestDeviceCommands::values_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<double>("depth");
    QTest::addColumn<QString>("text"); // countdownOffITime, delayStartITime, preAlarm or the hour value
    QTest::addColumn<int>("value");
    QTest::newRow("depth 1.75") << "depthDischarge" << "0" << 1.75 << "" << 175;
    QTest::newRow("depth 1.7") << "depthDischarge" << "0" << 1.7 << "" << 170;
    QTest::newRow("countdown 65535") << "countdownOffInverter" << "1" << 0.0 << "65535" << 65535;
    // 70000 does not fit in 16 bits, so it is sent as 0. Cut to its low bits it would have been
    // 4464.
    QTest::newRow("countdown above 16 bits") << "countdownOffInverter" << "1" << 0.0 << "70000" << 0;
    // Text that does not parse as a whole number, such as "5m", is sent as 0 instead of its
    // leading digits.
    QTest::newRow("countdown not a number") << "countdownOffInverter" << "1" << 0.0 << "5m" << 0;
    QTest::newRow("lead time empty") << "shutdown" << "3" << 0.0 << "" << 0;
    QTest::newRow("lead time 65535") << "startupInverter" << "3" << 0.0 << "65535" << 65535;
    // A value the register cannot hold is sent as 0, never cut to its low bits.
    QTest::newRow("lead time above 16 bits") << "shutdown" << "3" << 0.0 << "65537" << 0;
    QTest::newRow("lead time negative") << "shutdown" << "3" << 0.0 << "-1" << 0;
    // 65636 cut to 16 bits would give 100, a plausible band value. The row requires 0 instead.
    QTest::newRow("hour value above 16 bits") << "hour0-7" << "1" << 0.0 << "65636" << 0;
    QTest::newRow("hour value negative") << "hour8-15" << "4" << 0.0 << "-2" << 0;
    QTest::newRow("delay negative") << "delayOnInverter" << "2" << 0.0 << "-5" << 0;
    QTest::newRow("depth 655.35") << "depthDischarge" << "2" << 655.35 << "" << 65535;
    // 700 scaled by 100 is 70000, above 65535, so 0 is sent. A NaN or negative depth also gives 0.
    QTest::newRow("depth above 16 bits") << "depthDischarge" << "1" << 700.0 << "" << 0;
    QTest::newRow("depth negative") << "depthDischarge" << "4" << -1.0 << "" << 0;
    QTest::newRow("depth not finite") << "depthDischarge" << "0" << qQNaN() << "" << 0;
    QTest::newRow("hour value not a number") << "hour0-7" << "1" << 0.0 << "x" << 0;
}

void TestDeviceCommands::values()
{
    QFETCH(QString, word);
    QFETCH(QString, protocol);
    QFETCH(double, depth);
    QFETCH(QString, text);
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.depthDischarge = depth;
        deviceSettings.countdownOffITime = text;
        deviceSettings.delayStartITime = text;
    }
    {
        QWriteLocker l(&scheduleListLock);
        preAlarm = text;
    }
    hourBands = {text, text, text};
    QTEST(execute(protocol, word).second, "value");
}

void TestDeviceCommands::shortHourBandListSendsNothing()
{
    // Two bands are fewer than three, so no hour word sends anything, not even hour0-7 whose band
    // is present.
    hourBands = {QStringLiteral("1"), QStringLiteral("2")};
    for (const char *word : {"hour0-7", "hour8-15", "hour16-23"})
        QCOMPARE(execute(QStringLiteral("0"), QLatin1String(word)).first, kNothingSent);
    hourBands.clear();
    QCOMPARE(execute(QStringLiteral("2"), QStringLiteral("hour0-7")).first, kNothingSent);
    QVERIFY(eventCodes().isEmpty());
    // Three words on the short list plus one on the empty list make four notices. Each is numbered
    // 0 because hour words have no event.
    QCOMPARE(notSentNotices(), QStringList(4, QStringLiteral("0: the hours were incomplete")));
}

// Each address is refused before anything reaches the line. Addresses 3 and 10 in the other tests
// are accepted.
void TestDeviceCommands::invalidAddressSendsNothing_data()
{
    QTest::addColumn<QString>("comAddr");
    QTest::newRow("empty") << "";
    QTest::newRow("not a number") << "one";
    QTest::newRow("broadcast") << "0";
    QTest::newRow("above 247") << "300";
}

void TestDeviceCommands::invalidAddressSendsNothing()
{
    QFETCH(QString, comAddr);
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comAddr = comAddr;
    }
    // The port opens, so the notice can only come from the address and not from the transport.
    QVERIFY(f->thread.openModbusPort());
    f->thread.executeCommand(QStringLiteral("0"), QStringLiteral("shutdown"));
    QVERIFY(f->modbus.requests.isEmpty());
    QVERIFY(eventCodes().isEmpty());
    QCOMPARE(notSentNotices(), QStringList{"73: the device address is not valid"});
}

// Nothing claims a word was sent that was not: no event for the log, the mails and the
// SMS; a notice in the warning list and on the pages instead, until a later word goes out.
void TestDeviceCommands::closedTransportSendsNothing()
{
    // No transport is opened, and executeCommand must not open one: both fakes' open records stay
    // empty.
    f->thread.executeCommand(QStringLiteral("0"), QStringLiteral("selfTest1Min"));
    f->thread.executeCommand(QStringLiteral("4"), QStringLiteral("shutdown"));
    QVERIFY(f->modbus.opens.isEmpty());
    QVERIFY(f->hid.openedIds.isEmpty());
    QVERIFY(eventCodes().isEmpty());
    {
        QReadLocker l(&emailEventQueueLock);
        QVERIFY(emailEventQueue.isEmpty());
    }
    {
        QReadLocker l(&smsEventQueueLock);
        QVERIFY(smsEventQueue.isEmpty());
    }
    // Each notice names the transport that the word's protocol uses and keeps the order in which
    // the words ran.
    QCOMPARE(notSentNotices(), (QStringList{"67: the serial port is not open", "73: the USB-HID device is not open"}));
    // Only the later word is remembered, with its event and the fixture's current time.
    const CommandNotSent last = lastCommandNotSent();
    QCOMPARE(last.word, QStringLiteral("shutdown"));
    QCOMPARE(last.event, 73);
    QCOMPARE(last.time, f->env.clock().now());

    QVERIFY(f->thread.openHid());
    // The same word on an open transport goes out, posts its event and clears the remembered word.
    f->thread.executeCommand(QStringLiteral("4"), QStringLiteral("shutdown"));
    QCOMPARE(eventCodes(), QList<int>{73});
    QVERIFY(lastCommandNotSent().isEmpty());
    QCOMPARE(notSentNotices().size(), 2); // the list keeps what happened
}

void TestDeviceCommands::writeOutcomeOfEveryWord_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<int>("event"); // kNoEvent for the hour words
    QTest::addColumn<LineOutcome>("outcome");
    // Each word on a protocol code that has a register for it.
    const struct
    {
        const char *word, *protocol;
        int event;
    } words[] = {{"selfTest1Min", "0", 67},         {"dischargeLow", "1", 68},    {"cancelTest", "3", 69},
                 {"countdownOffInverter", "0", 70}, {"delayOnInverter", "1", 71}, {"cancelShutdown", "4", 72},
                 {"shutdown", "3", 73},             {"startupInverter", "0", 74}, {"turnOnInverter", "3", 73},
                 {"turnOffInverter", "3", 74},      {"cancelAlarmVoice", "3", 75}, {"OnBypassSwitch", "0", 75},
                 {"OffBypassSwitch", "1", 76},      {"cleartotalgen", "3", 76},   {"depthDischarge", "0", 77},
                 {"hour0-7", "0", kNoEvent},        {"hour8-15", "1", kNoEvent},  {"hour16-23", "4", kNoEvent}};
    const struct
    {
        LineOutcome outcome;
        const char *name;
    } outcomes[] = {{LineOutcome::Confirmed, "confirmed"},
                    {LineOutcome::ReplyLost, "reply lost"},
                    {LineOutcome::Refused, "refused"},
                    {LineOutcome::NotSent, "never left"}};
    // Every word is crossed with every outcome its transport can produce. turnOnInverter shares
    // event 73 with shutdown, and other words share events in the same way, as in commandTable.
    for (const auto &w : words) {
        const bool hid = deviceTransport(QLatin1String(w.protocol)) == DeviceTransport::Hid;
        for (const auto &o : outcomes) {
            // USB-HID reads no reply: a report is sent whole or not at all.
            if (hid && (o.outcome == LineOutcome::ReplyLost || o.outcome == LineOutcome::Refused))
                continue;
            // Rows are named like "shutdown 3, refused".
            QTest::addRow("%s %s, %s", w.word, w.protocol, o.name)
                << QString::fromLatin1(w.word) << QString::fromLatin1(w.protocol) << w.event << o.outcome;
        }
    }
}

// A word that left on the line is a word sent: a device that lost only its reply has carried
// it out, so its event is posted and the user is told it was not confirmed. Only a word
// that never left, or that the device refused, is told as not sent, without its event.
void TestDeviceCommands::writeOutcomeOfEveryWord()
{
    QFETCH(QString, word);
    QFETCH(QString, protocol);
    QFETCH(int, event);
    QFETCH(LineOutcome, outcome);
    // The transport is chosen by the protocol code, as in execute. The open result is checked here
    // because a closed port would make every outcome read as not sent.
    const bool serial = deviceTransport(protocol) == DeviceTransport::Serial;
    QVERIFY(serial ? f->thread.openModbusPort() : f->thread.openHid());
    // The script applies to the next write only, so it is set after the port opens and just before
    // the word runs.
    scriptWrite(*f, protocol, outcome);
    f->thread.executeCommand(protocol, word, word.startsWith(QLatin1String("hour")) ? hourBands : QStringList());
    // The fake records the attempt whatever its outcome, so exactly one request shows even for a
    // refused write or one that never left.
    QCOMPARE(f->modbus.requests.size() + f->hid.requests.size(), 1);

    // A lost reply counts as sent: the request left on the line, so its event goes to the log and
    // to the mail and SMS queues.
    const bool sent = outcome == LineOutcome::Confirmed || outcome == LineOutcome::ReplyLost;
    const QList<int> events = sent && event != kNoEvent ? QList<int>{event} : QList<int>();
    QCOMPARE(eventCodes(), events);
    QCOMPARE(codesIn(emailEventQueue, emailEventQueueLock), events);
    QCOMPARE(codesIn(smsEventQueue, smsEventQueueLock), events);
    // The prefix every notice of this word shares: its event, or 0 for an hour word.
    const QString notice = QStringLiteral("%1: ").arg(event == kNoEvent ? 0 : event);
    const CommandNotSent last = lastCommandNotSent();
    switch (outcome) {
    case LineOutcome::Confirmed:
        // On a confirmed write the warning list holds the word's event itself and no notice.
        QCOMPARE(warningEventCodes(), events);
        QVERIFY(notSentNotices().isEmpty() && unconfirmedNotices().isEmpty());
        QVERIFY(last.isEmpty());
        break;
    case LineOutcome::ReplyLost:
        // One line on the warning list: the notice says what was sent, and that unconfirmed.
        QCOMPARE(warningEventCodes(), QList<int>());
        QCOMPARE(unconfirmedNotices(), QStringList{notice + QStringLiteral("its reply was lost or damaged")});
        QVERIFY(notSentNotices().isEmpty());
        QCOMPARE(last.word, word);
        // The remembered word is flagged unconfirmed, which tells a lost reply apart from a word
        // not sent.
        QVERIFY(last.unconfirmed);
        break;
    case LineOutcome::Refused:
    case LineOutcome::NotSent:
        QCOMPARE(warningEventCodes(), QList<int>());
        QCOMPARE(notSentNotices(), QStringList{notice + (outcome == LineOutcome::Refused
                                                             ? QStringLiteral("the device did not take it")
                                                             : QStringLiteral("the port did not send it"))});
        QVERIFY(unconfirmedNotices().isEmpty());
        QCOMPARE(last.word, word);
        QVERIFY(!last.unconfirmed);
        break;
    }

    // The link stays, and a confirmed word ends the page's line.
    QVERIFY(serial ? f->thread.modbusOpen() : f->thread.hidOpen());
    f->thread.executeCommand(protocol, word, word.startsWith(QLatin1String("hour")) ? hourBands : QStringList());
    QVERIFY(lastCommandNotSent().isEmpty());
}

// In the rows where the port is closed, the outcome column is never reached. A UPS protocol has no
// cleartotalgen register, so its row is told as not sent.
void TestDeviceCommands::clearTotalGenRemovesTodaysFileOnceSent_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("open");
    QTest::addColumn<LineOutcome>("outcome");
    QTest::addColumn<bool>("sent");
    QTest::newRow("inverter, serial") << "3" << true << LineOutcome::Confirmed << true;
    QTest::newRow("inverter, USB-HID") << "4" << true << LineOutcome::Confirmed << true;
    // The device may well have cleared its counter: the file of the old start goes with it.
    QTest::newRow("inverter, reply lost") << "3" << true << LineOutcome::ReplyLost << true;
    QTest::newRow("inverter, port not open") << "3" << false << LineOutcome::Confirmed << false;
    QTest::newRow("inverter, USB-HID not open") << "4" << false << LineOutcome::Confirmed << false;
    QTest::newRow("inverter, refused") << "3" << true << LineOutcome::Refused << false;
    QTest::newRow("inverter, never left") << "3" << true << LineOutcome::NotSent << false;
    QTest::newRow("inverter, USB-HID report cut short") << "4" << true << LineOutcome::NotSent << false;
    QTest::newRow("UPS, no such command") << "1" << true << LineOutcome::Confirmed << false;
}

// The counter file holds the day's first total: deleted while the device's counter is not
// cleared, the next save would become the day's start and the energy made so far would
// be lost from the day, the month, the year and the total.
void TestDeviceCommands::clearTotalGenRemovesTodaysFileOnceSent()
{
    QFETCH(QString, protocol);
    QFETCH(bool, open);
    QFETCH(LineOutcome, outcome);
    QFETCH(bool, sent);
    // Today's name is built from the fixture's day and yesterday's from the day before. Only the
    // file whose name matches the clock's day may go.
    const QString today = appPaths.totalGenDbDir + QStringLiteral("/zq700_4000kxtotalgen20260304.db");
    const QString yesterday = appPaths.totalGenDbDir + QStringLiteral("/zq700_4000kxtotalgen20260303.db");
    // Both files are created empty; only their existence is checked.
    for (const QString &path : {today, yesterday}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    if (open)
        QVERIFY(deviceTransport(protocol) == DeviceTransport::Serial ? f->thread.openModbusPort() : f->thread.openHid());
    scriptWrite(*f, protocol, outcome);
    f->thread.executeCommand(protocol, QStringLiteral("cleartotalgen"));
    // Today's file goes only when the word left on the line, lost reply included. Yesterday's
    // always stays.
    QCOMPARE(QFile::exists(today), !sent);
    QVERIFY(QFile::exists(yesterday));
    QCOMPARE(eventCodes(), sent ? QList<int>{76} : QList<int>());
    QCOMPARE(notSentNotices().size(), sent ? 0 : 1);
    if (!sent)
        return;
    // No file left: the word still goes out, and nothing else happens.
    f->thread.executeCommand(protocol, QStringLiteral("cleartotalgen"));
    QCOMPARE(eventCodes(), (QList<int>{76, 76}));
    QVERIFY(QFile::exists(yesterday));
}

void TestDeviceCommands::clearTotalGenRemovalThatMayNotLastIsTold_data()
{
    QTest::addColumn<QString>("fault");
    // One entry for each sync of the totalGen folder, saying whether today's file was still there
    // at that moment. Since "gone" is expected, the sync must come after the removal.
    QTest::addColumn<QStringList>("synced"); // the folder's syncs, and whether the file was gone then
    QTest::addColumn<QString>("reason");     // of the warning list's notice; "" for none
    QTest::newRow("removed and synced") << "" << QStringList{"gone"} << "";
    QTest::newRow("the folder's sync fails") << "sync" << QStringList{"gone"}
                                             << "its folder could not be synced";
    QTest::newRow("a folder at its name") << "folder" << QStringList()
                                          << "zq700_4000kxtotalgen20260304.db is not a regular file";
}

// The removal lasts through a power cut only once its folder is synced: a counter file that
// came back would count the day from the total before the clear. One that stays, or may
// come back, is told on the warning list.
void TestDeviceCommands::clearTotalGenRemovalThatMayNotLastIsTold()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, synced);
    QFETCH(QString, reason);
    const QString today = appPaths.totalGenDbDir + QStringLiteral("/zq700_4000kxtotalgen20260304.db");
    // mkpath makes today's name a folder holding another folder, so the removal meets something
    // that is not a regular file.
    if (fault == "folder") {
        QVERIFY(QDir().mkpath(today + "/inside"));
    } else {
        QFile file(today);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QStringList seen;
    // The hook records only syncs of the totalGen folder. Returning false when the fault is "sync"
    // makes that sync fail.
    setFolderSyncHook([&](const QString &folder) {
        if (folder == appPaths.totalGenDbDir)
            seen << (QFileInfo::exists(today) ? "there" : "gone");
        return fault != "sync";
    });
    // The guard clears the hook when the function leaves, even when a QVERIFY returns early, so
    // later tests sync normally.
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QVERIFY(f->thread.openModbusPort());
    scriptWrite(*f, QStringLiteral("3"), LineOutcome::Confirmed);
    // A failed or unlasting removal also logs a warning naming the file. ignoreMessage expects it,
    // and QTest fails the row if it does not appear.
    if (!reason.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("zq700_4000kxtotalgen20260304.db"));
    f->thread.executeCommand(QStringLiteral("3"), QStringLiteral("cleartotalgen"));
    QCOMPARE(seen, synced);
    // The word was confirmed, so event 76 is posted even when the removal may not last. The risk
    // is told separately.
    QCOMPARE(eventCodes(), QList<int>{76});
    QStringList notices;
    {
        QReadLocker l(&warningListLock);
        for (const EventItem &e : warningList) {
            // Only day-counter notices are rendered, through the inverter event texts, so the
            // expected text can be compared word for word.
            if (e.code == kDayCounterKeptCode)
                notices << warningText(inverterEventTexts, e);
        }
    }
    QCOMPARE(notices, reason.isEmpty() ? QStringList()
                                       : QStringList{QStringLiteral("The day's counter file %1 is not removed for good (%2): "
                                                                    "today's generation may be counted from the total "
                                                                    "before it was cleared")
                                                         .arg(today, reason)});
}

void TestDeviceCommands::executeNextCommandOldestFirst()
{
    QVERIFY(f->thread.openModbusPort());
    // An empty queue returns false without writing anything; that false is what ends the loop in
    // valueQueuedWithWord.
    QVERIFY(!f->thread.executeNextCommand(QStringLiteral("0")));
    appendCommands({QStringLiteral("selfTest1Min"), QStringLiteral("bogus"), QStringLiteral("cancelTest")});
    QVERIFY(f->thread.executeNextCommand(QStringLiteral("0")));
    // "bogus" is not in the table: it takes a call that returns true, but writes nothing and posts
    // nothing.
    QVERIFY(f->thread.executeNextCommand(QStringLiteral("0"))); // a word outside the table uses its slot
    QVERIFY(f->thread.executeNextCommand(QStringLiteral("0")));
    QVERIFY(!f->thread.executeNextCommand(QStringLiteral("0")));
    // Oldest first: register 5 is selfTest1Min and register 8 is cancelTest on protocol 0, as in
    // commandTable.
    QCOMPARE(f->modbus.requests.size(), 2);
    QCOMPARE(f->modbus.requests.at(0).address, 5);
    QCOMPARE(f->modbus.requests.at(1).address, 8);
    QCOMPARE(eventCodes(), (QList<int>{67, 69}));
}

// For a scheduled word that did not reach the device, event 57 goes to the log, mail and SMS in
// place of the word's own event. The notice still carries the word's event.
void TestDeviceCommands::scheduledWordNotSentIsToldToRecipients_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("word");
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<bool>("open");
    QTest::addColumn<LineOutcome>("outcome");
    QTest::addColumn<QList<int>>("events"); // in the log, the mail queue and the SMS queue
    QTest::addColumn<QStringList>("notices"); // not sent, then unconfirmed
    QTest::newRow("scheduled shutdown, port not open")
        << "0" << "shutdown" << true << false << LineOutcome::Confirmed << QList<int>{57}
        << QStringList{"73: the serial port is not open"};
    QTest::newRow("scheduled start-up, USB-HID not open")
        << "4" << "startupInverter" << true << false << LineOutcome::Confirmed << QList<int>{57}
        << QStringList{"74: the USB-HID device is not open"};
    QTest::newRow("scheduled shutdown, refused")
        << "3" << "shutdown" << true << true << LineOutcome::Refused << QList<int>{57}
        << QStringList{"73: the device did not take it"};
    QTest::newRow("scheduled shutdown, never left")
        << "0" << "shutdown" << true << true << LineOutcome::NotSent << QList<int>{57}
        << QStringList{"73: the port did not send it"};
    QTest::newRow("scheduled start-up, USB-HID report cut short")
        << "2" << "startupInverter" << true << true << LineOutcome::NotSent << QList<int>{57}
        << QStringList{"74: the port did not send it"};
    // It went out: the recipients learn of the shutdown itself, not of a device not reached.
    QTest::newRow("scheduled shutdown, reply lost")
        << "3" << "shutdown" << true << true << LineOutcome::ReplyLost << QList<int>{73}
        << QStringList{"73: its reply was lost or damaged"};
    QTest::newRow("scheduled shutdown, sent")
        << "1" << "shutdown" << true << true << LineOutcome::Confirmed << QList<int>{73} << QStringList();
    // Someone at the window asked for it: the page and the warning list tell them.
    QTest::newRow("shutdown from the page, port not open")
        << "0" << "shutdown" << false << false << LineOutcome::Confirmed << QList<int>()
        << QStringList{"73: the serial port is not open"};
}

// A scheduled task runs with nobody at the window: a word of it that did not reach the
// device is told in the log and to the recipients of a lost link, besides the warning list.
void TestDeviceCommands::scheduledWordNotSentIsToldToRecipients()
{
    QFETCH(QString, protocol);
    QFETCH(QString, word);
    QFETCH(bool, scheduled);
    QFETCH(bool, open);
    QFETCH(LineOutcome, outcome);
    QFETCH(QList<int>, events);
    if (open)
        QVERIFY(deviceTransport(protocol) == DeviceTransport::Serial ? f->thread.openModbusPort() : f->thread.openHid());
    scriptWrite(*f, protocol, outcome);
    // The word is queued with an empty value and the origin the row gives. Only that origin
    // decides whether recipients hear of the failure.
    appendQueuedCommands({QueuedCommand{word, {}, scheduled ? CommandOrigin::Schedule : CommandOrigin::User}});
    // True because the queue holds exactly one word.
    QVERIFY(f->thread.executeNextCommand(protocol));
    QCOMPARE(eventCodes(), events);
    QCOMPARE(codesIn(emailEventQueue, emailEventQueueLock), events);
    QCOMPARE(codesIn(smsEventQueue, smsEventQueueLock), events);
    QTEST(notSentNotices() + unconfirmedNotices(), "notices");
    {
        QReadLocker l(&warningListLock);
        // Event 57 never joins the warning list: in every row the list holds either the notice or,
        // when the word was confirmed, its own event.
        QCOMPARE(warningList.size(), 1); // one line: the notice, or the word's event
    }
    // The remembered word clears only when the port was open and the write confirmed. A lost reply
    // leaves it remembered as unconfirmed.
    QCOMPARE(lastCommandNotSent().isEmpty(), outcome == LineOutcome::Confirmed && open);
}

// On protocols 3 and 4 a queued value replaces the lead time: 3 goes out as 3. A plain word uses
// preAlarm 15, written as f, and a queued 0 is written as 0, not replaced by preAlarm.
void TestDeviceCommands::valueQueuedWithWord_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QStringList>("writes"); // register=value in hexadecimal, in the order sent
    // Queued: "shutdown" with 3 fixed, then a plain "startupInverter" and a "shutdown" with 0.
    QTest::newRow("inverter, serial") << "3" << QStringList{"f00e=3", "f00f=f", "f00e=0"};
    QTest::newRow("inverter, USB-HID") << "4" << QStringList{"f00e=3", "f00f=f", "f00e=0"};
    // These protocols write their own fixed value: register 1c for shutdown and 12 for
    // startupInverter, both ffff, whatever was queued.
    QTest::newRow("UPS: its own value") << "1" << QStringList{"1c=ffff", "12=ffff", "1c=ffff"};
    QTest::newRow("UPS over USB-HID") << "2" << QStringList{"1c=ffff", "12=ffff", "1c=ffff"};
}

void TestDeviceCommands::valueQueuedWithWord()
{
    QFETCH(QString, protocol);
    QVERIFY(deviceTransport(protocol) == DeviceTransport::Serial ? f->thread.openModbusPort() : f->thread.openHid());
    appendCommandWithValue(QStringLiteral("shutdown"), 3);
    appendCommand(QStringLiteral("startupInverter"));
    appendCommandWithValue(QStringLiteral("shutdown"), 0);
    // Runs the queue until executeNextCommand reports it empty.
    while (f->thread.executeNextCommand(protocol)) {
    }
    QStringList writes;
    // Only one transport is open in each row, so one of the two loops records nothing and the
    // order sent is kept.
    for (const FakeModbusRequest &r : std::as_const(f->modbus.requests))
        writes << QStringLiteral("%1=%2").arg(r.address, 0, 16).arg(r.count, 0, 16);
    for (const QByteArray &r : std::as_const(f->hid.requests))
        writes << QStringLiteral("%1=%2").arg(uint8_t(r[3]) << 8 | uint8_t(r[4]), 0, 16).arg(uint8_t(r[5]) << 8 | uint8_t(r[6]), 0, 16);
    QTEST(writes, "writes");
    // The queued value changes only what is written. Each word still posts its own event, in queue
    // order.
    QCOMPARE(eventCodes(), (QList<int>{73, 74, 73}));
}

QTEST_GUILESS_MAIN(TestDeviceCommands)
#include "tst_devicecommands.moc"
