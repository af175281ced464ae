// Execution of queued command words: one register write, then what follows a word that
// went out (its event, the counter file's removal).
#include "device/serial_thread.h"

#include "core/base/clock.h"
#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/base/protocolcode.h"
#include "core/state/commandqueue.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/transactions.h"
#include "history/historyshared.h"

#include <QReadLocker>

#include <cmath>

namespace {

// The register a word writes per protocol code; kNone sends nothing on that code.
constexpr int kNone = -1;
// The hour words pick their register from the device's working mode.
constexpr int kHourBand = -2;
// A working mode's day is set in three bands of eight hours.
constexpr qsizetype kHourBands = 3;

enum class CommandValue {
    AllOnes,        // 0xFFFF: "do it"
    AllOnesOrLead,  // 0xFFFF; the inverter takes the minutes to wait before it acts
    BypassOn,       // 0xFF00
    BypassOff,      // 0x00FF
    CountdownOff,
    DelayOn,
    DepthDischarge,
    HourBand0,
    HourBand1,
    HourBand2,
};

struct CommandRow
{
    const char *word;
    int event;            // 0: none
    CommandValue value;
    int reg[5];           // protocol codes "0" to "4"
};

const CommandRow kCommands[] = {
    {"selfTest1Min", EventSelfTest1Min, CommandValue::AllOnes, {5, 5, 5, 0xF008, 0xF008}},
    {"dischargeLow", EventDischargeLow, CommandValue::AllOnes, {6, 6, 6, 0xF009, 0xF009}},
    {"cancelTest", EventCancelTest, CommandValue::AllOnes, {8, 8, 8, 0xF00A, 0xF00A}},
    {"countdownOffInverter", EventCountdownOff, CommandValue::CountdownOff, {11, 11, 11, kNone, 11}},
    {"delayOnInverter", EventDelayOn, CommandValue::DelayOn, {12, 12, 12, kNone, 12}},
    {"cancelShutdown", EventCancelShutdown, CommandValue::AllOnes, {9, 9, 9, 0xF010, 0xF010}},
    // The inverter takes shutdown and start-up over USB-HID at the same registers as over
    // its serial link, as it does its other words.
    {"shutdown", EventShutdownOrTurnOn, CommandValue::AllOnesOrLead, {28, 28, 28, 0xF00E, 0xF00E}},
    {"startupInverter", EventStartupOrTurnOff, CommandValue::AllOnesOrLead, {18, 18, 18, 0xF00F, 0xF00F}},
    {"turnOnInverter", EventShutdownOrTurnOn, CommandValue::AllOnes, {kNone, kNone, kNone, 0xF000, 0xF000}},
    {"turnOffInverter", EventStartupOrTurnOff, CommandValue::AllOnes, {kNone, kNone, kNone, 0xF001, 0xF001}},
    {"cancelAlarmVoice", EventBypassOnOrCancelAlarm, CommandValue::AllOnes, {kNone, kNone, kNone, 0xF00B, 0xF00B}},
    {"OnBypassSwitch", EventBypassOnOrCancelAlarm, CommandValue::BypassOn, {7, 7, 7, kNone, 7}},
    {"OffBypassSwitch", EventBypassOffOrClearGen, CommandValue::BypassOff, {7, 7, 7, kNone, 7}},
    {"cleartotalgen", EventBypassOffOrClearGen, CommandValue::AllOnes, {kNone, kNone, kNone, 0xF00C, 0xF00C}},
    {"depthDischarge", EventDepthDischarge, CommandValue::DepthDischarge, {10, 10, 10, kNone, 10}},
    {"hour0-7", 0, CommandValue::HourBand0, {kHourBand, kHourBand, kHourBand, kNone, kHourBand}},
    {"hour8-15", 0, CommandValue::HourBand1, {kHourBand, kHourBand, kHourBand, kNone, kHourBand}},
    {"hour16-23", 0, CommandValue::HourBand2, {kHourBand, kHourBand, kHourBand, kNone, kHourBand}},
};

// Why a word was not written, or not confirmed, as the warning list and the pages tell it
// (translated there, so these sources are the catalogue's keys).
const char *const kWhyPortNotOpen = QT_TRANSLATE_NOOP("QObject", "the serial port is not open");
const char *const kWhyHidNotOpen = QT_TRANSLATE_NOOP("QObject", "the USB-HID device is not open");
const char *const kWhyNoAddress = QT_TRANSLATE_NOOP("QObject", "the device address is not valid");
const char *const kWhyPortDidNotSend = QT_TRANSLATE_NOOP("QObject", "the port did not send it");
// An exception reply: the device says it did not carry the word out.
const char *const kWhyRefused = QT_TRANSLATE_NOOP("QObject", "the device did not take it");
const char *const kWhyNotOnDevice = QT_TRANSLATE_NOOP("QObject", "this device has no such command");
const char *const kWhyNoHours = QT_TRANSLATE_NOOP("QObject", "the hours were incomplete");
// It went out; whether the device carried it out is not known.
const char *const kWhyReplyLost = QT_TRANSLATE_NOOP("QObject", "its reply was lost or damaged");

const CommandRow *findCommand(const QString &word)
{
    for (const CommandRow &row : kCommands)
        if (word == QLatin1String(row.word))
            return &row;
    return nullptr;
}

// The protocol code as a column of the table, or -1 for a code outside "0" to "4".
int protocolColumn(const QString &protocol)
{
    if (protocol.size() != 1 || protocol[0] < QLatin1Char('0') || protocol[0] > QLatin1Char('4'))
        return -1;
    return protocol[0].unicode() - '0';
}

// A register value from a setting's text: a decimal number that fits the register, 0
// otherwise. Keeping only the low 16 bits would turn a lead time of 65537 minutes into
// 1 minute, or -1 into 65535, and send that to the device as if it had been asked for.
uint16_t registerValue(const QString &text)
{
    return numberOrZero<ushort>(text);
}

// depthDischarge holds the received hundredths divided by 100; the register takes the
// hundredths again, or 0 when they do not fit it (negative, too large, not finite).
uint16_t depthDischargeValue(double depth)
{
    const double hundredths = std::round(depth * 100);
    if (!std::isfinite(hundredths) || hundredths < 0 || hundredths > 0xFFFF)
        return 0;
    return uint16_t(hundredths);
}

// The registers of the three hour bands of each working mode: photovoltaic, grid,
// and any other (anti-reflux).
int hourBandRegister(int band)
{
    uint16_t mode;
    {
        QReadLocker lock(&upsInfo.lock);
        mode = upsInfo.inverterMode;
    }
    const int first = mode == 0 ? 31 : mode == 1 ? 34 : 37;
    return first + band;
}

// The register the word writes on this protocol, or kNone where the device has none.
int commandRegister(const CommandRow &row, const QString &protocol)
{
    const int column = protocolColumn(protocol);
    const int reg = column < 0 ? kNone : row.reg[column];
    if (reg == kHourBand)
        return hourBandRegister(int(row.value) - int(CommandValue::HourBand0));
    return reg;
}

// The value the word writes: its fixed one, or the one it carries, else its setting's.
// Nothing for an hour word without all of its setting's bands.
std::optional<uint16_t> commandValue(const CommandRow &row, const QString &protocol, const QStringList &values,
                                     const DeviceLinkSettings &s)
{
    switch (row.value) {
    case CommandValue::AllOnes:
        break;
    case CommandValue::AllOnesOrLead:
        // The schedule fixes the minutes left to its task; a word queued by other means
        // waits the warning lead time.
        if (deviceFamily(protocol) == DeviceFamily::Inverter)
            return registerValue(values.isEmpty() ? s.preAlarm : values.first());
        break;
    case CommandValue::BypassOn:
        return 0xFF00;
    case CommandValue::BypassOff:
        return 0x00FF;
    case CommandValue::CountdownOff:
        return registerValue(carriedCountdown(values, s.countdownOffITime));
    case CommandValue::DelayOn:
        return registerValue(carriedDelay(values, s.delayStartITime));
    case CommandValue::DepthDischarge:
        return depthDischargeValue(carriedDepth(values, s.depthDischarge));
    case CommandValue::HourBand0:
    case CommandValue::HourBand1:
    case CommandValue::HourBand2:
        // A mode setting with fewer than three bands sends none of them, and an hour word
        // queued without its setting's bands has nothing to send.
        if (values.size() < kHourBands)
            return std::nullopt;
        return registerValue(values.at(int(row.value) - int(CommandValue::HourBand0)));
    }
    return 0xFFFF;
}

} // namespace

bool serial_thread::executeNextCommand(const QString &protocol)
{
    QueuedCommand command;
    if (!takeCommand(&command))
        return false;
    executeCommand(protocol, command.word, command.values, command.origin);
    return true;
}

void serial_thread::executeCommand(const QString &protocol, const QString &word, const QStringList &values,
                                   CommandOrigin origin)
{
    const CommandRow *row = findCommand(word);
    if (!row)
        return;
    // Read after the word was taken, for a word that carries no values of its own.
    const DeviceLinkSettings s = readDeviceLinkSettings();

    const int reg = commandRegister(*row, protocol);
    const std::optional<uint16_t> value = commandValue(*row, protocol, values, s);

    const CommandWrite write = reg == kNone ? CommandWrite{CommandWrite::NotSent, kWhyNotOnDevice}
        : !value                           ? CommandWrite{CommandWrite::NotSent, kWhyNoHours}
                                           : sendCommandWrite(protocol, uint16_t(reg), *value, s);
    const QDateTime now = appClock().now();
    switch (write.kind) {
    case CommandWrite::Sent:
        // The word's event tells that it was sent, to the log, the mails and the SMS.
        setLastCommandNotSent(CommandNotSent());
        if (row->event != 0)
            postEvent(row->event);
        break;
    case CommandWrite::Unconfirmed:
        // It left on the line, and a device that lost only its reply has carried it out:
        // what follows a sent word follows it, and the user learns it was not confirmed.
        qCWarning(lcDevice) << "command" << word << "sent on protocol" << protocol
                            << "without confirmation:" << write.reason;
        setLastCommandNotSent(CommandNotSent{now, word, row->event, QLatin1String(write.reason), true});
        postCommandUnconfirmed(row->event, QLatin1String(write.reason));
        break;
    case CommandWrite::NotSent:
        qCWarning(lcDevice) << "command" << word << "not sent on protocol" << protocol << ":" << write.reason;
        setLastCommandNotSent(CommandNotSent{now, word, row->event, QLatin1String(write.reason)});
        postCommandNotSent(row->event, QLatin1String(write.reason));
        if (origin == CommandOrigin::Schedule)
            postScheduledCommandNotSent();
        return;
    }

    // The day's counter file holds the day's first total, from which the day's energy is
    // counted: it goes only with a device counter that was told to clear, or the next save
    // would become the day's start and the energy made so far would be lost.
    // One that stays, or may come back, is told: the day's energy would be wrong until the
    // next day.
    std::optional<FileFailure> failure;
    if (word == QLatin1String("cleartotalgen") && !removeDayCounterFile(now.date(), &failure) && failure)
        postHistoryFailure(kDayCounterKeptCode,
                           historyFilePath(HistoryFile::TotalGenByDay, DeviceFamily::Inverter, now.date()), *failure);
}

serial_thread::CommandWrite serial_thread::sendCommandWrite(const QString &protocol, uint16_t reg, uint16_t value,
                                                            const DeviceLinkSettings &s)
{
    if (deviceTransport(protocol) == DeviceTransport::Serial) {
        if (!modbusCtx)
            return {CommandWrite::NotSent, kWhyPortNotOpen};
        const int slave = slaveAddress(s.comAddr, 10);
        if (slave < 0)
            return {CommandWrite::NotSent, kWhyNoAddress};
        modbusCtx->setSlave(slave);
        // A failed write leaves the port open: the next poll step finds out whether the
        // device is still there. The device's echo of the write is its receipt.
        switch (modbusCtx->writeRegister(reg, value)) {
        case RegisterWrite::Confirmed:
            qCDebug(lcDevice, "command write %04X = %04X", reg, value);
            return {CommandWrite::Sent, nullptr};
        case RegisterWrite::NotSent:
            return {CommandWrite::NotSent, kWhyPortDidNotSend};
        case RegisterWrite::Refused:
            return {CommandWrite::NotSent, kWhyRefused};
        case RegisterWrite::Unconfirmed:
            break;
        }
        return {CommandWrite::Unconfirmed, kWhyReplyLost};
    }
    if (!hidDevice)
        return {CommandWrite::NotSent, kWhyHidNotOpen};
    // Commands over USB-HID always go to address 1; no input report is read, so a whole
    // report written is all there is to know, and a report cut short carries no valid
    // frame (its CRC is last).
    const HidRequest request = buildHidRequest(0x01, ModbusFunction::WriteSingleRegister, reg, value);
    if (hidDevice->write(request.data(), request.size()) != int(request.size()))
        return {CommandWrite::NotSent, kWhyPortDidNotSend};
    qCDebug(lcDevice, "command write %04X = %04X", reg, value);
    return {CommandWrite::Sent, nullptr};
}
