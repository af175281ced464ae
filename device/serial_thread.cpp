// The device thread's loop, the poll plan and the link state.
#include "device/serial_thread.h"

#include "core/base/clock.h"
#include "core/base/logging.h"
#include "core/base/protocolcode.h"
#include "core/base/threadend.h"
#include "core/base/wakeup.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"
#include "device/decoders.h"
#include "device/transactions.h"

#include <QReadLocker>
#include <QWriteLocker>

namespace {
constexpr qint64 kMsPerSecond = 1000;
// Command and poll slots come every second change of the second.
constexpr uint8_t kTicksPerSlot = 2;
// The fifth failed step in a row means the link is lost.
constexpr int kFailuresBeforeLost = 4;
constexpr int8_t kMaxFailCount = 127;
static_assert(kPollPlanSteps <= 32, "one bit of answeredSteps per poll step");
// A block the device never answers (one it does not have) must not keep the history
// unwritten for good: after this many steps polled with the link up, every block has had
// two chances, and the values stand as the device gives them.
constexpr int kStepsBeforeCycleCountsAnyway = 2 * kPollPlanSteps;
} // namespace

DeviceLinkSettings readDeviceLinkSettings()
{
    DeviceLinkSettings s;
    {
        QReadLocker lock(&settingsLock);
        s.comProtocol = deviceSettings.comProtocol;
        s.comAddr = deviceSettings.comAddr;
        s.inverterSelectName = deviceSettings.inverterSelectName;
        s.dev_boudrate = systemSettings.dev_boudrate;
        s.dev_databit = systemSettings.dev_databit;
        s.dev_checkbit = systemSettings.dev_checkbit;
        s.dev_stopbit = systemSettings.dev_stopbit;
        s.countdownOffITime = deviceSettings.countdownOffITime;
        s.delayStartITime = deviceSettings.delayStartITime;
        s.depthDischarge = deviceSettings.depthDischarge;
    }
    // preAlarm belongs to the schedule's guard; never held together with settingsLock.
    QReadLocker lock(&scheduleListLock);
    s.preAlarm = ::preAlarm;
    return s;
}

serial_thread::serial_thread()
    : QThread(nullptr),
      modbusBackend(&rtuModbusBackend()),
      hidBackend(&hidapiBackend())
{
    gbkCodec = platformGbkCodec();
}

serial_thread::~serial_thread()
{
    leaveModbusPort();
    closeHid();
}

void serial_thread::stop()
{
    stopRequested = true;
    deviceWakeUp.wake();
}

void serial_thread::setBackends(ModbusBackend *modbus, HidBackend *hid)
{
    leaveModbusPort();
    closeHid();
    modbusBackend = modbus ? modbus : &rtuModbusBackend();
    hidBackend = hid ? hid : &hidapiBackend();
}

uint32_t serial_thread::readSecond() const
{
    return uint32_t(appClock().msSinceEpoch() / kMsPerSecond);
}

void serial_thread::run()
{
    const ThreadEndMark endMark(this);
    watchClockSteps();
    beginLoop();
    while (!stopRequested) {
        // Taken before the pass looks at the queue and the settings: what is handed over
        // during the pass ends the sleep after it at once.
        const quint64 wakeTicket = deviceWakeUp.ticket();
        wakeUps.fetch_add(1, std::memory_order_relaxed);
        loopPass();
        waitForNextReading(wakeTicket);
    }
}

void serial_thread::waitForNextReading(quint64 wakeTicket)
{
    // Until just after the next change of the second of the clock. A queued command, a
    // changed setting, a stop and a step of the clock wake the loop sooner; a clock that
    // moves only when set (tests) wakes it with each move.
    const qint64 pause = wallMsUntil(nextSecondDueMs(appClock().msSinceEpoch()));
    if (!stopRequested)
        deviceWakeUp.sleep(wakeTicket, pause);
}

void serial_thread::beginLoop()
{
    lastSecond = readSecond();
}

void serial_thread::loopPass()
{
    if (stopRequested)
        return;
    nowSecond = readSecond();
    if (nowSecond == lastSecond)
        return;

    passSettings = readDeviceLinkSettings();
    const DeviceLinkSettings &s = passSettings;
    inPass = true;
    runSecondChange(s);
    inPass = false;
}

void serial_thread::runSecondChange(const DeviceLinkSettings &s)
{

    if (deviceTransport(s.comProtocol) == DeviceTransport::Serial
        && (portNameSnapshot != s.inverterSelectName || baudSnapshot != s.dev_boudrate
            || dataBitsSnapshot != s.dev_databit || paritySnapshot != s.dev_checkbit
            || stopBitsSnapshot != s.dev_stopbit)) {
        portNameSnapshot = s.inverterSelectName;
        baudSnapshot = s.dev_boudrate;
        dataBitsSnapshot = s.dev_databit;
        paritySnapshot = s.dev_checkbit;
        stopBitsSnapshot = s.dev_stopbit;
        upsInfo.commStatePrev = CommConnecting;
        upsInfo.commState = CommConnecting;
        settingsValid = false;
        restartPollCycle();
        qCDebug(lcDevice) << "port settings changed; reopening" << s.inverterSelectName;
        openModbusPort();
        tickCount = 0;
    }

    if (protocolSnapshot != s.comProtocol) {
        tickCount = 0;
        restartPollCycle();
        qCDebug(lcDevice) << "protocol" << s.comProtocol;
        if (deviceTransport(s.comProtocol) == DeviceTransport::Serial) {
            closeHid();
            openModbusPort();
        } else {
            leaveModbusPort();
            openHid();
        }
        protocolSnapshot = s.comProtocol;
    }

    ++tickCount;
    if (tickCount != kTicksPerSlot) {
        lastSecond = nowSecond;
        return;
    }

    tickCount = 0;
    if (executeNextCommand(s.comProtocol)) {
        lastSecond = nowSecond;
        return;
    }

    if (pollIndex >= kPollPlanSteps)
        pollIndex = 0;
    lastPollOk = pollStep(s.comProtocol, pollIndex);
    {
        // A failed read closes the port and the next step opens it again, so the port's
        // state says nothing here; the latest open does.
        const QString fault = lastPollOk         ? QString()
            : !openFault.isEmpty()               ? openFault
                                                 : QString::fromLatin1(ThreePhaseUPSInfo::kLinkFaultNoReply);
        QWriteLocker lock(&upsInfo.lock);
        upsInfo.linkFault = fault;
        upsInfo.linkPortHolder = lastPollOk ? PortHolder() : openHolder;
    }
    if (lastPollOk) {
        failCount = 0;
        setCommState(CommOk);
        answeredSteps |= 1u << pollIndex;
    } else {
        if (failCount < kMaxFailCount)
            ++failCount;
        if (failCount > kFailuresBeforeLost)
            setCommState(CommLost);
    }
    if (upsInfo.commState.load() == CommOk) {
        ++stepsSinceLinkUp;
        if (!upsInfo.pollCycleAnswered
            && (answeredSteps == (1u << kPollPlanSteps) - 1 || stepsSinceLinkUp >= kStepsBeforeCycleCountsAnyway)) {
            upsInfo.pollCycleAnswered = true;
            // The history thread may sleep to its next minute: a save minute's save waits for this.
            historyWakeUp.wake();
        }
    }
    ++pollIndex;
    lastSecond = nowSecond;
}

void serial_thread::setCommState(int state)
{
    upsInfo.commState = state;
    if (state == upsInfo.commStatePrev)
        return;
    const int code = state == CommOk ? EventCommSucceed : EventCommFailed;
    settingsValid = false;
    restartPollCycle();
    {
        QWriteLocker lock(&upsInfo.lock);
        upsInfo.pvPowerSampleCount = 0;
    }
    upsInfo.commStatePrev = state;
    deviceValuesRevision.fetch_add(1, std::memory_order_relaxed);
    qCInfo(lcDevice) << "link state" << state;
    postEvent(code);
}

void serial_thread::restartPollCycle()
{
    answeredSteps = 0;
    stepsSinceLinkUp = 0;
    upsInfo.pollCycleAnswered = false;
}

bool serial_thread::pollStep(const QString &protocol, uint16_t step)
{
    const int id = pollPlanId(protocol, step);
    if (id == 0)
        return false;
    return queryBlock(id, protocol);
}
