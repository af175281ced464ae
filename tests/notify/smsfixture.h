#pragma once
// What both SMS thread tests set and read of the shared state: the modem link state of
// the settings page, the SMS event queue, and the fixture month's SMS log as the sqlite3
// tool prints it. Test thread only; header-only.
#include "core/files/historyfiles.h"
#include "core/settings/settings.h"
#include "core/state/events.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QReadLocker>
#include <QStringList>
#include <QWriteLocker>

// The events' own time; the tests' clock stands in the same month.
inline const QDateTime kSmsEventTime(QDate(2026, 1, 15), QTime(11, 58, 7));

inline int linkState()
{
    QReadLocker l(&settingsLock);
    return smsSettings.connect;
}

// Through the producers' own path, which wakes the SMS thread.
inline void queueEvent(int code, const QDateTime &time = kSmsEventTime)
{
    pushEvent(smsEventQueue, smsEventQueueLock, EventItem{time, code});
}

// A test SMS as the settings page asks for it: to its own number, under its request.
inline void queueTestSms(const QString &number, quint64 request = 0, const QDateTime &time = kSmsEventTime)
{
    pushEvent(smsEventQueue, smsEventQueueLock, EventItem{time, EventTestSms, number, request});
}

// The outcome of the latest test SMS as the settings page reads it.
inline QString testSmsOutcome()
{
    QReadLocker l(&settingsLock);
    static const char *const names[] = {"none", "queued", "sent", "failed"};
    const QString state = QLatin1String(names[int(smsSettings.testSmsState)]);
    return smsSettings.testSmsReason.isEmpty() ? state : state + QLatin1String(": ") + smsSettings.testSmsReason;
}

// The log rows ("a|b|c|d") of the month of kSmsEventTime.
inline QStringList logRows()
{
    const QString path = historyFilePath(HistoryFile::SmsLog, DeviceFamily::ThreePhaseUps, kSmsEventTime.date());
    if (!QFile::exists(path))
        return {};
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {path, QStringLiteral("select * from smslog")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// How many of those rows carry the flag ("1" sent, "0" not sent).
inline int logRowsFlagged(const QString &flag)
{
    int n = 0;
    for (const QString &row : logRows())
        n += row.section(QLatin1Char('|'), 3) == flag;
    return n;
}
