#pragma once
// Events: what happened to the device or the program, as a time and a code, fanned
// out to four queues by addEventRecord.
//
// Each queue has its own lock. Appending, removing, trimming and clearing hold it for
// writing; only looking holds it for reading. A consumer removes what it will handle
// under the lock and does its slow work after release. No code holds two queue locks
// at once, nor takes upsInfo.lock while holding one.
//
// Every queue is bounded: a consumer that is down, slow or not yet started must not take
// the process's memory. Producers append through pushEvent (addEventRecord and the test
// SMS do), which drops the oldest beyond kEventQueueLimit with one warning per overflow;
// consumers take through takeEvents or takeAllEvents.
#include "core/files/filefaults.h"
#include "core/files/portlock.h"

#include <QDateTime>
#include <QList>
#include <QReadWriteLock>
#include <QStringList>

struct EventItem
{
    EventItem() = default;
    EventItem(const QDateTime &t, int c, const QString &testNumber = QString(), quint64 testRequest = 0)
        : time(t), code(c), number(testNumber), request(testRequest)
    {
    }

    QDateTime time;
    int code = 0;
    // The test SMS alone: its own recipient, read when it was asked for, and the number
    // of its request, under which the SMS thread reports what became of it (0: no report).
    QString number;
    quint64 request = 0;
    // The warning list's notices of a command word that was not written, or written
    // without confirmation (codes kCommandNotSentCode, kCommandUnconfirmedCode) alone: the
    // event the word posts once written (0: the working mode's hours) and why, in the
    // program's own words.
    int commandEvent = 0;
    QString reason;
    // The warning list's notices of history files alone: the folder or file they name.
    QString file;
    // The notice of history not written alone: why, as data, told in the language of the
    // list when it is shown (a reason made in one language stays true in another).
    FileFailure failure;
    // The warning list's notice that another program holds the device port (code
    // kPortInUseCode) alone: that program.
    PortHolder portHolder;
};

// Event codes beyond the status edges (0..55).
enum EventCode {
    EventCommSucceed = 56,
    EventCommFailed = 57,
    EventSerialOpenFailed = 58,
    EventTestSms = 59,
    EventTestEmail = 60,
    EventSendEmailSuccess = 61,
    EventSendEmailFail = 62,
    EventScheduleShutdown = 63,
    EventScheduleStartup = 64,
    EventManualBypassOn = 65,
    EventManualBypassOff = 66,
    EventSelfTest1Min = 67,
    EventDischargeLow = 68,
    EventCancelTest = 69,
    EventCountdownOff = 70,
    EventDelayOn = 71,
    EventCancelShutdown = 72,
    EventShutdownOrTurnOn = 73,
    EventStartupOrTurnOff = 74,
    EventBypassOnOrCancelAlarm = 75,
    EventBypassOffOrClearGen = 76,
    EventDepthDischarge = 77,
    EventCodeCount = 78
};

// Not an event of the log, the mails or the SMS, which tell what was done: the warning
// list's notice that a command word could not be written to the device.
inline constexpr int kCommandNotSentCode = EventCodeCount;
// Notices of the warning list alone, too: history that could not be written into a folder
// (file: the folder, reason: why), and a history file that was no database, set aside
// (file: the file, reason: the name it was kept under) while a new one takes its rows.
inline constexpr int kHistoryNotWrittenCode = EventCodeCount + 1;
inline constexpr int kHistoryFileSetAsideCode = EventCodeCount + 2;
// The same for the device port that another program holds (portHolder: that program).
inline constexpr int kPortInUseCode = EventCodeCount + 3;
// And for a command word that went out to the device without its confirmation.
inline constexpr int kCommandUnconfirmedCode = EventCodeCount + 4;
// And for the day's counter file that a clear of the total generation did not remove for
// good (file: the file, reason: why), so that the day may be counted from the old total.
inline constexpr int kDayCounterKeptCode = EventCodeCount + 5;

// The warning list keeps the newest events only.
inline constexpr int kWarningListSize = 8;
// The bound of dbEventQueue, emailEventQueue and smsEventQueue: hours of events even at
// the worst rate a device can cause (an alarm edge every poll step of one second), yet
// only a few hundred kilobytes.
inline constexpr qsizetype kEventQueueLimit = 10000;

extern QList<EventItem> dbEventQueue;
extern QReadWriteLock dbEventQueueLock;
extern QList<EventItem> emailEventQueue;
extern QReadWriteLock emailEventQueueLock;
extern QList<EventItem> smsEventQueue;
extern QReadWriteLock smsEventQueueLock;
extern QList<EventItem> warningList;
extern QReadWriteLock warningListLock;

// The translated event texts, 78 per table, indexed by code. Guarded by settingsLock
// (core/settings/settings.h): rebuilt on the GUI thread under its write side; readers in other
// threads use eventText(), which copies under the read side.
extern QStringList upsEventTexts;
extern QStringList inverterEventTexts;

// Appends a copy to dbEventQueue, emailEventQueue, smsEventQueue and warningList, in
// that order, each under its own lock; warningList is trimmed to its newest 8.
void addEventRecord(const EventItem &item);
// Stamps the current time of appClock() and posts.
void postEvent(int code);
// A mail that could not be sent ("Send email fail", code 62, stamped by appClock()):
// into the event log, the SMS queue and the warning list, not the e-mail queue, as a mail
// about a failing mail server would go to that server, and its failure queue another.
void postSendEmailFailEvent();
// The test SMS (code 59, stamped by appClock()) to number, under its request number:
// into smsEventQueue only, so it reaches neither the event log, the mails nor the
// warning list.
void postTestSmsEvent(const QString &number = QString(), quint64 request = 0);

// The notice of a command word that was not written, stamped by appClock(): into the
// warning list only, trimmed as addEventRecord trims it.
void postCommandNotSent(int commandEvent, const QString &reason);
// A command word that went out but that the device did not confirm, stamped by appClock():
// its event (none for commandEvent 0) into the event log, the e-mail queue and the SMS
// queue, as for a word sent, and in the warning list the notice that says it was not
// confirmed, in place of the event.
void postCommandUnconfirmed(int commandEvent, const QString &reason);
// A word of the schedule that was not written, stamped by appClock(): into the event log,
// the e-mail queue and the SMS queue as a failed link (code 57), the one event that tells
// the device was not reached, or refused the word; the warning list has the notice of
// postCommandNotSent.
void postScheduledCommandNotSent();
// The notice that another program holds the device port, stamped by appClock(): into the
// warning list only, as postCommandNotSent.
void postPortInUse(const PortHolder &holder);
// The warning list's line for that notice, in the language of the installed translators.
QString portInUseNoticeText(const PortHolder &holder);
// The warning list's line for a command-not-sent notice, in the language of the installed translators:
// the command's own event text from texts (a family's table) and why it was not sent.
QString commandNotSentText(const QStringList &texts, int commandEvent, const QString &reason);
// The same for a word sent without confirmation.
QString commandUnconfirmedText(const QStringList &texts, int commandEvent, const QString &reason);
// The notice of a history file set aside (kHistoryFileSetAsideCode): file, and the copy it
// is kept as; stamped by appClock(): into the warning list only, trimmed as addEventRecord
// trims it.
void postHistoryNotice(int code, const QString &file, const QString &copy);
// A notice of history that failed, and why, kept as data: history not written into a
// folder (kHistoryNotWrittenCode), a day's counter file whose removal may not last
// (kDayCounterKeptCode); the same way.
void postHistoryFailure(int code, const QString &file, const FileFailure &failure);
// The line of history not written into folder, in the language of the installed
// translators.
QString historyNotWrittenText(const QString &folder, const FileFailure &failure);
// Whether the warning list shows an item by a text of its own (a notice) rather than by
// its code's event text.
bool isNoticeCode(int code);
// The warning list's line of an item, in the language of the installed translators: a
// notice's own text, else the code's text in texts (a family's table).
QString warningText(const QStringList &texts, const EventItem &item);

// Rebuilds both tables through the translators installed at the time of the call,
// built completely first and swapped in under the write side of settingsLock.
void initEventTexts();

// The text table of the family of comProtocol, copied under the read side of
// settingsLock (the copy is shared, not duplicated), for a reader that looks up many codes.
QStringList eventTextTable(const QString &comProtocol);
// The text of a code in a table; an unknown code reads as the empty text.
inline QString eventTextAt(const QStringList &table, int code)
{
    return (code >= 0 && code < table.size()) ? table.at(code) : QString();
}
// The text of a code in the table of the family of comProtocol. Safe from any thread.
QString eventText(int code, const QString &comProtocol);
// The same for the family that is active now.
QString eventText(int code);

// What an event tells the user, decided by its code (never by its text): a condition that
// needs attention came, a way of running worth knowing began, a condition went, or the
// program sent or announced something.
enum class EventKind { Alarm, State, Recovery, Info };
// "alarm", "state", "recovery", "info": the warning list's word for a kind.
const char *eventKindName(EventKind kind);
// The kind of a code on a family. A code with no meaning known to the program counts as an
// alarm, so that nothing unknown passes for good news.
EventKind eventKind(int code, bool inverter);
// Whether a set UPS status bit or inverter alarm slot needs attention (an alarm), rather
// than telling a way of running (on battery, on bypass, shutting down...).
bool conditionIsAlarm(int index, bool inverter);

// Appends one event to a queue under its write lock; beyond kEventQueueLimit the oldest
// is dropped, and the first drop after a push that had room logs one warning.
// Safe from any thread.
void pushEvent(QList<EventItem> &queue, QReadWriteLock &lock, const EventItem &item);
// Removes and returns every event of a queue, oldest first, under its write lock.
QList<EventItem> takeAllEvents(QList<EventItem> &queue, QReadWriteLock &lock);
// Removes and returns the oldest max events of a queue (all when there are fewer),
// oldest first, under its write lock. Safe from any thread.
QList<EventItem> takeEvents(QList<EventItem> &queue, QReadWriteLock &lock, qsizetype max);
