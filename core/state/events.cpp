/*
 * Holds the translatable text of every event code in two per-family tables, each assembled from
 * status-edge, shared, family-command and depth-discharge parts. Static asserts tie the part sizes
 * to the code constants, so a list index equals its event code. It classifies codes into kinds. It
 * pushes events into bounded queues for the event log, e-mail and SMS, waking each queue's
 * consumer after the queue lock is released. Notices that carry extra fields, such as a command
 * not sent or a history file set aside, go only to the bounded warning list and are formatted from
 * those fields. The texts are translated once in initEventTexts and swapped in under settingsLock;
 * readers pick a table by the device family of the protocol.
 */
#include "core/state/events.h"

#include "core/base/clock.h"
#include "core/base/logging.h"
#include "core/base/protocolcode.h"
#include "core/base/wakeup.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <iterator>

namespace {
// Source texts are exact (double spaces included): translations are looked up by them.
// Codes 0 to 55: the status edges of each family.
const char *const kUpsStatusTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "System fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "System fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Rectifier fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Rectifier fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Bus fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Bus fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Battery fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Battery fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Inverter fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Output fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Output fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Charging module fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Charging module fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Fan fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Fan fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Fuse fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Fuse fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Over temperature disappear"),
    QT_TRANSLATE_NOOP("QObject", "Over temperature happen"),
    QT_TRANSLATE_NOOP("QObject", "Input fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Input fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Bypass fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Bypass fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Output overload disappear"),
    QT_TRANSLATE_NOOP("QObject", "Output overload happen"),
    QT_TRANSLATE_NOOP("QObject", "PV Input fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "PV Input fault happen"),
    QT_TRANSLATE_NOOP("QObject", "PV fault diappear"),
    QT_TRANSLATE_NOOP("QObject", "PV fault happen"),
    QT_TRANSLATE_NOOP("QObject", "Battery voltage normal"),
    QT_TRANSLATE_NOOP("QObject", "Battery voltage low"),
    QT_TRANSLATE_NOOP("QObject", "Battery voltage depletion disappear"),
    QT_TRANSLATE_NOOP("QObject", "Battery voltage depletion happen"),
    QT_TRANSLATE_NOOP("QObject", "Output off disappear"),
    QT_TRANSLATE_NOOP("QObject", "Output off happen"),
    QT_TRANSLATE_NOOP("QObject", "Shutdown disappear"),
    QT_TRANSLATE_NOOP("QObject", "Shutdown happen"),
    QT_TRANSLATE_NOOP("QObject", "Bypass supply disappear"),
    QT_TRANSLATE_NOOP("QObject", "Bypass supply happen"),
    QT_TRANSLATE_NOOP("QObject", "Battery supply disappear"),
    QT_TRANSLATE_NOOP("QObject", "Battery supply happen"),
    QT_TRANSLATE_NOOP("QObject", "Execute closing output disappear"),
    QT_TRANSLATE_NOOP("QObject", "Execute closing output happen"),
    QT_TRANSLATE_NOOP("QObject", "Execute shutdown disappear"),
    QT_TRANSLATE_NOOP("QObject", "Execute shutdown happen"),
    QT_TRANSLATE_NOOP("QObject", "Wait input recovery disappear"),
    QT_TRANSLATE_NOOP("QObject", "Wait input recovery happen"),
    QT_TRANSLATE_NOOP("QObject", "Delay shutdown disappear"),
    QT_TRANSLATE_NOOP("QObject", "Delay shutdown happen"),
    QT_TRANSLATE_NOOP("QObject", "Upcoming shutdown disappear"),
    QT_TRANSLATE_NOOP("QObject", "Upcoming shutdown happen"),
    QT_TRANSLATE_NOOP("QObject", "Test disappear"),
    QT_TRANSLATE_NOOP("QObject", "Test happen"),
    QT_TRANSLATE_NOOP("QObject", "Test failure disappear"),
    QT_TRANSLATE_NOOP("QObject", "Test failure happen"),
};

// Same layout as the UPS table: code 2i is condition i ending, code 2i+1 is condition i appearing.
const char *const kInverterStatusTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "Input abnormal disappear"),
    QT_TRANSLATE_NOOP("QObject", "Input abnormal appear"),
    QT_TRANSLATE_NOOP("QObject", "Input volt abnormal disappear"),
    QT_TRANSLATE_NOOP("QObject", "Input volt abnormal appear"),
    QT_TRANSLATE_NOOP("QObject", "Input freq abnormal disappear"),
    QT_TRANSLATE_NOOP("QObject", "Input freq abnormal appear"),
    QT_TRANSLATE_NOOP("QObject", "Batt low volt disappear"),
    QT_TRANSLATE_NOOP("QObject", "Batt low volt appear"),
    QT_TRANSLATE_NOOP("QObject", "Batt discharge end disappear"),
    QT_TRANSLATE_NOOP("QObject", "Batt discharge end appear"),
    QT_TRANSLATE_NOOP("QObject", "Batt volt abnormal disappear"),
    QT_TRANSLATE_NOOP("QObject", "Batt volt abnormal appear"),
    QT_TRANSLATE_NOOP("QObject", "System fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "System fault appear"),
    QT_TRANSLATE_NOOP("QObject", "BUS volt high disappear"),
    QT_TRANSLATE_NOOP("QObject", "BUS volt high appear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter fault appear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter soft start timeout disappear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter soft start timeout appear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter over temp disappear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter over temp appear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter volt high disappear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter volt high appear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter volt low disappear"),
    QT_TRANSLATE_NOOP("QObject", "Inverter volt low appear"),
    QT_TRANSLATE_NOOP("QObject", "Output short circuit disappear"),
    QT_TRANSLATE_NOOP("QObject", "Output short circuit appear"),
    QT_TRANSLATE_NOOP("QObject", "Over load fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Over load fault appear"),
    QT_TRANSLATE_NOOP("QObject", "Over load timeout disappear"),
    QT_TRANSLATE_NOOP("QObject", "Over load timeout appear"),
    QT_TRANSLATE_NOOP("QObject", "System overtemp fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "System overtemp fault appear"),
    QT_TRANSLATE_NOOP("QObject", "Output over volt disappear"),
    QT_TRANSLATE_NOOP("QObject", "Output over volt appear"),
    QT_TRANSLATE_NOOP("QObject", "Output over current disappear"),
    QT_TRANSLATE_NOOP("QObject", "Output over current appear"),
    QT_TRANSLATE_NOOP("QObject", "PV owe volt disappear"),
    QT_TRANSLATE_NOOP("QObject", "PV owe volt appear"),
    QT_TRANSLATE_NOOP("QObject", "PV over volt disappear"),
    QT_TRANSLATE_NOOP("QObject", "PV over volt appear"),
    QT_TRANSLATE_NOOP("QObject", "BUS fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "BUS fault appear"),
    QT_TRANSLATE_NOOP("QObject", "Batt fault disappear"),
    QT_TRANSLATE_NOOP("QObject", "Batt fault appear"),
    QT_TRANSLATE_NOOP("QObject", "Reserved0"),
    QT_TRANSLATE_NOOP("QObject", "Reserved1"),
    QT_TRANSLATE_NOOP("QObject", "Reserved2"),
    QT_TRANSLATE_NOOP("QObject", "Reserved3"),
    QT_TRANSLATE_NOOP("QObject", "Reserved4"),
    QT_TRANSLATE_NOOP("QObject", "Reserved5"),
    QT_TRANSLATE_NOOP("QObject", "Reserved6"),
    QT_TRANSLATE_NOOP("QObject", "Reserved7"),
    QT_TRANSLATE_NOOP("QObject", "Reserved8"),
    QT_TRANSLATE_NOOP("QObject", "Reserved9"),
};

// Codes 56 to 72: link, test, schedule and command texts that both families share.
const char *const kSharedTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "Communication  succeed"),
    QT_TRANSLATE_NOOP("QObject", "Communication failed"),
    QT_TRANSLATE_NOOP("QObject", "Serial port failed to open"),
    QT_TRANSLATE_NOOP("QObject", "This is test SMS!"),
    QT_TRANSLATE_NOOP("QObject", "This is test Email!"),
    QT_TRANSLATE_NOOP("QObject", "Send email success"),
    QT_TRANSLATE_NOOP("QObject", "Send email fail"),
    QT_TRANSLATE_NOOP("QObject", "Schedule shut down inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Schedule start up inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Manual bypass on"),
    QT_TRANSLATE_NOOP("QObject", "Manual bypass off"),
    QT_TRANSLATE_NOOP("QObject", "Send battery test one minute command"),
    QT_TRANSLATE_NOOP("QObject", "Send battery low voltage test command"),
    QT_TRANSLATE_NOOP("QObject", "Send cancel test command"),
    QT_TRANSLATE_NOOP("QObject", "Send countdown to shut down the inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Send delay starting inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Send cancel to Shut down inverter command"),
};

// Codes 73 to 76: the command words that differ by family; code 77 is shared again.
const char *const kUpsCommandTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "Send  shutting down inverter"),
    QT_TRANSLATE_NOOP("QObject", "Send startup command of starting up inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Send  On Bypassswitch command"),
    QT_TRANSLATE_NOOP("QObject", "Send  Off Bypassswitch command"),
};

const char *const kInverterCommandTexts[] = {
    QT_TRANSLATE_NOOP("QObject", "Send turn on inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Send turn off inverter command"),
    QT_TRANSLATE_NOOP("QObject", "Send cancel alarm voice command"),
    QT_TRANSLATE_NOOP("QObject", "Send clear total gen command"),
};

// The last code's text, the same for both families.
const char *const kDepthDischargeText = QT_TRANSLATE_NOOP("QObject", "Send  dischargedepth command");

// Each table holds one text per code: a missing or extra line would shift every later code.
static_assert(std::size(kUpsStatusTexts) == EventCommSucceed);
static_assert(std::size(kInverterStatusTexts) == EventCommSucceed);
// The shared texts fill the codes from EventCommSucceed up to just below EventShutdownOrTurnOn.
static_assert(EventCommSucceed + std::size(kSharedTexts) == EventShutdownOrTurnOn);
static_assert(EventShutdownOrTurnOn + std::size(kUpsCommandTexts) == EventDepthDischarge);
static_assert(std::size(kInverterCommandTexts) == std::size(kUpsCommandTexts));
// The depth-discharge text is the only code after the command texts, the last entry of each table.
static_assert(EventDepthDischarge + 1 == EventCodeCount);

// Builds the list in code order: status edges, shared texts, the family's command texts, then the
// depth text. Each position therefore holds its code's text. QCoreApplication::translate uses the
// translators installed at call time, so texts translated here do not follow a later language
// change without another call.
template<std::size_t S, std::size_t C>
QStringList translateTable(const char *const (&status)[S], const char *const (&commands)[C])
{
    QStringList texts;
    // Exactly EventCodeCount entries, as the static asserts guarantee.
    texts.reserve(EventCodeCount);
    const auto append = [&texts](const char *source) { texts << QCoreApplication::translate("QObject", source); };
    std::for_each(std::begin(status), std::end(status), append);
    std::for_each(std::begin(kSharedTexts), std::end(kSharedTexts), append);
    std::for_each(std::begin(commands), std::end(commands), append);
    append(kDepthDischargeText);
    return texts;
}

// Whether the latest push into a queue dropped an event, so that an overflow that lasts
// logs once, not once per event. Guarded by the queue's own lock.
struct OverflowState
{
    // Used only as an identity, to find the state of the queue passed to pushEvent.
    const QList<EventItem> *queue;
    const char *name;
    bool dropping;
    WakeUp *consumer; // the thread that takes from the queue sleeps until woken
};
// Matched by the queue's address, so each of the three queues keeps its own drop flag and wakes
// its own consumer.
OverflowState overflowStates[] = {{&dbEventQueue, "event log", false, &historyWakeUp},
                                  {&emailEventQueue, "e-mail", false, &emailWakeUp},
                                  {&smsEventQueue, "SMS", false, &smsWakeUp}};
// Any other queue (none in the program) shares one state.
OverflowState otherQueueState{nullptr, "event", false, nullptr};

// Linear search over the three known queues; any other queue gets the shared state, whose null
// consumer means nothing is woken.
OverflowState &overflowState(const QList<EventItem> &queue)
{
    for (OverflowState &state : overflowStates)
        if (state.queue == &queue)
            return state;
    return otherQueueState;
}
}

namespace {
// The UPS status bits 17 to 26 tell how the device runs (output off, shut down, on
// bypass, on battery, closing output, shutting down, waiting for input, delayed
// shutdown, shutdown coming, self-test running); every other bit is a fault.
constexpr int kFirstUpsStateBit = 17;
constexpr int kLastUpsStateBit = 26;
// Codes 0..55 are status edges: index = code / 2, odd codes the condition coming.
constexpr int kStatusEdgeCodes = 56;
}

// A fixed lowercase name per kind; a value outside the enum falls through to "alarm".
const char *eventKindName(EventKind kind)
{
    switch (kind) {
    case EventKind::Alarm:
        return "alarm";
    case EventKind::State:
        return "state";
    case EventKind::Recovery:
        return "recovery";
    case EventKind::Info:
        return "info";
    }
    return "alarm";
}

// index is a status condition: for an inverter every condition is an alarm. For a UPS, index 20
// (between 17 and 26) is a running state, while 5 or 30 are alarms.
bool conditionIsAlarm(int index, bool inverter)
{
    return inverter || index < kFirstUpsStateBit || index > kLastUpsStateBit;
}

// Worked codes: 34 is even, so Recovery. 35 is odd with index 17, so State on a UPS but Alarm on
// an inverter. 56 (EventCommSucceed) is Recovery through the switch.
EventKind eventKind(int code, bool inverter)
{
    if (code >= 0 && code < kStatusEdgeCodes) {
        if (code % 2 == 0)
            return EventKind::Recovery;
        return conditionIsAlarm(code / 2, inverter) ? EventKind::Alarm : EventKind::State;
    }
    // Codes past the status edges whose kind is fixed regardless of family.
    switch (code) {
    case EventCommSucceed:
        return EventKind::Recovery;
    case EventTestSms:
    case EventTestEmail:
    case EventSendEmailSuccess:
    case EventScheduleShutdown:
    case EventScheduleStartup:
    case EventManualBypassOn:
    case EventManualBypassOff:
        return EventKind::Info;
    case kCommandNotSentCode:
    case kCommandUnconfirmedCode:
    case kHistoryNotWrittenCode:
    case kHistoryFileSetAsideCode:
    case kDayCounterKeptCode:
        return EventKind::Alarm;
    default:
        break;
    }
    // Codes not matched above in this range are command texts: plain information.
    if (code >= EventSelfTest1Min && code <= EventDepthDischarge)
        return EventKind::Info;
    // The link lost, the port that failed to open, a mail that failed, and any code
    // without a known meaning.
    return EventKind::Alarm;
}

// Appends, then trims the oldest events so the queue never exceeds kEventQueueLimit. Example: at
// the limit, one push makes it limit+1 and removes one. state.dropping is read and written only
// under this queue's lock. The consumer is woken on every push, full or not. The wake and the
// warning happen after the lock is released.
void pushEvent(QList<EventItem> &queue, QReadWriteLock &lock, const EventItem &item)
{
    bool warn = false;
    OverflowState &state = overflowState(queue);
    {
        QWriteLocker locker(&lock);
        queue.append(item);
        const bool full = queue.size() > kEventQueueLimit;
        if (full)
            queue.remove(0, queue.size() - kEventQueueLimit);
        // Warns only when a push starts dropping after one that did not, so a lasting overflow
        // logs once.
        warn = full && !state.dropping;
        state.dropping = full;
    }
    if (state.consumer)
        state.consumer->wake();
    if (warn)
        qCWarning(lcCore, "%s queue full (%lld events, nothing takes them): the oldest are dropped",
                  state.name, static_cast<long long>(kEventQueueLimit));
}

namespace {
// An event for the event log and for whoever is told by e-mail or SMS.
void pushToEveryQueue(const EventItem &item)
{
    // Each push takes and releases its own queue's lock, so no two queue locks are held at once.
    pushEvent(dbEventQueue, dbEventQueueLock, item);
    pushEvent(emailEventQueue, emailEventQueueLock, item);
    pushEvent(smsEventQueue, smsEventQueueLock, item);
}

// Not passed to the log, mail or SMS queues; the list keeps at most kWarningListSize items, the
// oldest removed first.
void appendWarning(const EventItem &item)
{
    QWriteLocker locker(&warningListLock);
    warningList.append(item);
    while (warningList.size() > kWarningListSize)
        warningList.removeFirst();
}
}

// A regular event goes to all three queues and to the warning list.
void addEventRecord(const EventItem &item)
{
    pushToEveryQueue(item);
    appendWarning(item);
}

// A notice only, not logged, mailed or texted; the command's event code is kept so the notice
// names the command.
void postCommandNotSent(int commandEvent, const QString &reason)
{
    EventItem item(appClock().now(), kCommandNotSentCode);
    item.commandEvent = commandEvent;
    item.reason = reason;
    appendWarning(item);
}

// The word went out, so its own event, when it has one (commandEvent > 0), is posted to every
// queue as for a word sent. Code 0, the working mode's hours, posts none. The warning list then
// gets the unconfirmed notice.
void postCommandUnconfirmed(int commandEvent, const QString &reason)
{
    if (commandEvent > 0)
        pushToEveryQueue(EventItem(appClock().now(), commandEvent));
    EventItem item(appClock().now(), kCommandUnconfirmedCode);
    item.commandEvent = commandEvent;
    item.reason = reason;
    appendWarning(item);
}

// A scheduled word that failed reaches the log, mail and SMS recipients as EventCommFailed, and
// does not reach the warning list.
void postScheduledCommandNotSent()
{
    pushToEveryQueue(EventItem(appClock().now(), EventCommFailed));
}

// A notice only; the holder is kept on the item for portInUseNoticeText.
void postPortInUse(const PortHolder &holder)
{
    EventItem item(appClock().now(), kPortInUseCode);
    item.portHolder = holder;
    appendWarning(item);
}

QString portInUseNoticeText(const PortHolder &holder)
{
    return QCoreApplication::translate("QObject", "Cannot open the device port: %1").arg(portInUseText(holder));
}

namespace {
// A command notice's line: its heading (a catalogue source, "...: %1 (%2)") with the
// command's own event text and the reason, both translated.
QString commandNoticeText(const char *heading, const QStringList &texts, int commandEvent, const QString &reason)
{
    // Code 0 stands for the working mode's hours. simplified() collapses the double spaces some
    // catalogue sources keep, e.g. "Send  dischargedepth command".
    const QString command = commandEvent > 0 ? eventTextAt(texts, commandEvent)
                                             : QCoreApplication::translate("QObject", "Working mode hours");
    // The reason is itself a catalogue source in the program's own words, looked up by its UTF-8
    // text.
    return QCoreApplication::translate("QObject", heading)
        .arg(command.simplified(), QCoreApplication::translate("QObject", reason.toUtf8().constData()));
}
}

QString commandNotSentText(const QStringList &texts, int commandEvent, const QString &reason)
{
    return commandNoticeText(QT_TRANSLATE_NOOP("QObject", "Command not sent: %1 (%2)"), texts, commandEvent, reason);
}

QString commandUnconfirmedText(const QStringList &texts, int commandEvent, const QString &reason)
{
    return commandNoticeText(QT_TRANSLATE_NOOP("QObject", "Command sent without confirmation: %1 (%2)"), texts,
                             commandEvent, reason);
}

// For a set-aside history file, reason carries the copy's path, which warningText reads back for
// kHistoryFileSetAsideCode.
void postHistoryNotice(int code, const QString &file, const QString &copy)
{
    EventItem item(appClock().now(), code);
    item.file = file;
    item.reason = copy;
    appendWarning(item);
}

void postHistoryFailure(int code, const QString &file, const FileFailure &failure)
{
    EventItem item(appClock().now(), code);
    item.file = file;
    item.failure = failure;
    appendWarning(item);
}

// The six codes whose text is built from the item's fields rather than looked up in the tables.
bool isNoticeCode(int code)
{
    return code == kCommandNotSentCode || code == kHistoryNotWrittenCode || code == kHistoryFileSetAsideCode
        || code == kPortInUseCode || code == kCommandUnconfirmedCode || code == kDayCounterKeptCode;
}

QString historyNotWrittenText(const QString &folder, const FileFailure &failure)
{
    return QCoreApplication::translate("QObject", "History is not written into %1: %2")
        .arg(QDir::toNativeSeparators(folder), failureReason(failure));
}

QString warningText(const QStringList &texts, const EventItem &item)
{
    // Converted once here for the two cases that print it; historyNotWrittenText converts its own
    // argument.
    const QString file = QDir::toNativeSeparators(item.file);
    switch (item.code) {
    case kCommandNotSentCode:
        return commandNotSentText(texts, item.commandEvent, item.reason);
    case kCommandUnconfirmedCode:
        return commandUnconfirmedText(texts, item.commandEvent, item.reason);
    case kHistoryNotWrittenCode:
        return historyNotWrittenText(item.file, item.failure);
    case kPortInUseCode:
        return portInUseNoticeText(item.portHolder);
    case kHistoryFileSetAsideCode:
        return QCoreApplication::translate("QObject",
                                           "The history file %1 was damaged: it is kept as %2, and a new file "
                                           "takes the history from now on")
            .arg(file, QDir::toNativeSeparators(item.reason));
    case kDayCounterKeptCode:
        return QCoreApplication::translate("QObject",
                                           "The day's counter file %1 is not removed for good (%2): today's "
                                           "generation may be counted from the total before it was cleared")
            .arg(file, failureReason(item.failure));
    default:
        break;
    }
    // Every other code is a plain table lookup by code.
    return eventTextAt(texts, item.code);
}

// Timestamped now and sent everywhere an event goes.
void postEvent(int code)
{
    addEventRecord(EventItem{appClock().now(), code});
}

// A failed mail goes to the log, SMS and warning list but skips the e-mail queue.
void postSendEmailFailEvent()
{
    const EventItem item{appClock().now(), EventSendEmailFail};
    pushEvent(dbEventQueue, dbEventQueueLock, item);
    pushEvent(smsEventQueue, smsEventQueueLock, item);
    appendWarning(item);
}

// Only the SMS thread sees this; the item carries the number to text and the request id.
void postTestSmsEvent(const QString &number, quint64 request)
{
    pushEvent(smsEventQueue, smsEventQueueLock, EventItem{appClock().now(), EventTestSms, number, request});
}

// Translated outside the lock, then swapped in under it, so the lock is held only for two swaps
// and readers see both tables change together.
void initEventTexts()
{
    QStringList ups = translateTable(kUpsStatusTexts, kUpsCommandTexts);
    QStringList inverter = translateTable(kInverterStatusTexts, kInverterCommandTexts);
    QWriteLocker locker(&settingsLock);
    upsEventTexts.swap(ups);
    inverterEventTexts.swap(inverter);
}

// The family is worked out before the lock is taken; the caller receives its own copy of the
// table.
QStringList eventTextTable(const QString &comProtocol)
{
    const bool inverter = deviceFamily(comProtocol) == DeviceFamily::Inverter;
    QReadLocker locker(&settingsLock);
    return inverter ? inverterEventTexts : upsEventTexts;
}

QString eventText(int code, const QString &comProtocol)
{
    return eventTextAt(eventTextTable(comProtocol), code);
}

QString eventText(int code)
{
    QString protocol;
    {
        // Released before eventText below takes settingsLock again for reading.
        QReadLocker locker(&settingsLock);
        protocol = deviceSettings.comProtocol;
    }
    return eventText(code, protocol);
}

// The swap leaves the queue empty and hands over every event, oldest first.
QList<EventItem> takeAllEvents(QList<EventItem> &queue, QReadWriteLock &lock)
{
    QWriteLocker locker(&lock);
    QList<EventItem> taken;
    taken.swap(queue);
    return taken;
}

// max at or above the size takes everything; a negative max takes nothing. Example: 10 queued and
// max 3 takes the 3 oldest and leaves 7.
QList<EventItem> takeEvents(QList<EventItem> &queue, QReadWriteLock &lock, qsizetype max)
{
    QWriteLocker locker(&lock);
    if (max >= queue.size()) {
        QList<EventItem> taken;
        taken.swap(queue);
        return taken;
    }
    const qsizetype n = qMax<qsizetype>(0, max);
    QList<EventItem> taken = queue.first(n);
    queue.remove(0, n);
    return taken;
}
