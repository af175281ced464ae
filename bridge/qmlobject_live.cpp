// Live status replies: energy flow, main-page generation, the live pages and panels,
// device identity, other status and PV. GUI thread; each reply copies its values under
// the read side of upsInfo.lock and builds its text after release.
#include "bridge/qmlobject.h"

#include "bridge/bridgecommon.h"
#include "core/base/helpers.h"
#include "core/base/textformats.h"
#include "core/state/devicestate.h"
#include "device/upsregisters.h"

#include <QReadLocker>
#include <QVarLengthArray>

#include <cstdint>
#include <iterator>

namespace {

// ---- Where a UPS field lies behind its capability mask -------------------------------

using MaskArea = UpsMaskArea;

// Sources of UPS items beyond values[0..31].
enum UpsSource : int {
    // These are numbered straight after the value indices, so one int source addresses both
    // values[] entries and these separate texts.
    SrcBatMode = UpsValueCount,
    SrcPvMode,
    SrcSysTemp,
    SrcDeviceTime,
    SrcWorkMode,
    // Status items use this source together with their own statusBit.
    SrcStatusBit // statusBits[statusBit]
};

struct FieldPlace
{
    // The area whose capability mask gates the field.
    MaskArea area;
    int reg;   // the field's first input register
    int width; // registers it occupies: 2 for a 32-bit value, 3 for the device clock
};

constexpr FieldPlace fieldPlace(int source)
{
    // Value sources take their place from kUpsValuePlaces. The extra sources have fixed registers.
    if (source >= 0 && source < UpsValueCount) {
        const UpsRegisterPlace &p = kUpsValuePlaces[source];
        return {p.area, p.reg, p.width};
    }
    switch (source) {
    case SrcBatMode: return {MaskArea::Battery, UpsRegister::BatMode, 1};
    case SrcPvMode: return {MaskArea::Pv, UpsRegister::PvMode, 1};
    case SrcSysTemp: return {MaskArea::Other, UpsRegister::SysTemp, 1};
    case SrcDeviceTime: return {MaskArea::Other, UpsRegister::DeviceClock, UpsRegister::DeviceClockWidth};
    case SrcWorkMode: return {MaskArea::Other, UpsRegister::WorkMode, 1};
    // Width 0 gives fieldBits 0. gateHolds handles SrcStatusBit before it would reach here.
    default: return {MaskArea::Other, 0, 0};
    }
}

constexpr uint16_t fieldBits(int source)
{
    const FieldPlace p = fieldPlace(source);
    const int shift = p.reg - upsMaskFirstRegister(p.area);
    // The bits are one per register, counted from the area's first register. For example, width 2
    // at shift 3 gives 0b11 << 3 = 0x0018.
    return static_cast<uint16_t>(((1u << p.width) - 1u) << shift);
}

// These compile-time checks tie the register table to the mask layout, so a moved register fails
// the build instead of silently changing a gate.
static_assert(fieldBits(OutputFrq) == 0x0002);
static_assert(fieldBits(OutputGen) == 0x0018);
static_assert(fieldBits(SrcDeviceTime) == 0x0038);

constexpr uint16_t kPvInputTableBit = kUpsPvInputTableBit;

// The caller holds upsInfo.lock for reading, because the masks are shared state.
uint16_t areaMask(MaskArea area)
{
    switch (area) {
    case MaskArea::Other: return upsInfo.otherInfoMask;
    case MaskArea::Battery: return upsInfo.batFieldMask;
    case MaskArea::Input: return upsInfo.inputFieldMask;
    case MaskArea::Output: return upsInfo.outputFieldMask;
    case MaskArea::Bypass: return upsInfo.bypassFieldMask;
    case MaskArea::Pv: return upsInfo.pvFieldMask;
    }
    // This is reached only for a value outside the enumerators. A zero mask then lets only
    // zero-bit fields pass.
    return 0;
}

// ---- Items of the UPS pages ----------------------------------------------------------

enum class ValueForm : uint8_t { AsStored, OneDecimal };

struct UpsItem
{
    const char *key;
    int source;
    // Used only by status items. -1 otherwise.
    int statusBit = -1;
    // A field gated by its lowest register alone (the main-page PV panel's day energy).
    bool lowestBitOnly = false;
    ValueForm form = ValueForm::AsStored;
};

constexpr UpsItem field(const char *key, int source, ValueForm form = ValueForm::AsStored)
{
    return UpsItem{key, source, -1, false, form};
}
constexpr UpsItem fieldLowestBit(const char *key, int source)
{
    return UpsItem{key, source, -1, true, ValueForm::AsStored};
}
constexpr UpsItem status(const char *key, int bit)
{
    return UpsItem{key, SrcStatusBit, bit, false, ValueForm::AsStored};
}

// Caller holds upsInfo.lock for reading.
bool statusReported(int bit)
{
    // The 32 status bits are split over two 16-bit masks. For example, bit 21 is bit 5 of
    // statusMaskHi.
    return bit < 16 ? (upsInfo.statusMaskLo >> bit) & 1u : (upsInfo.statusMaskHi >> (bit - 16)) & 1u;
}

// Caller holds upsInfo.lock for reading.
bool gateHolds(const UpsItem &item)
{
    if (item.source == SrcStatusBit)
        return statusReported(item.statusBit);
    // A field is shown only when every register bit it covers is set in its area's mask.
    uint16_t bits = fieldBits(item.source);
    if (item.lowestBitOnly)
        bits &= static_cast<uint16_t>(-bits); // lowest set bit
    const uint16_t mask = areaMask(fieldPlace(item.source).area);
    return (mask & bits) == bits;
}

// Caller holds upsInfo.lock for reading. Texts are implicitly shared: copying is cheap.
QString upsText(const UpsItem &item)
{
    switch (item.source) {
    case SrcBatMode: return upsInfo.batMode;
    case SrcPvMode: return upsInfo.pvMode;
    case SrcSysTemp: return upsInfo.sysTemp;
    case SrcDeviceTime: return upsInfo.deviceTime;
    case SrcWorkMode: return upsInfo.workMode;
    // Only value sources reach here, because status items are read through statusBits instead.
    default: return upsInfo.values[item.source];
    }
}

// One item that passed its gate: the copied text, or the copied status bit, formatted
// after the guard is released.
struct PickedItem
{
    // This points into the page table passed to pickUpsItems, so it stays valid after the lock is
    // released.
    const UpsItem *item;
    QString text;
    int bit = 0;
};
using PickedItems = QVarLengthArray<PickedItem, 16>;

// Caller holds upsInfo.lock for reading.
template<std::size_t N>
void pickUpsItems(const UpsItem (&items)[N], PickedItems &picked)
{
    // Table order is kept. An item whose gate fails is left out entirely, not sent empty.
    for (const UpsItem &item : items) {
        if (!gateHolds(item))
            continue;
        if (item.source == SrcStatusBit)
            picked.append(PickedItem{&item, QString(), upsInfo.statusBits[item.statusBit]});
        else
            picked.append(PickedItem{&item, upsText(item)});
    }
}

// Runs with no lock, on copies only. OneDecimal values are reformatted here.
void appendPicked(TaggedValueText &text, const PickedItems &picked)
{
    for (const PickedItem &p : picked) {
        if (p.item->source == SrcStatusBit)
            text.add(p.item->key, QString::number(p.bit));
        else
            text.add(p.item->key, p.item->form == ValueForm::OneDecimal ? format1Decimal(p.text) : p.text);
    }
}

template<std::size_t N>
QString upsItemsText(const UpsItem (&items)[N])
{
    PickedItems picked;
    {
        // The lock is held only while the texts are copied. Formatting happens after the scope
        // ends.
        QReadLocker locker(&upsInfo.lock);
        pickUpsItems(items, picked);
    }
    TaggedValueText text;
    appendPicked(text, picked);
    return text.text();
}

// ---- Items of the inverter pages: input register texts, never gated -------------------

struct InverterItem
{
    const char *key;
    int reg;
};

template<std::size_t N>
QString inverterItemsText(const InverterItem (&items)[N])
{
    QString values[N];
    {
        // inverterInfo is read under upsInfo.lock as well.
        QReadLocker locker(&upsInfo.lock);
        for (std::size_t i = 0; i < N; ++i)
            values[i] = inverterInfo.values[items[i].reg];
    }
    TaggedValueText text;
    for (std::size_t i = 0; i < N; ++i)
        text.add(items[i].key, values[i]);
    return text.text();
}

// ---- The pages -----------------------------------------------------------------------

const UpsItem kUpsOutputPage[] = {
    field("outputfre", OutputFrq),          field("outputfac", OutputPowerFac),
    field("outputvol", OutputVolt),         field("outputcur", OutputCurr),
    field("outputactp", OutputActivePower), field("outputappp", OutputAppPower),
    field("outputwatp", OutputWattPower),   field("outputload", OutputLoadPercent),
    status("outputstate", 5),               status("outputoverload", 12),
    status("outputoff", 17),
};
// The numbers are indices into inverterInfo.values. With no mask, every key is sent whenever the
// inverter is communicating.
const InverterItem kInverterOutputPage[] = {
    {"outputfre", 32}, {"outputvol", 26}, {"outputactp", 35}, {"outputappp", 38}, {"outputload", 41},
};

// This also serves as the main page's bypass panel.
const UpsItem kUpsBypassPage[] = {
    field("bypassfre", BypassFreq),      field("bypassvol", BypassVol), field("bypasscur", BypassCurr),
    field("bypassactp", BypassActPower), status("bypassstate", 11),     status("bypasssupply", 19),
};
const InverterItem kInverterBypassPage[] = {{"bypassfre", 20}, {"bypassvol", 11}};

const UpsItem kUpsBatteryPage[] = {
    field("batmode", SrcBatMode),
    field("batdischargetime", BatteryDischageTime),
    field("batremaintime", BatteryRemainTime),
    field("batremaincap", BatteryRemmainCap),
    field("batvol", BatteryVolt),
    field("batcur", BatteryCurr),
    field("battemp", BatteryTemp),
    status("batstate", 3),
    status("batlow", 15),
    status("batdepletion", 16),
    status("batsupply", 20),
    status("test", 26),
    status("testfault", 27),
};
const InverterItem kInverterBatteryPage[] = {{"batvol", 47}, {"batremaincap", 50}, {"batstate", 75}};

const UpsItem kUpsAcPage[] = {
    field("inputfac", InputPowerFac),  field("inputfre", InputFreq),      field("inputvol", InputVolt),
    field("inputcur", InputCurr),      field("inputactp", InputActPower), field("inputappp", InputAppPower),
    field("inputwatp", InputWattPower), status("inputfault", 10),
};
const InverterItem kInverterAcPage[] = {{"inputfre", 7}, {"inputvol", 1}};

// The main page's module panels: other key sets and orders than the pages, but for the
// bypass panel, which is the bypass page.
const UpsItem kAcPanel[] = {
    field("inputfac", InputPowerFac), field("inputfre", InputFreq), field("inputvol", InputVolt),
    field("inputcur", InputCurr),     status("inputfault", 10),
};
// pvdaygen needs only the lowest register bit here, while the PV page demands every bit of the
// field.
const UpsItem kPvPanel[] = {
    field("pvvol", PVVolt),   field("pvcur", PVCurr),        field("pvpower", PVPower),
    fieldLowestBit("pvdaygen", PVDayGen), field("pvmode", SrcPvMode), status("pvfault", 14),
    status("pvinputfalut", 13),
};
const UpsItem kBatteryPanel[] = {
    field("batdischargetime", BatteryDischageTime),
    field("batremaintime", BatteryRemainTime),
    field("batremaincap", BatteryRemmainCap),
    field("batvol", BatteryVolt),
    field("batcur", BatteryCurr),
    field("battemp", BatteryTemp),
    field("batmode", SrcBatMode),
    status("batstate", 3),
    status("batlow", 15),
    status("batdepletion", 16),
    status("batsupply", 20),
};
const UpsItem kOutputPanel[] = {
    field("outputfre", OutputFrq),   field("outputfac", OutputPowerFac), field("outputvol", OutputVolt),
    field("outputcur", OutputCurr),  field("outputload", OutputLoadPercent), status("outputstate", 5),
    status("outputoverload", 12),    status("outputshutdown", 21),
};

// Mostly status bits. The system temperature alone is shown to one decimal.
const UpsItem kOtherPage[] = {
    status("sysfault", 0),
    status("recfault", 1),
    status("busfault", 2),
    status("invfault", 4),
    status("chargefault", 6),
    status("fanfault", 7),
    status("fusefault", 8),
    status("overtemp", 9),
    status("shutdown", 18),
    status("closeoutputcommandexecution", 21),
    status("shutdowncommandexecution", 22),
    status("waitinputrecovery", 23),
    status("delayshutdown", 24),
    status("upcomingshutdown", 25),
    field("systemp", SrcSysTemp, ValueForm::OneDecimal),
    field("invertertime", SrcDeviceTime),
    field("workmode", SrcWorkMode),
};

const UpsItem kUpsPvPage[] = {
    field("pvvol", PVVolt),        field("pvcur", PVCurr),         field("pvpower", PVPower),
    field("pvdaygen", PVDayGen),   field("pvtotalgen", PVTotalGen), field("pvmode", SrcPvMode),
    status("pvinputstate", 13),    status("pvstate", 14),
};
const InverterItem kInverterPvPage[] = {
    {"pvvol", 129}, {"pvpower", 131}, {"pvdaygen", InverterInfo::kDayEnergyIndex},
    {"pvtotalgen", InverterInfo::kLifetimeEnergyIndex},
};

// Input registers of the inverter's flow and generation figures.
constexpr int kInverterFlowPvPowerReg = 89;  // one tenth of the raw register
constexpr int kInverterFlowBatPowerReg = 90; // one tenth of the raw register
constexpr int kInverterPvPowerReg = 131;

// Holding registers of the inverter's identity.
constexpr int kInverterProtocolVersionReg = 20;
constexpr int kInverterMonitorVersionReg = 21;
// registerText turns these 8 registers into 16 characters.
constexpr int kInverterManufacturerFirstReg = 28; // 8 registers, 16 characters
constexpr int kInverterManufacturerRegs = 8;
constexpr int kInverterTypeFirstReg = 44;         // 5 registers, 10 characters
constexpr int kInverterTypeRegs = 5;

// The lifetime energy's display factor on the main page.
constexpr double kLifetimeGenFactor = 0.97;
// The lifetime energy comes in tenths of a kWh; its shown share keeps every digit of that
// product (0.1 x 0.97), where six significant digits would cut a large counter.
constexpr int kLifetimeGenShownDecimals = 3;

// The general six-significant-digit rendering every device value uses.
QString generalText(double value)
{
    // For example, 1234567 becomes "1.23457e+06".
    return QString::number(value, 'g', 6);
}

// Two characters per register, high byte first, every byte kept (Latin-1), so the text
// always has twice as many characters as registers.
QString registerText(const QString *settings, int count)
{
    // For example, a register holding 0x4142 becomes "AB". A zero byte stays in the text as a
    // character.
    QString out;
    out.reserve(count * 2);
    for (int i = 0; i < count; ++i) {
        // The mask keeps only the register's 16 bits, even when the text holds a larger number.
        const uint w = numberOrZero<uint>(settings[i]) & 0xFFFFu;
        out += QChar(char16_t(w >> 8));
        out += QChar(char16_t(w & 0xFFu));
    }
    return out;
}

bool communicating()
{
    // An atomic load, so it is read without upsInfo.lock.
    return upsInfo.commState.load() == CommOk;
}

} // namespace

void qmlobject::handleGetFlowState()
{
    if (!communicating()) {
        // Not communicating: -1 for both modes and "0.0" for the four figures.
        const QString none = QStringLiteral("-1");
        const QString zero = QStringLiteral("0.0");
        emit sigFlowState(none, none, zero, zero, zero, zero);
        return;
    }
    // On an inverter the work mode is sent as "7", the battery mode, load and input stay empty,
    // and only the two powers are filled.
    if (bridgeInverterActive()) {
        QString pv, bat;
        {
            QReadLocker locker(&upsInfo.lock);
            pv = inverterInfo.values[kInverterFlowPvPowerReg];
            bat = inverterInfo.values[kInverterFlowBatPowerReg];
        }
        // Single precision, as the device values are kept.
        const float pvPower = numberOrZero<float>(pv) * 10.0f;
        const float batPower = numberOrZero<float>(bat) * 10.0f;
        emit sigFlowState(QStringLiteral("7"), QString(), QString(), QString(), generalText(pvPower),
                          generalText(batPower));
        return;
    }
    QString workMode, batMode, load, input, pvPower, volt, curr;
    {
        QReadLocker locker(&upsInfo.lock);
        workMode = upsInfo.workMode;
        batMode = upsInfo.batMode;
        load = upsInfo.values[OutputLoadPercent];
        input = upsInfo.values[InputCurr];
        pvPower = upsInfo.values[PVPower];
        volt = upsInfo.values[BatteryVolt];
        curr = upsInfo.values[BatteryCurr];
    }
    // The battery power is volt × current, computed after the lock is released. For example, 50 ×
    // 2.5 gives "125" before two-decimal formatting.
    const float product = numberOrZero<float>(volt) * numberOrZero<float>(curr);
    emit sigFlowState(workMode, batMode, load, input, pvPower, format2Decimals(generalText(product)));
}

// Sends power#day#total#scaled, or an empty text when not communicating.
void qmlobject::handleMainGenInfo()
{
    if (!communicating()) {
        emit sigMainGenInfo(QString());
        return;
    }
    QString power, day, total, scaled;
    if (bridgeInverterActive()) {
        {
            QReadLocker locker(&upsInfo.lock);
            power = inverterInfo.values[kInverterPvPowerReg];
            day = inverterInfo.values[InverterInfo::kDayEnergyIndex];
            total = inverterInfo.values[InverterInfo::kLifetimeEnergyIndex];
        }
        // The inverter's scaled total is computed here from the copied text, outside the lock. The
        // UPS uses its own stored scaled text.
        scaled = formatWithoutExponent(numberOrZero<double>(total) * kLifetimeGenFactor, kLifetimeGenShownDecimals);
    } else {
        QReadLocker locker(&upsInfo.lock);
        power = upsInfo.values[PVPower];
        day = upsInfo.values[PVDayGen];
        total = upsInfo.values[PVTotalGen];
        scaled = upsInfo.pvTotalGenScaled;
    }
    emit sigMainGenInfo(QStringList{power, day, total, scaled}.join(QLatin1Char('#')));
}

void qmlobject::handleMainModuleData(QString request)
{
    // The flag picks the panel. An unknown flag leaves text empty, which is still sent with the
    // flag echoed.
    const QString flag = RequestJson(request).value(QStringLiteral("flag"));
    if (!communicating()) {
        emit sigMainModuleInfo(flag, QString());
        return;
    }
    QString text;
    if (flag == QLatin1String("bypass"))
        text = upsItemsText(kUpsBypassPage);
    else if (flag == QLatin1String("ac"))
        text = upsItemsText(kAcPanel);
    else if (flag == QLatin1String("pv"))
        text = upsItemsText(kPvPanel);
    else if (flag == QLatin1String("battery"))
        text = upsItemsText(kBatteryPanel);
    else if (flag == QLatin1String("output"))
        text = upsItemsText(kOutputPanel);
    emit sigMainModuleInfo(flag, text);
}

namespace {
// Empty when not communicating. Otherwise the inverter or the UPS table is used, depending on
// which device is active.
template<std::size_t U, std::size_t I>
QString livePageText(const UpsItem (&ups)[U], const InverterItem (&inverter)[I])
{
    if (!communicating())
        return QString();
    return bridgeInverterActive() ? inverterItemsText(inverter) : upsItemsText(ups);
}
}

void qmlobject::handleGetACInfo()
{
    emit sigACInfo(livePageText(kUpsAcPage, kInverterAcPage));
}

void qmlobject::handleGetBatInfo()
{
    emit sigBatInfo(livePageText(kUpsBatteryPage, kInverterBatteryPage));
}

void qmlobject::handleGetBypassInfo()
{
    emit sigBypassInfo(livePageText(kUpsBypassPage, kInverterBypassPage));
}

void qmlobject::handleGetOutputInfo()
{
    emit sigOutputInfo(livePageText(kUpsOutputPage, kInverterOutputPage));
}

void qmlobject::handleGetOtherInfo()
{
    // The state is read once, so "comstate" and the choice to add items agree. "comstate" is sent
    // in every state.
    const int state = upsInfo.commState.load();
    TaggedValueText text;
    text.add("comstate", QString::number(state));
    if (state == CommOk) {
        PickedItems picked;
        {
            QReadLocker locker(&upsInfo.lock);
            pickUpsItems(kOtherPage, picked);
        }
        appendPicked(text, picked);
    }
    emit sigOtherInfo(text.text());
}

void qmlobject::handleGetPVInfo()
{
    if (!communicating()) {
        emit sigPVInfo(QString(), QString());
        return;
    }
    if (bridgeInverterActive()) {
        emit sigPVInfo(inverterItemsText(kInverterPvPage), QString());
        return;
    }
    PickedItems picked;
    QVarLengthArray<UnitRecord, ThreePhaseUPSInfo::kPvInputRows> rows;
    {
        QReadLocker locker(&upsInfo.lock);
        pickUpsItems(kUpsPvPage, picked);
        // The input table is shown only when its capability bit is set and both the mask and the
        // count are nonzero. Each set mask bit below kPvInputRows picks one row; for example, mask
        // 0b101 picks rows 0 and 2.
        if ((upsInfo.pvFieldMask & kPvInputTableBit) && upsInfo.pvInputMask != 0 && upsInfo.pvInputCount != 0) {
            for (int i = 0; i < ThreePhaseUPSInfo::kPvInputRows; ++i) {
                if ((upsInfo.pvInputMask >> i) & 1u)
                    rows.append(upsInfo.pvInputTable[i]);
            }
        }
    }
    TaggedValueText values;
    appendPicked(values, picked);
    // Rows joined by "!" whatever pvInputCount says: a count that lags the input mask
    // must not glue two rows together or leave a trailing "!".
    QString list;
    for (const UnitRecord &r : rows) {
        if (!list.isEmpty())
            list += QLatin1Char('!');
        // A row's fields are joined by "#": input number, voltage, current, day, total, fault.
        list += QStringList{r.inputNo, r.voltage, r.current, r.dayGen, r.totalGen, r.fault}.join(QLatin1Char('#'));
    }
    emit sigPVInfo(values.text(), list);
}

void qmlobject::handleGetdeviceInfo()
{
    // An empty text when not communicating.
    if (!communicating()) {
        emit sigDeviceInfo(QString());
        return;
    }
    TaggedValueText text;
    if (bridgeInverterActive()) {
        QString type[kInverterTypeRegs], maker[kInverterManufacturerRegs], protocolVersion, monitorVersion;
        {
            QReadLocker locker(&upsInfo.lock);
            // The raw register texts are copied under the lock. Decoding them into characters
            // happens after release.
            std::copy_n(inverterInfo.settings + kInverterTypeFirstReg, kInverterTypeRegs, type);
            std::copy_n(inverterInfo.settings + kInverterManufacturerFirstReg, kInverterManufacturerRegs, maker);
            protocolVersion = inverterInfo.settings[kInverterProtocolVersionReg];
            monitorVersion = inverterInfo.settings[kInverterMonitorVersionReg];
        }
        // The inverter sends no device name and no control version, and its monitor version gets a
        // "V" prefix.
        text.add("devicetype", registerText(type, kInverterTypeRegs))
            .add("devicemanufacturer", registerText(maker, kInverterManufacturerRegs))
            .add("devicepversion", protocolVersion)
            .add("devicemonitorversion", QLatin1Char('V') + monitorVersion);
    } else {
        QString name, type, maker, protocolVersion, monitorVersion, controlVersion;
        {
            QReadLocker locker(&upsInfo.lock);
            name = upsInfo.deviceName;
            type = upsInfo.deviceType;
            maker = upsInfo.deviceManufacturer;
            protocolVersion = upsInfo.deviceProtocolVersion;
            monitorVersion = upsInfo.deviceMonitorVersion;
            controlVersion = upsInfo.deviceControlVersion;
        }
        // The UPS sends six keys from its stored identity texts, unchanged.
        text.add("devicename", name)
            .add("devicetype", type)
            .add("devicemanufacturer", maker)
            .add("devicepversion", protocolVersion)
            .add("devicemonitorversion", monitorVersion)
            .add("devicemcontrolversion", controlVersion);
    }
    emit sigDeviceInfo(text.text());
}
