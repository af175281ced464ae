// The decoders: UPS blocks of both families and transports, the inverter map, identity
// texts, status bits and alarm slots with their events, and blocks too short to decode.
#include "core/settings/settings.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/decoders.h"
#include "tests/support/testenv.h"

#include <QReadLocker>
#include <QTextCodec>
#include <QtTest>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// ---------------------------------------------------------------------------------
// The device's register maps as these tests see them: every register position used
// below comes from these tables.

// What each transaction reads: first register (or discrete input) and count.
struct BlockSpec
{
    // Which decoder a test hands the block to: "status" blocks go to checkStatusBits, the others
    // through decode().
    const char *decoder; // "modbus", "hid", "inverter", "status"
    // The transaction id the decoder switches on; the same id can appear under two decoders, as 2
    // does.
    int id;
    // Register or discrete-input number of the block's first word; Block and inputBlock subtract
    // it to index a named register.
    int first;
    // The length the decoder requires: one fewer is refused whole, as shortBlocksStoreNothing
    // checks for every row.
    int count;
};

// Each decoder and id pair appears once, since blockSpec returns the first match. The USB-HID
// pieces cover the serial reads in smaller runs: 21 to 25 cover 32 × 4 + 17 = 145 registers, the
// same 0 to 144 as inverter blocks 15 and 16; 26 and 27 split inputs 0 to 199; 28 repeats settings
// 20 to 51 of block 19.
const BlockSpec kBlocks[] = {
    {"status", 1, 0, 32},
    {"modbus", 2, 0, 68},
    {"modbus", 3, 0, 125},
    {"modbus", 4, 0x8000, 58},
    {"modbus", 5, 126, 95},
    {"hid", 2, 0, 42},
    {"hid", 7, 0, 21},
    {"hid", 8, 21, 21},
    {"hid", 9, 42, 21},
    {"hid", 10, 63, 10},
    {"hid", 11, 84, 21},
    {"hid", 12, 105, 7},
    {"hid", 13, 0x8000, 20},
    {"hid", 14, 0x8014, 12},
    {"inverter", 15, 0, 125},
    {"inverter", 16, 125, 20},
    {"status", 17, 0, 125},
    {"status", 18, 125, 76},
    {"inverter", 19, 0, 52},
    {"hid", 21, 0, 32},
    {"hid", 22, 32, 32},
    {"hid", 23, 64, 32},
    {"hid", 24, 96, 32},
    {"hid", 25, 128, 17},
    {"status", 26, 0, 120},
    {"status", 27, 120, 80},
    {"hid", 28, 20, 32},
};

// Looks the pair up in kBlocks; an unknown pair ends the whole run through qFatal rather than
// letting a test decode a block of the wrong size.
const BlockSpec &blockSpec(const QString &decoder, int id)
{
    for (const BlockSpec &b : kBlocks) {
        if (decoder == QLatin1String(b.decoder) && b.id == id)
            return b;
    }
    qFatal("no block %s %d", qPrintable(decoder), id);
}

// Named UPS registers. width 2: a 32-bit value, the high half first. value: the index
// of upsInfo.values the register renders into, or -1. A name ending in .B or .C is the
// phase B or C register of a three-phase value.
struct Spot
{
    // The key Block::apply, setText and upsField look a register up by.
    const char *name;
    // The register number as the device numbers it, not an index into a block; names of different
    // blocks share numbers, so a name only fits the block it belongs to.
    int reg;
    // Block::set splits only width 2; any other width writes one register, so widths 3 and 8 here
    // only mark where a run starts.
    int width;
    // Used by upsField for names it has no own entry for; -1 there ends the run.
    int value;
};

// Block 3 names run 0 to 111, the identity names sit in block 4 from 0x8000, and the settings
// names of block 2 start at 0 again, sharing numbers with the status registers, so supportFlags
// and statusMaskLo are both register 0.
const Spot kUpsSpots[] = {
    {"statusMaskLo", 0, 1, -1},
    {"statusMaskHi", 1, 1, -1},
    {"otherInfoMask", 2, 1, -1},
    {"sysTemp", 3, 1, -1},
    {"clockYearMonth", 6, 1, -1},
    {"clockDayHour", 7, 1, -1},
    {"clockMinuteSecond", 8, 1, -1},
    {"workMode", 9, 1, -1},
    {"batFieldMask", 19, 1, -1},
    {"batMode", 20, 1, -1},
    {"BatteryDischageTime", 21, 1, BatteryDischageTime},
    {"BatteryRemainTime", 22, 1, BatteryRemainTime},
    {"BatteryRemmainCap", 23, 1, BatteryRemmainCap},
    {"BatteryVolt", 24, 1, BatteryVolt},
    {"BatteryCurr", 25, 1, BatteryCurr},
    {"BatteryTemp", 26, 1, BatteryTemp},
    {"inputFieldMask", 36, 1, -1},
    {"InputPowerFac", 39, 1, InputPowerFac},
    {"InputGenC", 40, 2, InputGenC},
    {"InputFreq", 42, 1, InputFreq},
    {"InputVolt", 43, 1, InputVolt},
    {"InputCurr", 44, 1, InputCurr},
    {"InputActPower", 45, 1, InputActPower},
    {"InputAppPower", 46, 1, InputAppPower},
    {"InputWattPower", 47, 1, InputWattPower},
    {"InputFreq.B", 48, 1, -1},
    {"InputCurr.B", 50, 1, -1},
    {"InputFreq.C", 54, 1, -1},
    {"InputCurr.C", 56, 1, -1},
    {"outputFieldMask", 60, 1, -1},
    {"OutputFrq", 63, 1, OutputFrq},
    {"OutputPowerFac", 64, 1, OutputPowerFac},
    {"OutputGen", 65, 2, OutputGen},
    {"OutputVolt", 67, 1, OutputVolt},
    {"OutputCurr", 68, 1, OutputCurr},
    {"OutputActivePower", 69, 1, OutputActivePower},
    {"OutputAppPower", 70, 1, OutputAppPower},
    {"OutputWattPower", 71, 1, OutputWattPower},
    {"OutputLoadPercent", 72, 1, OutputLoadPercent},
    {"OutputVolt.B", 73, 1, -1},
    {"OutputLoadPercent.B", 78, 1, -1},
    {"OutputVolt.C", 79, 1, -1},
    {"OutputLoadPercent.C", 84, 1, -1},
    {"bypassFieldMask", 85, 1, -1},
    {"BypassFreq", 87, 1, BypassFreq},
    {"BypassVol", 88, 1, BypassVol},
    {"BypassCurr", 89, 1, BypassCurr},
    {"BypassActPower", 90, 1, BypassActPower},
    {"BypassVol.B", 91, 1, -1},
    {"BypassActPower.B", 93, 1, -1},
    {"BypassVol.C", 94, 1, -1},
    {"BypassActPower.C", 96, 1, -1},
    {"pvFieldMask", 102, 1, -1},
    {"pvInputMask", 103, 1, -1},
    {"pvMode", 104, 1, -1},
    {"PVVolt", 105, 1, PVVolt},
    {"PVCurr", 106, 1, PVCurr},
    {"PVPower", 107, 1, PVPower},
    {"PVDayGen", 108, 2, PVDayGen},
    {"PVTotalGen", 110, 2, PVTotalGen},
    // Identity (16-byte GBK texts of eight registers) and versions.
    {"deviceName", 0x8004, 8, -1},
    {"deviceType", 0x800C, 8, -1},
    {"deviceManufacturer", 0x8014, 8, -1},
    {"deviceProtocolVersion", 0x801C, 1, -1},
    {"deviceMonitorVersion", 0x801D, 1, -1},
    {"deviceControlVersion", 0x801E, 1, -1},
    // Settings block, holding registers.
    {"supportFlags", 0, 3, -1},
    {"pvHourBands", 31, 3, -1},
    {"gridHourBands", 34, 3, -1},
    {"antirefluxHourBands", 37, 3, -1},
    {"inverterMode", 40, 1, -1},
};

// Linear search by exact name; an unknown name ends the run through qFatal, so a misspelt
// assignment cannot pass silently.
const Spot &spot(const QString &name)
{
    for (const Spot &s : kUpsSpots) {
        if (name == QLatin1String(s.name))
            return s;
    }
    qFatal("no register named %s", qPrintable(name));
}

// Per-input PV table: input n (1 to 8) in twelve registers from 126 + 12 (n - 1).
struct PvField
{
    // The field name after the dot in "pvN.field".
    const char *name;
    // Position within the input's twelve registers; offsets 2, 3, 6 and 9 to 11 have no name here.
    int offset;
    // 2 for the day and total energies, which span two registers, high half first.
    int width;
};
// Only these five fields can be assigned; the fault flag upsField reads back comes from the status
// word, as the PV table rows show.
const PvField kPvFields[] = {
    {"voltage", 0, 1}, {"current", 1, 1}, {"status", 4, 1}, {"dayGen", 5, 2}, {"totalGen", 7, 2},
};
// Returns the register and writes the field's width through width; an unknown field ends the run.
// The input number is used as given.
int pvInputRegister(int input, const QString &field, int *width)
{
    for (const PvField &f : kPvFields) {
        if (field == QLatin1String(f.name)) {
            *width = f.width;
            // For example pv3.voltage is register 126 + 12 × 2 + 0 = 150, and pv1.dayGen spans 131
            // and 132.
            return 126 + 12 * (input - 1) + f.offset;
        }
    }
    qFatal("no PV field %s", qPrintable(field));
}

// Inverter alarm slot j and its discrete input.
const int kAlarmSlotInputs[26] = {3,   4,   5,   12,  13,  14,  40,  49,  51,  52,  55,  56,  57,
                                  59,  60,  61,  64,  108, 109, 134, 135, 136, 137, 138, 197, 198};

// ---------------------------------------------------------------------------------

// A register block of one transaction, zero-filled, addressed by register number.
struct Block
{
    // The register number of regs[0], taken from the block's spec.
    int first = 0;
    // Exactly the spec's count of words, so a decoder sees the full length it requires;
    // zero-filled so only assigned registers carry data.
    QVector<quint16> regs;

    // The spec lookup ends the run if the pair is not in kBlocks.
    Block(const QString &decoder, int id)
    {
        const BlockSpec &b = blockSpec(decoder, id);
        first = b.first;
        regs.fill(0, b.count);
    }
    // Indexes by register number minus first. Width 2 stores the high half first: 70000 is
    // 0x00011170, so the register gets 0x0001 and the next one 0x1170.
    void set(int reg, quint32 value, int width = 1)
    {
        if (width == 2) {
            regs[reg - first] = quint16(value >> 16);
            regs[reg - first + 1] = quint16(value);
        } else {
            regs[reg - first] = quint16(value);
        }
    }
    // "Name=value Name.B=value": decimal or 0x hex; a negative value is stored as its
    // two's complement; "pv3.voltage=..." names a per-input PV register.
    void apply(const QString &assignments)
    {
        // Empty pieces from doubled spaces are skipped.
        for (const QString &a : assignments.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            // The name ends at the first '='; everything after it, even another '=', is the value
            // text.
            const QString name = a.section(QLatin1Char('='), 0, 0);
            const QString text = a.section(QLatin1Char('='), 1);
            bool ok = false;
            // Read as a 64-bit number and truncated in set, so -200 lands as 0xFF38, which is
            // 65,336.
            const qint64 value = text.startsWith(QLatin1String("0x")) ? text.mid(2).toLongLong(&ok, 16)
                                                                        : text.toLongLong(&ok);
            // A failed check records the failure and returns from apply at once, leaving the
            // remaining assignments unapplied.
            QVERIFY2(ok, qPrintable(a));
            int width = 1;
            int reg = 0;
            // "pv" must be followed by a digit, so names such as pvMode and pvFieldMask go to the
            // spot table; the input number is the single digit after "pv".
            if (name.startsWith(QLatin1String("pv")) && name.at(2).isDigit())
                reg = pvInputRegister(name.mid(2, 1).toInt(), name.section(QLatin1Char('.'), 1), &width);
            else {
                const Spot &s = spot(name);
                reg = s.reg;
                width = s.width;
            }
            set(reg, quint32(value), width);
        }
    }
    // Eight registers from the bytes of a 16-byte text, low byte first.
    void setText(const QString &name, const QByteArray &bytes)
    {
        // The eight registers start at the named register; bytes past the sixteenth are ignored
        // and missing ones are zero.
        const int reg = spot(name).reg;
        for (int i = 0; i < 8; ++i) {
            const quint8 lo = 2 * i < bytes.size() ? quint8(bytes[2 * i]) : 0;
            const quint8 hi = 2 * i + 1 < bytes.size() ? quint8(bytes[2 * i + 1]) : 0;
            // The first byte of each pair lands in the low half: "AB" becomes 0x4241.
            regs[reg - first + i] = quint16(hi << 8 | lo);
        }
    }
    // Decoders take this pointer together with count(), the form the device thread passes its
    // buffer in.
    const quint16 *data() const { return regs.constData(); }
    int count() const { return int(regs.size()); }
};

// A discrete-input block with the given inputs set.
QVector<quint8> inputBlock(int id, const QList<int> &setInputs)
{
    // Only status blocks are looked up, so id must name a discrete-input block.
    const BlockSpec &b = blockSpec(QStringLiteral("status"), id);
    QVector<quint8> in(b.count, 0);
    // Input numbers are absolute: in block 18, which starts at 125, input 197 sits at index 72.
    // Set inputs are 1, the rest 0.
    for (int n : setInputs)
        in[n - b.first] = 1;
    return in;
}

// Written under the settings lock because context() reads the protocol under it, from a worker
// thread too in storesUnderTheWriteLock. Rows named 3p use "0", rows named 1p "1", USB-HID rows
// "2" and the inverter blocks "3".
void setProtocol(const QString &code)
{
    QWriteLocker l(&settingsLock);
    deviceSettings.comProtocol = code;
}

// A field of upsInfo by name: values by their register's name, the other members by
// their own, "pv3.voltage" for a row of the per-input PV table.
QString upsField(const QString &name)
{
    // Holds the read lock for the whole lookup, so a field is never read half written. Every path
    // ends in a return or in qFatal.
    QReadLocker l(&upsInfo.lock);
    const ThreePhaseUPSInfo &u = upsInfo;
    // A "pvN.field" name reads row N - 1 of the table; an unknown field falls through to the
    // lookups below and ends the run there.
    if (name.startsWith(QLatin1String("pv")) && name.at(2).isDigit()) {
        const UnitRecord &r = u.pvInputTable[name.mid(2, 1).toInt() - 1];
        const QString f = name.section(QLatin1Char('.'), 1);
        if (f == QLatin1String("inputNo")) return r.inputNo;
        if (f == QLatin1String("voltage")) return r.voltage;
        if (f == QLatin1String("current")) return r.current;
        if (f == QLatin1String("fault")) return r.fault;
        if (f == QLatin1String("dayGen")) return r.dayGen;
        if (f == QLatin1String("totalGen")) return r.totalGen;
    }
    // Built on each call; the lambdas hold u by reference, which stays valid while this call runs.
    // Numeric fields turn into decimal text, and three-element arrays into comma-joined text.
    const QHash<QString, std::function<QString()>> named = {
        {"statusMaskLo", [&] { return QString::number(u.statusMaskLo); }},
        {"statusMaskHi", [&] { return QString::number(u.statusMaskHi); }},
        {"otherInfoMask", [&] { return QString::number(u.otherInfoMask); }},
        {"batFieldMask", [&] { return QString::number(u.batFieldMask); }},
        {"inputFieldMask", [&] { return QString::number(u.inputFieldMask); }},
        {"outputFieldMask", [&] { return QString::number(u.outputFieldMask); }},
        {"bypassFieldMask", [&] { return QString::number(u.bypassFieldMask); }},
        {"pvFieldMask", [&] { return QString::number(u.pvFieldMask); }},
        {"pvInputMask", [&] { return QString::number(u.pvInputMask); }},
        {"pvInputCount", [&] { return QString::number(u.pvInputCount); }},
        {"sysTemp", [&] { return u.sysTemp; }},
        {"deviceTime", [&] { return u.deviceTime; }},
        {"workMode", [&] { return u.workMode; }},
        {"batMode", [&] { return u.batMode; }},
        {"pvMode", [&] { return u.pvMode; }},
        {"pvTotalGenScaled", [&] { return u.pvTotalGenScaled; }},
        {"deviceName", [&] { return u.deviceName; }},
        {"deviceType", [&] { return u.deviceType; }},
        {"deviceManufacturer", [&] { return u.deviceManufacturer; }},
        {"deviceProtocolVersion", [&] { return u.deviceProtocolVersion; }},
        {"deviceMonitorVersion", [&] { return u.deviceMonitorVersion; }},
        {"deviceControlVersion", [&] { return u.deviceControlVersion; }},
        {"inverterMode", [&] { return QString::number(u.inverterMode); }},
        {"supportFlags", [&] { return QStringLiteral("%1,%2,%3").arg(u.supportFlags[0]).arg(u.supportFlags[1]).arg(u.supportFlags[2]); }},
        {"pvHourBands", [&] { return QStringLiteral("%1,%2,%3").arg(u.pvHourBands[0]).arg(u.pvHourBands[1]).arg(u.pvHourBands[2]); }},
        {"gridHourBands", [&] { return QStringLiteral("%1,%2,%3").arg(u.gridHourBands[0]).arg(u.gridHourBands[1]).arg(u.gridHourBands[2]); }},
        {"antirefluxHourBands", [&] { return QStringLiteral("%1,%2,%3").arg(u.antirefluxHourBands[0]).arg(u.antirefluxHourBands[1]).arg(u.antirefluxHourBands[2]); }},
    };
    // Names with an entry here win over the spot table, so masks and identity texts never reach
    // the value index check.
    if (named.contains(name))
        return named.value(name)();
    const Spot &s = spot(name);
    // Phase B and C registers and the clock registers render into no single value, so asking for
    // them ends the run.
    if (s.value < 0)
        qFatal("%s is not a value", qPrintable(name));
    // For example "BypassVol" reads values[BypassVol], which in the three-phase rows holds all
    // three phases joined by '/'.
    return u.values[s.value];
}

// Everything the decoders may write, as one text, to show that a refused block changed
// nothing.
QString stateFingerprint()
{
    // Collects the fields in a fixed order, so two calls return the same text exactly when nothing
    // it covers has changed.
    QStringList parts;
    for (const Spot &s : kUpsSpots) {
        const QString n = QLatin1String(s.name);
        // Phase and clock registers have no field of their own and upsField would end the run on
        // them; every other spot name has an entry or a value index.
        if (!n.contains(QLatin1Char('.')) && !n.startsWith(QLatin1String("clock")))
            parts << upsField(n);
    }
    // All eight table rows with their six fields, selected or not.
    for (int n = 1; n <= 8; ++n)
        for (const char *f : {"inputNo", "voltage", "current", "fault", "dayGen", "totalGen"})
            parts << upsField(QStringLiteral("pv%1.%2").arg(n).arg(QLatin1String(f)));
    // Taken only after the upsField calls, each of which takes the lock by itself; the inverter
    // info is read under this same lock, as in inverterBlocks.
    QReadLocker l(&upsInfo.lock);
    parts << QString::number(upsInfo.pvInputCount) << QString::number(upsInfo.pvPowerSampleCount);
    // The previous copies are included too, so a decoder that moved only them would still show.
    for (int i = 0; i < 32; ++i)
        parts << QString::number(upsInfo.statusBits[i]) << QString::number(upsInfo.statusBitsPrev[i]);
    for (const QString &v : inverterInfo.values)
        parts << v;
    for (const QString &v : inverterInfo.settings)
        parts << v;
    for (int j = 0; j < InverterInfo::kAlarmCount; ++j)
        parts << QString::number(inverterInfo.alarms[j]) << QString::number(inverterInfo.alarmsPrev[j]);
    // The settings-read flag is part of what a refused settings block must leave alone.
    parts << (settingsValid ? QStringLiteral("valid") : QStringLiteral("invalid"));
    return parts.join(QLatin1Char('|'));
}

// Returns the codes of the history queue's events in posting order; callers also use it to discard
// earlier events before the block under test.
QList<int> takeCodes()
{
    QList<int> out;
    for (const EventItem &e : takeAllEvents(dbEventQueue, dbEventQueueLock))
        out << e.code;
    return out;
}

} // namespace

// QtTest calls init before and cleanup after each test function, and for a data-driven one around
// each row, so every row starts from fresh shared state.
class TestDecoders : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void upsSerialValues_data();
    void upsSerialValues();
    void hidPieces_data();
    void hidPieces();
    void hidPieceStoresOnlyItsOwnFields();
    void pvPowerSamples_data();
    void pvPowerSamples();
    void pvPowerSamplesStopAt55();
    void pvInputTable_data();
    void pvInputTable();
    void settingsBlock_data();
    void settingsBlock();
    void inverterBlocks_data();
    void inverterBlocks();
    void inverterHidSettingsLeaveFirstTwenty();
    void identity_data();
    void identity();
    void identityWithoutCodec();
    void identityBlocks();
    void statusEvents_data();
    void statusEvents();
    void statusBitsStoredWithTheirTime();
    void shortBlocksStoreNothing_data();
    void shortBlocksStoreNothing();
    void shortBlocksForPlainDecoders();
    void unknownIdsStoreNothing_data();
    void unknownIdsStoreNothing();
    void storesUnderTheWriteLock_data();
    void storesUnderTheWriteLock();

private:
    // Owns the shared state and fixed clock for one row; held by pointer so freshState can replace
    // it within a test.
    std::unique_ptr<TestEnv> env;
    // The GBK codec handed to the decoders through the context; null when the platform has none,
    // and set to null on purpose by identityWithoutCodec.
    QTextCodec *gbk = nullptr;

    // The context the device thread would pass: the protocol code as it stands now.
    DecodeContext context() const
    {
        // A read lock is enough; setProtocol writes under the same lock.
        QReadLocker l(&settingsLock);
        // The protocol is copied when the context is made, so a decode sees the protocol in force
        // at its call.
        return DecodeContext{deviceSettings.comProtocol, gbk};
    }

    // Shared state emptied and the fixed clock installed (the old one removed first, so
    // its clean-up does not undo the new one).
    void freshState()
    {
        env.reset();
        // Events posted after this carry this fixed time, as statusBitsStoredWithTheirTime checks.
        env = std::make_unique<TestEnv>(QDateTime(QDate(2026, 3, 4), QTime(10, 20, 30)));
    }

    // Sends a register block to its decoder by name; the inverter decoder takes no context. Status
    // blocks are not handled here: callers pass them to checkStatusBits themselves.
    bool decode(const QString &decoder, int id, const Block &b)
    {
        if (decoder == QLatin1String("modbus"))
            return parseModbusBlock(context(), id, b.data(), b.count());
        if (decoder == QLatin1String("hid"))
            return parseHidBlock(context(), id, b.data(), b.count());
        if (decoder == QLatin1String("inverter"))
            return parseInverterModelBlock(id, b.data(), b.count());
        // An unknown name ends the run, as in blockSpec.
        qFatal("no decoder %s", qPrintable(decoder));
    }
};

void TestDecoders::init()
{
    freshState();
    // Set after freshState, which does not touch gbk; a row that clears it gets it back on the
    // next init.
    gbk = platformGbkCodec();
}

void TestDecoders::cleanup()
{
    // The environment's destruction does the clean-up for the row just run.
    env.reset();
}

// Each row writes named registers of serial block 3 under one protocol and reads one rendered
// field back. In rows named 3p a per-phase value shows its three phases joined by '/' and scaled
// values have one decimal; in rows named 1p most scaled values have two. Scale and signedness are
// set value by value.
void TestDecoders::upsSerialValues_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("registers");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::addRow("3p bypass volt per phase") << "0" << "BypassVol=2301 BypassVol.B=2298 BypassVol.C=2310"
                                              << "BypassVol" << "230.1/229.8/231.0";
    QTest::addRow("3p bypass power") << "0" << "BypassActPower=1500 BypassActPower.B=1400 BypassActPower.C=1300"
                                     << "BypassActPower" << "150.0/140.0/130.0";
    // -100 is stored as 0xFF9C and read signed, giving -10.0 for phase C.
    QTest::addRow("3p bypass power negative phase C")
        << "0" << "BypassActPower=1500 BypassActPower.B=1400 BypassActPower.C=-100" << "BypassActPower"
        << "150.0/140.0/-10.0";
    // The 0xFFFF that a signed value would read as -1 reads here as 65,535, so 6553.5.
    QTest::addRow("3p input current unsigned") << "0" << "InputCurr=0xFFFF InputCurr.B=1 InputCurr.C=10"
                                                << "InputCurr" << "6553.5/0.1/1.0";
    // The x0.01 frequencies 50.01, 49.99 and 50.00 all round to one decimal, 50.0.
    QTest::addRow("3p input freq x0.01") << "0" << "InputFreq=5001 InputFreq.B=4999 InputFreq.C=5000"
                                         << "InputFreq" << "50.0/50.0/50.0";
    QTest::addRow("3p output volt") << "0" << "OutputVolt=2200 OutputVolt.B=2211 OutputVolt.C=2199"
                                    << "OutputVolt" << "220.0/221.1/219.9";
    QTest::addRow("3p load percent") << "0" << "OutputLoadPercent=456 OutputLoadPercent.B=1 OutputLoadPercent.C=999"
                                     << "OutputLoadPercent" << "45.6/0.1/99.9";
    // 456 × 0.1 = 45.6, written with two decimals; the phase B register is not read in this
    // family.
    QTest::addRow("1p load percent x0.1 two decimals") << "1" << "OutputLoadPercent=456 OutputLoadPercent.B=999"
                                                      << "OutputLoadPercent" << "45.60";
    // 99 × 0.01 = 0.99, rounded to the three-phase family's one decimal, gives 1.0.
    QTest::addRow("3p input PF x0.01 one decimal") << "0" << "InputPowerFac=99" << "InputPowerFac" << "1.0";
    QTest::addRow("1p input PF") << "1" << "InputPowerFac=99" << "InputPowerFac" << "0.99";
    QTest::addRow("1p battery current negative") << "1" << "BatteryCurr=-200" << "BatteryCurr" << "-2.00";
    QTest::addRow("1p battery current positive") << "1" << "BatteryCurr=200" << "BatteryCurr" << "2.00";
    // Three-phase battery current is x0.1: -25 gives -2.5, where the single-phase rows give -200
    // as -2.00 at x0.01.
    QTest::addRow("3p battery current negative") << "0" << "BatteryCurr=-25" << "BatteryCurr" << "-2.5";
    // -10 × 0.1 = -1.0, still written with the family's two decimals.
    QTest::addRow("1p battery temp x0.1 signed") << "1" << "BatteryTemp=-10" << "BatteryTemp" << "-1.00";
    QTest::addRow("3p battery volt") << "0" << "BatteryVolt=5432" << "BatteryVolt" << "543.2";
    QTest::addRow("1p battery volt") << "1" << "BatteryVolt=5432" << "BatteryVolt" << "54.32";
    // 50 × 0.1 = 5.0, one decimal even in the single-phase family.
    QTest::addRow("battery time one decimal") << "1" << "BatteryDischageTime=50" << "BatteryDischageTime" << "5.0";
    QTest::addRow("1p input current signed") << "1" << "InputCurr=-1" << "InputCurr" << "-0.01";
    QTest::addRow("1p output power signed") << "1" << "OutputActivePower=-150" << "OutputActivePower" << "-1.50";
    // 0xFFFF here is unsigned: 65,535 × 0.01 = 655.35.
    QTest::addRow("1p output volt unsigned") << "1" << "OutputVolt=0xFFFF" << "OutputVolt" << "655.35";
    // 70000 spans two registers, 0x0001 then 0x1170; read back as one 32-bit value, × 0.1 gives
    // 7000.0.
    QTest::addRow("3p input energy 32-bit") << "0" << "InputGenC=70000" << "InputGenC" << "7000.0";
    // 65536 puts 1 in the high register and 0 in the low one; the result 655.36 shows the high
    // half weighs 65,536.
    QTest::addRow("1p output energy 32-bit") << "1" << "OutputGen=65536" << "OutputGen" << "655.36";
    QTest::addRow("1p PV total 32-bit") << "1" << "PVTotalGen=65536" << "PVTotalGen" << "655.36";
    // The shown total is 0.97 of the rendered register value in all three such rows: 655.36 × 0.97
    // = 635.6992, written 635.70.
    QTest::addRow("1p PV total shown") << "1" << "PVTotalGen=65536" << "pvTotalGenScaled" << "635.70";
    QTest::addRow("3p PV total shown") << "0" << "PVTotalGen=65536" << "pvTotalGenScaled" << "6357.0";
    // A 32-bit value keeps every digit, past six significant ones too.
    QTest::addRow("1p PV day seven digits") << "1" << "PVDayGen=1234567" << "PVDayGen" << "12345.67";
    QTest::addRow("3p PV total past a million") << "0" << "PVTotalGen=12345678" << "PVTotalGen" << "1234567.8";
    // 4294967295 is 0xFFFFFFFF, the largest 32-bit value, read unsigned: × 0.01 gives 42949672.95.
    QTest::addRow("1p PV total largest") << "1" << "PVTotalGen=4294967295" << "PVTotalGen" << "42949672.95";
    QTest::addRow("3p PV total shown past a million") << "0" << "PVTotalGen=12345678" << "pvTotalGenScaled"
                                                      << "1197530.8";
    QTest::addRow("3p output energy") << "0" << "OutputGen=1234567" << "OutputGen" << "123456.7";
    QTest::addRow("1p PV power") << "1" << "PVPower=1234" << "PVPower" << "12.34";
    QTest::addRow("3p bypass freq") << "0" << "BypassFreq=4998" << "BypassFreq" << "50.0";
    // Signedness and scale differ between the families value by value: a word read with
    // the other family's form shows a plausible but wrong figure.
    QTest::addRow("3p battery temp signed") << "0" << "BatteryTemp=-25" << "BatteryTemp" << "-2.5";
    // A per-phase value whose B and C registers stay zero shows 0.0 for them.
    QTest::addRow("3p input power unsigned") << "0" << "InputActPower=0xFFFF" << "InputActPower" << "6553.5/0.0/0.0";
    QTest::addRow("3p output power unsigned") << "0" << "OutputActivePower=0xFFFF" << "OutputActivePower"
                                              << "6553.5/0.0/0.0";
    QTest::addRow("3p bypass current signed") << "0" << "BypassCurr=-100" << "BypassCurr" << "-10.0/0.0/0.0";
    QTest::addRow("1p output current unsigned") << "1" << "OutputCurr=0xFFFF" << "OutputCurr" << "655.35";
    QTest::addRow("1p input apparent power unsigned") << "1" << "InputAppPower=0xFFFF" << "InputAppPower"
                                                      << "655.35";
    QTest::addRow("1p bypass power signed") << "1" << "BypassActPower=-150" << "BypassActPower" << "-1.50";
    QTest::addRow("3p output freq x0.01") << "0" << "OutputFrq=4999" << "OutputFrq" << "50.0";
    // 87 × 0.01 = 0.87 rounds to 0.9.
    QTest::addRow("3p output PF x0.01") << "0" << "OutputPowerFac=87" << "OutputPowerFac" << "0.9";
    QTest::addRow("3p output energy 32-bit") << "0" << "OutputGen=70000" << "OutputGen" << "7000.0";
    QTest::addRow("3p PV volt") << "0" << "PVVolt=3805" << "PVVolt" << "380.5";
    // Each hex digit pair is read as two decimal digits: 0x2405 is year 24 (2024) and month 05,
    // 0x1715 day 17 and hour 15, 0x3045 minute 30 and second 45.
    QTest::addRow("device clock") << "1" << "clockYearMonth=0x2405 clockDayHour=0x1715 clockMinuteSecond=0x3045"
                                  << "deviceTime" << "2024-05-17 15:30:45";
    // Month 13 is no date, so the device time becomes empty text rather than a wrong moment.
    QTest::addRow("device clock not a date") << "1" << "clockYearMonth=0x2413 clockDayHour=0x0101 clockMinuteSecond=0"
                                             << "deviceTime" << "";
    QTest::addRow("temperature general") << "0" << "sysTemp=253" << "sysTemp" << "25.3";
    // The single-phase family writes 250 as 25, with no decimals.
    QTest::addRow("temperature whole") << "1" << "sysTemp=250" << "sysTemp" << "25";
    QTest::addRow("work mode") << "0" << "workMode=3" << "workMode" << "3";
    QTest::addRow("battery mode") << "1" << "batMode=2" << "batMode" << "2";
    QTest::addRow("PV mode") << "1" << "pvMode=1" << "pvMode" << "1";
    // Masks are kept as raw unsigned numbers: 0x8001 in the next row is 32,769.
    QTest::addRow("output mask raw") << "0" << "outputFieldMask=0xFFFF" << "outputFieldMask" << "65535";
    QTest::addRow("status mask raw") << "1" << "statusMaskHi=0x8001" << "statusMaskHi" << "32769";
}

// The block starts zero-filled, so only the named registers differ; a refused block fails the row
// before any field is read.
void TestDecoders::upsSerialValues()
{
    QFETCH(QString, protocol);
    QFETCH(QString, registers);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    setProtocol(protocol);
    Block b(QStringLiteral("modbus"), 3);
    b.apply(registers);
    QVERIFY(parseModbusBlock(context(), 3, b.data(), b.count()));
    QCOMPARE(upsField(field), expected);
}

// Each row writes one USB-HID piece, named by the same register numbers as serial block 3, and
// expects the single-phase rendering: two decimals for scaled values.
void TestDecoders::hidPieces_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("registers");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // The same digit pairs as the serial clock: 2026-12-31 23:59:59.
    QTest::addRow("7 clock") << 7 << "clockYearMonth=0x2612 clockDayHour=0x3123 clockMinuteSecond=0x5959"
                             << "deviceTime" << "2026-12-31 23:59:59";
    QTest::addRow("7 masks") << 7 << "otherInfoMask=0x38" << "otherInfoMask" << "56";
    QTest::addRow("7 battery mask") << 7 << "batFieldMask=0x3F" << "batFieldMask" << "63";
    QTest::addRow("8 battery current") << 8 << "BatteryCurr=-200" << "BatteryCurr" << "-2.00";
    QTest::addRow("8 input energy") << 8 << "InputGenC=123456" << "InputGenC" << "1234.56";
    QTest::addRow("8 input mask") << 8 << "inputFieldMask=0xFC" << "inputFieldMask" << "252";
    QTest::addRow("9 input freq") << 9 << "InputFreq=5001" << "InputFreq" << "50.01";
    // -5 at x0.01 reads signed as -0.05.
    QTest::addRow("9 input power signed") << 9 << "InputActPower=-5" << "InputActPower" << "-0.05";
    QTest::addRow("10 load percent") << 10 << "OutputLoadPercent=456" << "OutputLoadPercent" << "45.60";
    QTest::addRow("10 output energy") << 10 << "OutputGen=65536" << "OutputGen" << "655.36";
    QTest::addRow("11 bypass current signed") << 11 << "BypassCurr=-300" << "BypassCurr" << "-3.00";
    QTest::addRow("11 PV input mask") << 11 << "pvInputMask=0x05" << "pvInputMask" << "5";
    QTest::addRow("12 PV total") << 12 << "PVTotalGen=65536" << "PVTotalGen" << "655.36";
    QTest::addRow("12 PV total shown") << 12 << "PVTotalGen=65536" << "pvTotalGenScaled" << "635.70";
    // 38012 lies above 32,767, so 380.12 shows the register is read unsigned.
    QTest::addRow("12 PV volt") << 12 << "PVVolt=38012" << "PVVolt" << "380.12";
}

// USB-HID carries the single-phase UPS only, whatever comProtocol says.
void TestDecoders::hidPieces()
{
    QFETCH(int, id);
    QFETCH(QString, registers);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // Each row runs under protocol 2 and then 0, from fresh state each time so the first pass's
    // values cannot satisfy the second; the same expected text shows the protocol is not
    // consulted.
    for (const char *protocol : {"2", "0"}) {
        freshState();
        setProtocol(QLatin1String(protocol));
        Block b(QStringLiteral("hid"), id);
        b.apply(registers);
        QVERIFY(parseHidBlock(context(), id, b.data(), b.count()));
        QCOMPARE(upsField(field), expected);
    }
}

void TestDecoders::hidPieceStoresOnlyItsOwnFields()
{
    // Piece 9 covers registers 42 to 62 only.
    setProtocol(QStringLiteral("2"));
    // Fills the single-phase placeholders, so fields the piece must not touch read "0".
    upsInfo.initSingleValues();
    Block b(QStringLiteral("hid"), 9);
    // Every register of the piece holds 1234, so each field it does store becomes visible.
    b.regs.fill(1234);
    QVERIFY(parseHidBlock(context(), 9, b.data(), b.count()));
    QCOMPARE(upsField(QStringLiteral("InputFreq")), QStringLiteral("12.34"));
    // Register 60 lies in piece 9 though the output values start in piece 10, at 63.
    QCOMPARE(upsField(QStringLiteral("outputFieldMask")), QStringLiteral("1234"));
    // Neighbours in pieces 8 and 10 keep their placeholders.
    QCOMPARE(upsField(QStringLiteral("InputGenC")), QStringLiteral("0"));
    QCOMPARE(upsField(QStringLiteral("OutputFrq")), QStringLiteral("0"));
    QCOMPARE(upsField(QStringLiteral("inputFieldMask")), QStringLiteral("0"));
    // PV power, register 107, lies in piece 12, so this piece adds no sample.
    QCOMPARE(upsInfo.pvPowerSampleCount, 0);
}

// A block carrying the PV power register appends one sample to upsInfo.pvPowerSamples at its
// family's scale: 1234 is 123.4 at three-phase x0.1 and 12.34 at single-phase and USB-HID x0.01.
// USB-HID piece 11 and the PV table block do not cover register 107.
void TestDecoders::pvPowerSamples_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("reading"); // the PV power register as the device sends it
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("sample");
    QTest::addRow("serial three-phase") << "0" << "modbus" << 3 << "1234" << 1 << 123.4;
    QTest::addRow("serial single-phase") << "1" << "modbus" << 3 << "1234" << 1 << 12.34;
    QTest::addRow("hid piece 12") << "2" << "hid" << 12 << "1234" << 1 << 12.34;
    QTest::addRow("hid piece 11 takes none") << "2" << "hid" << 11 << "" << 0 << 0.0;
    QTest::addRow("PV table takes none") << "0" << "modbus" << 5 << "" << 0 << 0.0;
    // All ones is no figure: a mean of the slot's readings would carry it as 6553.5 kW.
    QTest::addRow("serial three-phase, all ones") << "0" << "modbus" << 3 << "65535" << 0 << 0.0;
    QTest::addRow("serial single-phase, all ones") << "1" << "modbus" << 3 << "65535" << 0 << 0.0;
    QTest::addRow("hid piece 12, all ones") << "2" << "hid" << 12 << "65535" << 0 << 0.0;
    // The exclusion is only for all ones: 65534 is still sampled, as 6553.4.
    QTest::addRow("serial three-phase, one below all ones") << "0" << "modbus" << 3 << "65534" << 1 << 6553.4;
}

void TestDecoders::pvPowerSamples()
{
    QFETCH(QString, protocol);
    QFETCH(QString, decoder);
    QFETCH(int, id);
    QFETCH(QString, reading);
    QFETCH(int, samples);
    QFETCH(double, sample);
    setProtocol(protocol);
    Block b(decoder, id);
    // An empty reading leaves the block as it is; register 107 lies outside piece 11 (84 to 104)
    // and block 5 (126 on), so it cannot be assigned there.
    if (!reading.isEmpty())
        b.apply(QStringLiteral("PVPower=") + reading);
    QVERIFY(decode(decoder, id, b));
    QReadLocker l(&upsInfo.lock);
    QCOMPARE(upsInfo.pvPowerSampleCount, samples);
    // A sample is compared only when one is expected; the first slot means nothing otherwise.
    if (samples)
        QCOMPARE(upsInfo.pvPowerSamples[0], sample);
}

// The buffer holds 55; a sample arriving while it is full is dropped, the count stays.
void TestDecoders::pvPowerSamplesStopAt55()
{
    // Single-phase, so 500 is sampled as 5.0.
    setProtocol(QStringLiteral("1"));
    {
        QWriteLocker l(&upsInfo.lock);
        // One slot left: the first decode fills it, making 55.
        upsInfo.pvPowerSampleCount = ThreePhaseUPSInfo::kMaxPvPowerSamples - 1;
    }
    Block b(QStringLiteral("modbus"), 3);
    b.apply(QStringLiteral("PVPower=500"));
    QVERIFY(parseModbusBlock(context(), 3, b.data(), b.count()));
    // Overwrites the same register; the next three decodes find the buffer full.
    b.apply(QStringLiteral("PVPower=700"));
    for (int i = 0; i < 3; ++i)
        QVERIFY(parseModbusBlock(context(), 3, b.data(), b.count()));
    Block h(QStringLiteral("hid"), 12);
    h.apply(QStringLiteral("PVPower=900"));
    // USB-HID piece 12 shares the same buffer and limit.
    QVERIFY(parseHidBlock(context(), 12, h.data(), h.count()));
    QReadLocker l(&upsInfo.lock);
    QCOMPARE(upsInfo.pvPowerSampleCount, 55);
    // The last slot keeps the sample that filled it, not a later one.
    QCOMPARE(upsInfo.pvPowerSamples[54], 5.0);
    // The values themselves are still stored while the samples are full.
    QCOMPARE(upsInfo.values[PVPower], QStringLiteral("9.00"));
}

// Block 3's pvFieldMask bit 0 announces the table and pvInputMask bit n - 1 selects input n:
// 0x0005 selects inputs 1 and 3, a count of 2. Only selected inputs are written, x0.1 with one
// decimal even under the single-phase protocol; unselected rows keep the placeholder "0".
void TestDecoders::pvInputTable_data()
{
    QTest::addColumn<QString>("masks");
    QTest::addColumn<QString>("registers");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QStringList>("fields");   // "pv1.voltage=..."
    // The voltage written for input 2 is ignored because bit 1 of the input mask is clear. Status
    // words 0x0008 and 0x0001 give fault 1 and 0.
    QTest::addRow("inputs 1 and 3")
        << "pvFieldMask=1 pvInputMask=0x0005"
        << "pv1.voltage=3801 pv1.current=52 pv1.status=0x0008 pv1.dayGen=70000 pv1.totalGen=65536 "
           "pv3.voltage=3902 pv3.current=1 pv3.status=0x0001 pv3.dayGen=5 pv3.totalGen=0 "
           "pv2.voltage=9999"
        << "2"
        << QStringList{"pv1.inputNo=1", "pv1.voltage=380.1", "pv1.current=5.2", "pv1.fault=1",
                       "pv1.dayGen=7000.0", "pv1.totalGen=6553.6", "pv3.inputNo=3", "pv3.voltage=390.2",
                       "pv3.current=0.1", "pv3.fault=0", "pv3.dayGen=0.5", "pv3.totalGen=0.0",
                       "pv2.voltage=0", "pv4.voltage=0", "pv8.voltage=0"};
    // Mask 0x80 selects input 8 alone; status bit 0x2000 does not set its fault flag, while 0x1000
    // in the next row does.
    QTest::addRow("fault bits outside the mask") << "pvFieldMask=1 pvInputMask=0x80" << "pv8.status=0x2000"
                                                 << "1" << QStringList{"pv8.fault=0", "pv8.inputNo=8"};
    QTest::addRow("fault bit 0x1000") << "pvFieldMask=1 pvInputMask=0x80" << "pv8.status=0x1000"
                                      << "1" << QStringList{"pv8.fault=1"};
    // Bit 0 of pvFieldMask is clear, so the table is ignored even with every input selected, and
    // the count becomes 0.
    QTest::addRow("table not announced") << "pvFieldMask=0xFFFE pvInputMask=0xFF" << "pv1.voltage=3801"
                                         << "0" << QStringList{"pv1.voltage=0"};
    QTest::addRow("no inputs") << "pvFieldMask=1 pvInputMask=0" << "pv1.voltage=3801"
                               << "0" << QStringList{"pv1.voltage=0"};
}

// Two transactions in order: block 3 stores the masks, then block 5 is decoded under them.
void TestDecoders::pvInputTable()
{
    QFETCH(QString, masks);
    QFETCH(QString, registers);
    QFETCH(QString, count);
    QFETCH(QStringList, fields);
    setProtocol(QStringLiteral("1"));
    upsInfo.initSingleValues();
    {
        QWriteLocker l(&upsInfo.lock);
        // Preset to a count no row expects, so a decoder that left the count alone fails the rows
        // expecting 0.
        upsInfo.pvInputCount = 7;
    }
    Block live(QStringLiteral("modbus"), 3);
    live.apply(masks);
    QVERIFY(parseModbusBlock(context(), 3, live.data(), live.count()));
    Block table(QStringLiteral("modbus"), 5);
    table.apply(registers);
    QVERIFY(parseModbusBlock(context(), 5, table.data(), table.count()));
    QCOMPARE(upsField(QStringLiteral("pvInputCount")), count);
    for (const QString &f : fields)
        QCOMPARE(upsField(f.section(QLatin1Char('='), 0, 0)), f.section(QLatin1Char('='), 1));
}

// Serial and USB-HID both read the settings as transaction 2 and store them alike.
void TestDecoders::settingsBlock_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addRow("serial") << "modbus";
    QTest::addRow("hid") << "hid";
}

void TestDecoders::settingsBlock()
{
    QFETCH(QString, decoder);
    Block b(decoder, 2);
    // Register r holds 1000 + r, so each stored number names the register it came from:
    // supportFlags 0 to 2, the hour bands 31 to 39 and inverterMode 40.
    for (int r = 0; r < b.count(); ++r)
        b.regs[r] = quint16(1000 + r);
    // Fresh state starts with the settings not read; the decode must raise the flag.
    QVERIFY(!settingsValid);
    QVERIFY(decode(decoder, 2, b));
    QVERIFY(settingsValid);
    QCOMPARE(upsField(QStringLiteral("supportFlags")), QStringLiteral("1000,1001,1002"));
    QCOMPARE(upsField(QStringLiteral("pvHourBands")), QStringLiteral("1031,1032,1033"));
    QCOMPARE(upsField(QStringLiteral("gridHourBands")), QStringLiteral("1034,1035,1036"));
    QCOMPARE(upsField(QStringLiteral("antirefluxHourBands")), QStringLiteral("1037,1038,1039"));
    QCOMPARE(upsField(QStringLiteral("inverterMode")), QStringLiteral("1040"));
}

// Rows set one register of an inverter block, serial or USB-HID, and read the value or setting at
// the given index. Most registers are x0.1 with trailing zeros dropped, so 500 gives "50" and 2305
// "230.5"; some are whole codes, some x0.01, and register 90 is signed.
void TestDecoders::inverterBlocks_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("reg");     // register in the block; its value/setting index is the same
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("target"); // "values" or "settings"
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    QTest::addRow("15 general x0.1") << "inverter" << 15 << 7 << 500 << "values" << 7 << "50";
    QTest::addRow("15 general fraction") << "inverter" << 15 << 0 << 2305 << "values" << 0 << "230.5";
    QTest::addRow("15 code register") << "inverter" << 15 << 75 << 3 << "values" << 75 << "3";
    QTest::addRow("15 x0.01 register") << "inverter" << 15 << 114 << 98 << "values" << 114 << "0.98";
    QTest::addRow("15 last register") << "inverter" << 15 << 124 << 65535 << "values" << 124 << "6553.5";
    // The battery power is two's complement, negative while the battery gives power.
    QTest::addRow("15 battery power discharging") << "inverter" << 15 << 90 << 0xFFCE << "values" << 90 << "-5";
    QTest::addRow("15 battery power charging") << "inverter" << 15 << 90 << 1234 << "values" << 90 << "123.4";
    // 0x8000 is the most negative 16-bit value, -32,768, giving -3276.8.
    QTest::addRow("15 battery power most negative") << "inverter" << 15 << 90 << 0x8000 << "values" << 90 << "-3276.8";
    // The same bits in register 91 read unsigned: 65,486 × 0.1 = 6548.6.
    QTest::addRow("15 register 91 stays unsigned") << "inverter" << 15 << 91 << 0xFFCE << "values" << 91 << "6548.6";
    // USB-HID piece 23 covers registers 64 to 95 and reads register 90 signed too: 0xFFFB is -5,
    // so -0.5.
    QTest::addRow("23 battery power discharging") << "hid" << 23 << 90 << 0xFFFB << "values" << 90 << "-0.5";
    QTest::addRow("16 first register") << "inverter" << 16 << 125 << 12 << "values" << 125 << "1.2";
    QTest::addRow("16 register 131") << "inverter" << 16 << 131 << 1 << "values" << 131 << "0.1";
    // Registers 134 (high) and 135 (low) form one 32-bit value stored at index 134: a high half of
    // 1 is 65,536 × 0.1 = 6553.6.
    QTest::addRow("16 lifetime high half") << "inverter" << 16 << 134 << 1 << "values" << 134 << "6553.6";
    QTest::addRow("16 lifetime low half") << "inverter" << 16 << 135 << 105 << "values" << 134 << "10.5";
    // Registers 132 and 133 store nothing; their values stay empty text.
    QTest::addRow("16 register 133 unused") << "inverter" << 16 << 133 << 77 << "values" << 133 << "";
    QTest::addRow("16 register 132 unused") << "inverter" << 16 << 132 << 77 << "values" << 132 << "";
    QTest::addRow("19 x0.01 setting") << "inverter" << 19 << 21 << 105 << "settings" << 21 << "1.05";
    QTest::addRow("19 int setting") << "inverter" << 19 << 20 << 3 << "settings" << 20 << "3";
    // 0x4142 is written as its whole number, 16,706, neither scaled nor turned into characters.
    QTest::addRow("19 character codes stay int") << "inverter" << 19 << 28 << 0x4142 << "settings" << 28 << "16706";
    QTest::addRow("19 first setting") << "inverter" << 19 << 0 << 7 << "settings" << 0 << "7";
    QTest::addRow("19 last setting") << "inverter" << 19 << 51 << 9 << "settings" << 51 << "9";
    QTest::addRow("21 first value") << "hid" << 21 << 0 << 2305 << "values" << 0 << "230.5";
    // Piece 22 covers 32 to 63; 10 × 0.1 = 1, trailing zeros dropped.
    QTest::addRow("22 value 63") << "hid" << 22 << 63 << 10 << "values" << 63 << "1";
    QTest::addRow("23 code register") << "hid" << 23 << 75 << 3 << "values" << 75 << "3";
    QTest::addRow("24 x0.01 register") << "hid" << 24 << 114 << 98 << "values" << 114 << "0.98";
    QTest::addRow("24 value 127") << "hid" << 24 << 127 << 5 << "values" << 127 << "0.5";
    QTest::addRow("25 value 128") << "hid" << 25 << 128 << 5 << "values" << 128 << "0.5";
    QTest::addRow("25 lifetime") << "hid" << 25 << 135 << 105 << "values" << 134 << "10.5";
    QTest::addRow("25 register 133 unused") << "hid" << 25 << 133 << 77 << "values" << 133 << "";
    // Piece 28 starts at register 20, so setting 21 is its second register.
    QTest::addRow("28 x0.01 setting") << "hid" << 28 << 21 << 105 << "settings" << 21 << "1.05";
    QTest::addRow("28 last setting") << "hid" << 28 << 51 << 4 << "settings" << 51 << "4";
}

void TestDecoders::inverterBlocks()
{
    QFETCH(QString, decoder);
    QFETCH(int, id);
    QFETCH(int, reg);
    QFETCH(int, value);
    QFETCH(QString, target);
    QFETCH(int, index);
    QFETCH(QString, expected);
    Block b(decoder, id);
    // Width 1: the value goes into a single register, so 0x8000 and 0xFFCE arrive as those exact
    // 16 bits.
    b.set(reg, quint32(value));
    QVERIFY(decode(decoder, id, b));
    // The inverter info is read under the UPS info's lock, the guard the decoders store under.
    QReadLocker l(&upsInfo.lock);
    const QString got = target == QLatin1String("values") ? inverterInfo.values[index] : inverterInfo.settings[index];
    QCOMPARE(got, expected);
    // The settings blocks mark the device's settings as read; the live blocks do not.
    QCOMPARE(bool(settingsValid), target == QLatin1String("settings"));
    // Index 52 lies past the setting registers 0 to 51, so no block in these rows writes it.
    QVERIFY(inverterInfo.settings[52].isEmpty());
}

// Serial block 19 writes settings 0 to 51, then USB-HID piece 28, which starts at register 20,
// overwrites only 20 to 51.
void TestDecoders::inverterHidSettingsLeaveFirstTwenty()
{
    Block serial(QStringLiteral("inverter"), 19);
    serial.regs.fill(1);
    QVERIFY(parseInverterModelBlock(19, serial.data(), serial.count()));
    // Cleared by hand so the check below shows piece 28 raises the flag itself.
    settingsValid = false;
    Block hid(QStringLiteral("hid"), 28);
    hid.regs.fill(2);
    QVERIFY(parseHidBlock(context(), 28, hid.data(), hid.count()));
    QVERIFY(settingsValid);
    QReadLocker l(&upsInfo.lock);
    for (int r = 0; r < 20; ++r)
        QCOMPARE(inverterInfo.settings[r], QStringLiteral("1"));
    QCOMPARE(inverterInfo.settings[20], QStringLiteral("2"));
    // Setting 21 is x0.01, so 2 becomes 0.02.
    QCOMPARE(inverterInfo.settings[21], QStringLiteral("0.02"));
    QCOMPARE(inverterInfo.settings[51], QStringLiteral("2"));
}

// Identity texts are not trimmed: each zero byte of padding becomes one QChar(0). The GBK rows
// expect each two-byte pair to give one character, so four bytes give two characters and twelve
// zero characters follow.
void TestDecoders::identity_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addRow("ASCII name keeps its zero bytes")
        << "deviceName" << QByteArray("ABCD") << QStringLiteral("ABCD") + QString(12, QChar(0));
    QTest::addRow("GBK name") << "deviceName" << QByteArray("\xd6\xd0\xce\xc4")
                              << QString::fromUtf8("中文") + QString(12, QChar(0));
    QTest::addRow("full type") << "deviceType" << QByteArray("0123456789ABCDEF") << "0123456789ABCDEF";
    // A zero byte mid-text does not end it: the bytes after it still decode.
    QTest::addRow("zero byte mid-text") << "deviceType" << QByteArray("AB\0CD", 5)
                                        << QStringLiteral("AB") + QChar(0) + QStringLiteral("CD") + QString(11, QChar(0));
    QTest::addRow("GBK manufacturer") << "deviceManufacturer" << QByteArray("\xc9\xcf\xba\xa3 X")
                                      << QString::fromUtf8("上海 X") + QString(10, QChar(0));
}

// The same bytes go through serial block 4 and then, from fresh state, through the USB-HID piece
// holding the field: piece 14 starts at 0x8014, the manufacturer's register, and piece 13 holds
// name and type.
void TestDecoders::identity()
{
    QFETCH(QString, field);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // Without the platform's GBK codec the GBK rows cannot decode, so each row fails here first.
    QVERIFY(gbk);
    // Serial block 4 holds all; USB-HID splits it at the manufacturer.
    Block serial(QStringLiteral("modbus"), 4);
    serial.setText(field, bytes);
    QVERIFY(parseModbusBlock(context(), 4, serial.data(), serial.count()));
    QCOMPARE(upsField(field), expected);

    freshState();
    const int hidId = field == QLatin1String("deviceManufacturer") ? 14 : 13;
    Block hid(QStringLiteral("hid"), hidId);
    hid.setText(field, bytes);
    QVERIFY(parseHidBlock(context(), hidId, hid.data(), hid.count()));
    QCOMPARE(upsField(field), expected);
}

// A machine without the GBK codec still gets the identity, plain ASCII intact.
void TestDecoders::identityWithoutCodec()
{
    // Cleared for this test only; the next init sets it again.
    gbk = nullptr;
    Block b(QStringLiteral("modbus"), 4);
    b.setText(QStringLiteral("deviceName"), QByteArray("UPS-3K"));
    b.setText(QStringLiteral("deviceManufacturer"), QByteArray("\xc9\xcf"));
    b.apply(QStringLiteral("deviceProtocolVersion=12"));
    QVERIFY(parseModbusBlock(context(), 4, b.data(), b.count()));
    QCOMPARE(upsField(QStringLiteral("deviceName")), QStringLiteral("UPS-3K") + QString(10, QChar(0)));
    // Without a codec the non-ASCII bytes still give sixteen characters; their content is not
    // checked.
    QCOMPARE(upsField(QStringLiteral("deviceManufacturer")).size(), 16);
    // The version register is x0.1: 12 shows as 1.2.
    QCOMPARE(upsField(QStringLiteral("deviceProtocolVersion")), QStringLiteral("1.2"));

    Block h(QStringLiteral("hid"), 13);
    h.setText(QStringLiteral("deviceType"), QByteArray("T1"));
    // Called directly with piece 13's registers, the name and type run from 0x8000.
    parseDeviceIdentity(gbk, h.data(), h.count());
    QCOMPARE(upsField(QStringLiteral("deviceType")), QStringLiteral("T1") + QString(14, QChar(0)));
}

// Serial block 4 writes every identity field; a USB-HID piece writes only its own and leaves the
// others as they are.
void TestDecoders::identityBlocks()
{
    Block serial(QStringLiteral("modbus"), 4);
    serial.setText(QStringLiteral("deviceName"), "N");
    serial.setText(QStringLiteral("deviceType"), "T");
    serial.setText(QStringLiteral("deviceManufacturer"), "M");
    // Versions are x0.1 with trailing zeros dropped: 12 is 1.2, 105 is 10.5 and 10 is 1.
    serial.apply(QStringLiteral("deviceProtocolVersion=12 deviceMonitorVersion=105 deviceControlVersion=10"));
    QVERIFY(parseModbusBlock(context(), 4, serial.data(), serial.count()));
    const QString pad15(15, QChar(0));
    QCOMPARE(upsField(QStringLiteral("deviceName")), QStringLiteral("N") + pad15);
    QCOMPARE(upsField(QStringLiteral("deviceType")), QStringLiteral("T") + pad15);
    QCOMPARE(upsField(QStringLiteral("deviceManufacturer")), QStringLiteral("M") + pad15);
    QCOMPARE(upsField(QStringLiteral("deviceProtocolVersion")), QStringLiteral("1.2"));
    QCOMPARE(upsField(QStringLiteral("deviceMonitorVersion")), QStringLiteral("10.5"));
    QCOMPARE(upsField(QStringLiteral("deviceControlVersion")), QStringLiteral("1"));

    // USB-HID piece 13 alone leaves the manufacturer and the versions as they were.
    Block name(QStringLiteral("hid"), 13);
    name.setText(QStringLiteral("deviceName"), "X");
    QVERIFY(parseHidBlock(context(), 13, name.data(), name.count()));
    QCOMPARE(upsField(QStringLiteral("deviceName")), QStringLiteral("X") + pad15);
    // Piece 13 also holds the type registers, which were zero, so the type becomes sixteen zero
    // characters.
    QCOMPARE(upsField(QStringLiteral("deviceType")), QString(16, QChar(0)));
    QCOMPARE(upsField(QStringLiteral("deviceManufacturer")), QStringLiteral("M") + pad15);
    QCOMPARE(upsField(QStringLiteral("deviceProtocolVersion")), QStringLiteral("1.2"));

    Block versions(QStringLiteral("hid"), 14);
    versions.apply(QStringLiteral("deviceMonitorVersion=7"));
    QVERIFY(parseHidBlock(context(), 14, versions.data(), versions.count()));
    QCOMPARE(upsField(QStringLiteral("deviceMonitorVersion")), QStringLiteral("0.7"));
    // Piece 14 holds the manufacturer registers, zero here, so the manufacturer is cleared while
    // the name from piece 13 stays.
    QCOMPARE(upsField(QStringLiteral("deviceManufacturer")), QString(16, QChar(0)));
    QCOMPARE(upsField(QStringLiteral("deviceName")), QStringLiteral("X") + pad15);
}

// Codes are 2 × index + new value. For UPS block 1 the index is the bit: bit 3 set gives 7, bit 20
// set 41, bit 15 cleared 30; bits 28 to 31 post nothing. For inverter blocks it is the alarm slot
// of the changed input: input 109 is slot 18, so 37. Events come in slot order.
void TestDecoders::statusEvents_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QList<int>>("before"); // inputs set in an earlier block, or empty
    QTest::addColumn<QList<int>>("after");  // inputs set in the block under test
    QTest::addColumn<QList<int>>("codes");  // events the block under test posts, in order

    QTest::addRow("first UPS block") << 1 << QList<int>{} << QList<int>{3, 20} << QList<int>{7, 41};
    QTest::addRow("identical UPS block") << 1 << QList<int>{3, 20} << QList<int>{3, 20} << QList<int>{};
    QTest::addRow("battery low clears") << 1 << QList<int>{15} << QList<int>{} << QList<int>{30};
    // Bit 0 set gives 1 and bit 27 cleared gives 54, lower bit first.
    QTest::addRow("bit 0 and bit 27") << 1 << QList<int>{27} << QList<int>{0} << QList<int>{1, 54};
    QTest::addRow("bits 28 to 31 post nothing") << 1 << QList<int>{28} << QList<int>{29, 30, 31} << QList<int>{};
    QTest::addRow("serial input 109") << 17 << QList<int>{} << QList<int>{109} << QList<int>{37};
    QTest::addRow("hid input 109") << 26 << QList<int>{} << QList<int>{109} << QList<int>{37};
    // Inputs 0, 1, 2 and 124 belong to no alarm slot, so nothing is posted.
    QTest::addRow("serial input 0 is no slot") << 17 << QList<int>{} << QList<int>{0, 1, 2, 124} << QList<int>{};
    // Input 64 is slot 16 (33) and input 3 slot 0 (1); the lower slot's event comes first.
    QTest::addRow("two slots lower first") << 17 << QList<int>{} << QList<int>{64, 3} << QList<int>{1, 33};
    // Input 40 (slot 6) clearing gives 12, input 49 (slot 7) setting gives 15.
    QTest::addRow("slot clears and another sets") << 17 << QList<int>{40} << QList<int>{49} << QList<int>{12, 15};
    QTest::addRow("serial input 197") << 18 << QList<int>{} << QList<int>{197} << QList<int>{49};
    QTest::addRow("hid input 197") << 27 << QList<int>{} << QList<int>{197} << QList<int>{49};
    QTest::addRow("serial second block all slots") << 18 << QList<int>{} << QList<int>{134, 135, 136, 137, 138, 197, 198}
                                                   << QList<int>{39, 41, 43, 45, 47, 49, 51};
    // Input 198 (slot 25) clearing gives 50; input 199 belongs to no slot.
    QTest::addRow("hid second block clears") << 27 << QList<int>{198} << QList<int>{199} << QList<int>{50};
}

// A change posts 2 x index + new value once; an unchanged block posts nothing.
void TestDecoders::statusEvents()
{
    QFETCH(int, id);
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(QList<int>, codes);
    // An earlier block sets the previous state and its events are discarded. Without one the
    // comparison is against the fresh state's zeros, so every set input posts.
    if (!before.isEmpty()) {
        const QVector<quint8> in = inputBlock(id, before);
        QVERIFY(checkStatusBits(id, in.constData(), int(in.size())));
        takeCodes();
    }
    const QVector<quint8> in = inputBlock(id, after);
    QVERIFY(checkStatusBits(id, in.constData(), int(in.size())));
    QCOMPARE(takeCodes(), codes);
    // The same block again changes nothing.
    QVERIFY(checkStatusBits(id, in.constData(), int(in.size())));
    QCOMPARE(takeCodes(), QList<int>{});
}

// Any nonzero input counts as set and is stored as 1; after the check the previous bits equal the
// current ones.
void TestDecoders::statusBitsStoredWithTheirTime()
{
    QVector<quint8> in = inputBlock(1, {0, 28, 31});
    // Block 1 starts at input 0, so index 5 is bit 5.
    in[5] = 0xFF; // anything but 0 counts as set
    QVERIFY(checkStatusBits(1, in.constData(), int(in.size())));
    {
        QReadLocker l(&upsInfo.lock);
        for (int i = 0; i < 32; ++i) {
            const int expected = (i == 0 || i == 5 || i == 28 || i == 31) ? 1 : 0;
            QCOMPARE(int(upsInfo.statusBits[i]), expected);
            QCOMPARE(int(upsInfo.statusBitsPrev[i]), expected);
        }
    }
    const QList<EventItem> events = takeAllEvents(warningList, warningListLock);
    // Bits 0 and 5 post codes 1 and 11; bits 28 and 31 post none.
    QCOMPARE(events.size(), 2);
    QCOMPARE(events.at(1).code, 11);
    // Events carry the installed fixed clock's time.
    QCOMPARE(events.at(0).time, env->clock().now());
    // Every queue gets the events.
    QCOMPARE(takeCodes(), QList<int>({1, 11}));
    QCOMPARE(takeAllEvents(emailEventQueue, emailEventQueueLock).size(), 2);
    QCOMPARE(takeAllEvents(smsEventQueue, smsEventQueueLock).size(), 2);

    // Inverter slots are stored as 0 or 1 too.
    QVector<quint8> inv = inputBlock(17, {});
    // Block 17 starts at input 0, so the index is the input itself; 7 is stored as 1.
    inv[kAlarmSlotInputs[6]] = 7;
    QVERIFY(checkStatusBits(17, inv.constData(), int(inv.size())));
    // 2 × 6 + 1 = 13.
    QCOMPARE(takeCodes(), QList<int>{13}); // slot 6 sets
    QReadLocker l(&upsInfo.lock);
    QCOMPARE(int(inverterInfo.alarms[6]), 1);
}

void TestDecoders::shortBlocksStoreNothing_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("id");
    QTest::addColumn<int>("count");
    // Every block one word short, and three of them, 1, 3 and 17, also empty.
    for (const BlockSpec &b : kBlocks) {
        QTest::addRow("%s %d one short", b.decoder, b.id) << QString::fromLatin1(b.decoder) << b.id << b.count - 1;
        if (b.id == 3 || b.id == 1 || b.id == 17)
            QTest::addRow("%s %d empty", b.decoder, b.id) << QString::fromLatin1(b.decoder) << b.id << 0;
    }
}

// A block shorter than its transaction is refused whole: false, nothing stored, no
// event; the poll step fails.
void TestDecoders::shortBlocksStoreNothing()
{
    QFETCH(QString, decoder);
    QFETCH(int, id);
    QFETCH(int, count);
    // The inverter blocks, ids 15 and up, run under protocol 3 and all others under 0.
    setProtocol(id >= 15 ? QStringLiteral("3") : QStringLiteral("0"));
    // The previous live block announced every PV input, so a table block would write.
    {
        QWriteLocker l(&upsInfo.lock);
        upsInfo.pvFieldMask = 1;
        upsInfo.pvInputMask = 0xFF;
    }
    const QString before = stateFingerprint();
    // The data behind the short count is readable, so a decoder that reads past the
    // count would store it rather than crash.
    QVector<quint16> regs(300, 0x4141);
    QVector<quint8> inputs(300, 1);
    // The decoder must log one warning ending in "nothing stored"; QtTest fails the row if it
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nothing stored$")));
    bool ok = true;
    if (decoder == QLatin1String("status"))
        ok = checkStatusBits(id, inputs.constData(), count);
    else if (decoder == QLatin1String("modbus"))
        ok = parseModbusBlock(context(), id, regs.constData(), count);
    else if (decoder == QLatin1String("hid"))
        ok = parseHidBlock(context(), id, regs.constData(), count);
    else
        ok = parseInverterModelBlock(id, regs.constData(), count);
    // The refusal is reported to the caller, and the fingerprint shows no field moved.
    QVERIFY(!ok);
    QCOMPARE(stateFingerprint(), before);
    QCOMPARE(takeCodes(), QList<int>{});
}

// updateSettingRegisters needs 41 registers (register 40 is inverterMode), parseDeviceIdentity 20
// and parseDeviceVersions 12; each is tried one short, then at its length.
void TestDecoders::shortBlocksForPlainDecoders()
{
    const QVector<quint16> regs(100, 0x4141);
    const QString before = stateFingerprint();
    // One expected warning per refused call.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nothing stored$")));
    updateSettingRegisters(regs.constData(), 40);
    parseDeviceIdentity(gbk, regs.constData(), 19);
    parseDeviceVersions(gbk, regs.constData(), 11);
    QCOMPARE(stateFingerprint(), before);
    QCOMPARE(upsField(QStringLiteral("inverterMode")), QStringLiteral("0"));
    // Long enough: stored.
    updateSettingRegisters(regs.constData(), 41);
    parseDeviceIdentity(gbk, regs.constData(), 20);
    parseDeviceVersions(gbk, regs.constData(), 12);
    // 0x4141 is 16,705.
    QCOMPARE(upsField(QStringLiteral("inverterMode")), QStringLiteral("16705"));
    // Every byte is 0x41, so the texts are sixteen 'A's.
    QCOMPARE(upsField(QStringLiteral("deviceType")), QString(16, QLatin1Char('A')));
    QCOMPARE(upsField(QStringLiteral("deviceManufacturer")), QString(16, QLatin1Char('A')));
    // 16,705 × 0.1 = 1670.5.
    QCOMPARE(upsField(QStringLiteral("deviceControlVersion")), QStringLiteral("1670.5"));
    // The plain settings copy does not mark the settings as read: its callers do.
    QVERIFY(!settingsValid);
}

// Ids that belong to another decoder or to no block at all.
void TestDecoders::unknownIdsStoreNothing_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("id");
    QTest::addRow("modbus 1") << "modbus" << 1;
    QTest::addRow("modbus 6") << "modbus" << 6;
    QTest::addRow("modbus 7") << "modbus" << 7;
    QTest::addRow("modbus 15") << "modbus" << 15;
    QTest::addRow("hid 3") << "hid" << 3;
    QTest::addRow("hid 20") << "hid" << 20;
    QTest::addRow("hid 26") << "hid" << 26;
    QTest::addRow("hid 15") << "hid" << 15;
    QTest::addRow("inverter 17") << "inverter" << 17;
    QTest::addRow("inverter 21") << "inverter" << 21;
    QTest::addRow("status 2") << "status" << 2;
    QTest::addRow("status 19") << "status" << 19;
    QTest::addRow("status 0") << "status" << 0;
}

// An id a decoder does not know stores nothing and still counts as a successful step.
void TestDecoders::unknownIdsStoreNothing()
{
    QFETCH(QString, decoder);
    QFETCH(int, id);
    const QVector<quint16> regs(300, 0x4141);
    const QVector<quint8> inputs(300, 1);
    const QString before = stateFingerprint();
    // Starts false, so only the decoder's answer can make it true.
    bool ok = false;
    if (decoder == QLatin1String("status"))
        ok = checkStatusBits(id, inputs.constData(), int(inputs.size()));
    else if (decoder == QLatin1String("modbus"))
        ok = parseModbusBlock(context(), id, regs.constData(), int(regs.size()));
    else if (decoder == QLatin1String("hid"))
        ok = parseHidBlock(context(), id, regs.constData(), int(regs.size()));
    else
        ok = parseInverterModelBlock(id, regs.constData(), int(regs.size()));
    QVERIFY(ok);
    QCOMPARE(stateFingerprint(), before);
    QCOMPARE(takeCodes(), QList<int>{});
}

void TestDecoders::storesUnderTheWriteLock_data()
{
    QTest::addColumn<QString>("decoder");
    QTest::addColumn<int>("id");
    // One row per block in kBlocks.
    for (const BlockSpec &b : kBlocks)
        QTest::addRow("%s %d", b.decoder, b.id) << QString::fromLatin1(b.decoder) << b.id;
}

// While a reader holds the guard, a decoder waits before it stores anything.
void TestDecoders::storesUnderTheWriteLock()
{
    QFETCH(QString, decoder);
    QFETCH(int, id);
    setProtocol(QStringLiteral("1"));
    const BlockSpec &spec = blockSpec(decoder, id);
    // 0x0101 words and inputs of 1 differ from the fresh state, so every block changes something
    // once stored.
    QVector<quint16> regs(spec.count, 0x0101);
    QVector<quint8> inputs(spec.count, 1);
    {
        QWriteLocker l(&upsInfo.lock);
        // Masks set so that the PV table block writes.
        upsInfo.pvFieldMask = 1;
        upsInfo.pvInputMask = 0xFF;
    }
    const QString before = stateFingerprint();
    std::atomic<bool> done{false};
    bool finishedEarly = false;
    std::thread worker;
    {
        // While this read lock is held, a decoder that takes the write lock before storing must
        // wait.
        QReadLocker reader(&upsInfo.lock);
        // context() inside the thread takes the settings lock, not this one, so it does not wait
        // here.
        worker = std::thread([&] {
            if (decoder == QLatin1String("status"))
                checkStatusBits(id, inputs.constData(), spec.count);
            else if (decoder == QLatin1String("modbus"))
                parseModbusBlock(context(), id, regs.constData(), spec.count);
            else if (decoder == QLatin1String("hid"))
                parseHidBlock(context(), id, regs.constData(), spec.count);
            else
                parseInverterModelBlock(id, regs.constData(), spec.count);
            done = true;
        });
        // 30 ms gives the worker time to finish if it did not wait for the lock.
        QTest::qWait(30);
        finishedEarly = done;
    }
    // Joined only after the read lock is released; joining inside the scope would leave both
    // threads waiting on each other.
    worker.join();
    QVERIFY2(!finishedEarly, "decoder finished while a reader held the guard");
    QVERIFY(done);
    // Once the lock is released the decoder has stored something.
    QVERIFY(stateFingerprint() != before);
}

// A main with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestDecoders)
#include "tst_decoders.moc"
