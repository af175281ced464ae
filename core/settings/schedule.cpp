/*
 * Holds the schedule in memory and in its table file: loadSchedule reads the table's rows into
 * scheduleList, moves each past time forward past now, then picks the earliest shutdown and
 * start-up times into the two next-time globals. Saves go the other way: scheduleTable turns the
 * list into a whole-table rewrite, and saveSchedule writes it through replaceSettingsTable. Every
 * change to the list, whether saved or put in force, ends by clearing and reselecting the next
 * times, so they follow the list even when the file was not written.
 */
#include "core/settings/schedule.h"

#include "core/base/clock.h"
#include "core/base/logging.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"
#include "core/settings/settingsload.h"
#include "core/settings/settingssave.h"

#include <QFileInfo>

namespace {
TableShape scheduleShape()
{
    return *settingsTableShape(QFileInfo(appPaths.scheduleDbPath).fileName());
}

// Only the exact texts "1", "7" and "30" repeat; "0", a blank or any other text gives 0 days, a
// task that does not repeat.
int periodDays(const QString &taskfreq)
{
    if (taskfreq == QLatin1String("1"))
        return 1;
    if (taskfreq == QLatin1String("7"))
        return 7;
    if (taskfreq == QLatin1String("30"))
        return 30;
    return 0;
}

// Times are "yyyy-MM-dd hh:mm", fixed width, so text order is time order. seen makes the first row
// of a kind win over whatever next already held.
void takeEarlier(QString *next, bool *seen, const QString &time)
{
    if (!*seen || time < *next)
        *next = time;
    *seen = true;
}
}

QString catchUpTaskTime(const QString &tasktime, const QString &taskfreq, const QString &now)
{
    // "0" and unknown codes do not repeat: a past task is spent.
    return catchUpDueTime(tasktime, periodDays(taskfreq), now);
}

QString pullBackTaskTime(const QString &tasktime, const QString &taskfreq, const QString &before, const QString &now)
{
    return pullBackAfterClockStep(tasktime, periodDays(taskfreq), before, now);
}

// Rows without a time are skipped. Rows of any other type never reach either next time.
void selectNextTimes()
{
    bool shutdownSeen = false;
    bool startupSeen = false;
    for (const ScheduleItem &row : std::as_const(scheduleList)) {
        if (row.tasktime.isEmpty())
            continue;
        if (row.tasktype == QLatin1String("shutdown"))
            takeEarlier(&nextShutdownTime, &shutdownSeen, row.tasktime);
        else if (row.tasktype == QLatin1String("startup"))
            takeEarlier(&nextStartupTime, &startupSeen, row.tasktime);
    }
}

void loadSchedule()
{
    scheduleList.clear();
    // Read through the descriptor judged the user's own file; another user's is not loaded.
    const KeptFolder::OwnRead read = readSettingsTable(QFileInfo(appPaths.scheduleDbPath).fileName());
    if (!read.content)
        return;
    QList<QStringList> rows;
    QString why;
    if (!readSettingsTableRows(QFileInfo(appPaths.scheduleDbPath).fileName(), *read.content, &rows, &why))
        tellNotOwnTable(QFileInfo(appPaths.scheduleDbPath).fileName(), why);
    for (const QStringList &row : std::as_const(rows))
        scheduleList.append(ScheduleItem{row.at(2), row.at(0), row.at(1), row.at(3)});
    // now is in the rows' own format, so the catch-up compares like texts.
    const QString now = appClock().now().toString(QLatin1String(kMinuteFormat));
    for (ScheduleItem &row : scheduleList)
        row.tasktime = catchUpTaskTime(row.tasktime, row.taskfreq, now);
    selectNextTimes();
}

namespace {
bool writeScheduleFile(int caller, const QList<ScheduleItem> &items, QString *failure)
{
    // Each saving thread uses its own database connection name.
    const QString name = caller == ScheduleCallerHistory ? QStringLiteral("savesched_1") : QStringLiteral("savesched");
    QString reason;
    const bool saved = replaceSettingsTable(appPaths.scheduleDbPath, name, scheduleTable(items), &reason);
    if (!saved)
        qCWarning(lcCore).noquote() << "schedule not saved to" << appPaths.scheduleDbPath << ":" << reason;
    // Saved, it may carry a warning.
    if (failure)
        *failure = reason;
    return saved;
}

// selectNextTimes leaves a kind with no timed row untouched, so clearing first keeps a removed
// task's time from lingering.
void reselectNextTimes()
{
    nextShutdownTime.clear();
    nextStartupTime.clear();
    selectNextTimes();
}
} // namespace

bool saveSchedule(int caller, QString *failure)
{
    const bool saved = writeScheduleFile(caller, scheduleList, failure);
    reselectNextTimes();
    return saved;
}

TableRewrite scheduleTable(const QList<ScheduleItem> &items)
{
    const TableShape shape = scheduleShape();
    TableRewrite rewrite{shape.table, shape.createSql(), shape.insertSql(), {}};
    rewrite.rows.reserve(items.size());
    for (const ScheduleItem &row : items)
        rewrite.rows.append({row.tasktime, row.taskfreq, row.tasktype, row.tasksettime});
    return rewrite;
}

void putScheduleInForce(const QList<ScheduleItem> &rows)
{
    scheduleList = rows;
    reselectNextTimes();
}
