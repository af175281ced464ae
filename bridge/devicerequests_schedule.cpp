// The shutdown/start-up schedule and its warning lead time. GUI thread. The rows are
// built without a lock and swapped in whole under the write side of scheduleListLock,
// so the history thread's check never sees a half-built list; and only once
// "schedule.db" and "param.ini" hold them, so a schedule that is lost at the next start
// never runs.
#include "bridge/devicerequests.h"

#include "bridge/bridgecommon.h"
#include "bridge/savereply.h"
#include "bridge/settingsrules.h"
#include "core/base/clock.h"
#include "core/base/textformats.h"
#include "core/files/paths.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingssave.h"

#include <QReadLocker>
#include <QWriteLocker>

void DeviceRequests::handleGetschedule()
{
    QList<ScheduleItem> rows;
    QString lead, shutdown, startup;
    {
        QReadLocker locker(&scheduleListLock);
        rows = scheduleList.mid(0, kScheduleRows);
        lead = ::preAlarm;
        shutdown = nextShutdownTime;
        startup = nextStartupTime;
    }
    emit sigQtSSchedSet(scheduleReplyText(rows, lead, shutdown, startup));
}

void DeviceRequests::handleSetSched(QString request)
{
    const RequestJson req(request);
    QString shutdown, startup;
    QString failure;
    if (!usableRequest(req, "handleSetSched")) {
        // An empty schedule from a garbled request would cancel every task unasked.
        QReadLocker locker(&scheduleListLock);
        shutdown = nextShutdownTime;
        startup = nextStartupTime;
    } else {
        const QDateTime now = appClock().now();
        const QString lead = req.value(QStringLiteral("warnbeforeshutdown"));
        const QList<ScheduleItem> rows = scheduleRowsFromRequest(req, now);
        const TableStore table{appPaths.scheduleDbPath, scheduleTable(rows)};
        const ParamKeys keys{{QLatin1String(kPreAlarmKey), lead}};
        // One hold from the file to memory: the history thread, which moves spent rows on
        // and saves them, never writes the old list over the new one, and its check never
        // meets the new lead time with the old rows (on the inverter a warning also sends
        // the word).
        const bool stored = storeThenPutInForce([&](QString *reason) { return storeSettingsSet(keys, table, reason); },
                            [&] {
                                putScheduleInForce(rows);
                                ::preAlarm = lead;
                            },
                            &failure, &scheduleListLock);
        {
            QReadLocker locker(&scheduleListLock);
            shutdown = nextShutdownTime;
            startup = nextStartupTime;
        }
        tellSaveResult(this, QStringLiteral("schedule"), stored, failure);
    }
    emit sigQtSSchedTime(shutdown, startup);
}
