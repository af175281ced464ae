#pragma once
// The history files as the other subsystems reach them: the SMS log the SMS thread writes,
// the generation rows a report mail lists, and the inverter's day counter file that a
// cleared lifetime counter makes stale. Names, tables and create texts come from
// core/files/historyfiles; every connection from core/files/sqlutil; failures are traced in
// kestrava.history.
//
// Reentrant; each call opens and removes its own connection, so any thread may call them.
#include "core/files/historyfiles.h"
#include "history/historyio.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One SMS as its log keeps it: when it was logged, the number, the text and whether the
// modem took it.
struct SmsLogRow
{
    QDateTime time;
    QString number;
    QString text;
    bool sent = false;
};
// What became of a write of SMS log rows: how many from the front are in the logs now, and
// for the first that is not, why (written: all of them).
struct SmsLogWrite
{
    qsizetype written = 0;
    WriteOutcome outcome = WriteOutcome::Written;
    QString failure; // SQLite's words, with the file
};
// Appends the rows, oldest first, each to the log of the month of its time, the rows of one
// log in one transaction. The log's folder is made again when it was deleted. It stops at
// the first log that is not written (another program holds it locked: Busy; any other
// failure is told as writeHistoryFile tells it), so the rows left keep their order.
SmsLogWrite appendSmsLogRows(const QList<SmsLogRow> &rows);

// The rows a report mail lists, each its date and its generation, from the day file
// (DayGen), month file (MonthGen) or year file (YearGen) of `day`. A file that does not exist
// yet gives no rows and is not created; nullopt when the file could not be read, or is
// refused (historyFileRefusal), or for any other kind of file.
std::optional<QList<QStringList>> readReportRows(HistoryFile file, DeviceFamily family, const QDate &day);

// Deletes the inverter's counter file of `day`, whose first row would otherwise still be
// the start of a lifetime counter the device has just cleared, and syncs its folder so that
// a power cut cannot bring it back. True when it is gone for good (or was never there);
// when not (or refused: historyFileRefusal), logged once, and failure (when given) says why.
bool removeDayCounterFile(const QDate &day, std::optional<FileFailure> *failure = nullptr);
