/*
 * Three history file tasks outside the history thread: appending SMS log rows, reading a report
 * file's two columns for a mail, and deleting a day's counter file. Each call opens its own
 * connection. The SMS append passes its inserts as the body of writeHistoryFile, one transaction
 * per target file. The report read never creates a file. The deletion syncs the folder afterwards
 * and reports every outcome as a FileFailure for the caller.
 */
#include "history/historyshared.h"

#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/files/filefaults.h"
#include "core/files/keptfolder.h"
#include "core/files/sqlutil.h"
#include "history/historyio.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <unistd.h>

namespace {


// The SMS log's time text.
constexpr char kSmsLogTimeFormat[] = "yyyy-MM-dd hh:mm:ss";

// What a report mail reads of each file it can list: its connection and its two columns.
struct ReportSource
{
    HistoryFile file;
    const char *connection;
    const char *query;
};
// Only these three kinds can be read for a report. readReportRows answers nullopt for any other
// HistoryFile.
const ReportSource kReportSources[] = {
    {HistoryFile::DayGen, "email_DayReport", "select Date,Power from daygen"},
    {HistoryFile::MonthGen, "email_MonthReport", "select Date,Gen from monthgen"},
    {HistoryFile::YearGen, "email_YearReport", "select Date,Gen from yeargen"},
};

} // namespace

SmsLogWrite appendSmsLogRows(const QList<SmsLogRow> &rows)
{
    // One log for every family: the stem and table are the same for all three.
    const DeviceFamily family = DeviceFamily::ThreePhaseUps;
    const HistoryFile file = HistoryFile::SmsLog;
    SmsLogWrite result;
    // Rows are grouped into runs of consecutive rows whose dates give the same file path, and each
    // run is one transaction. For example, if rows 0–2 share a path and row 3 has another, the
    // first pass writes rows 0–2 and sets written to 3. Rows that are not adjacent are written in
    // separate passes, even when they share a file.
    while (result.written < rows.size()) {
        const QString path = historyFilePath(file, family, rows.at(result.written).time.date());
        qsizetype end = result.written + 1;
        // Only neighbours are compared, so rows in date order give the fewest writes.
        while (end < rows.size() && historyFilePath(file, family, rows.at(end).time.date()) == path)
            ++end;
        QString failure;
        result.outcome = writeHistoryFile(
            QStringLiteral("sms_log_s"), file, path,
            [&](DbConnection &db) {
                if (!db.createTableIfMissing(historyTableName(file), historyCreateSql(file, family)))
                    return false;
                for (qsizetype i = result.written; i < end; ++i) {
                    const SmsLogRow &row = rows.at(i);
                    if (!db.exec(historyInsertSql(file, family),
                                 {row.time.toString(QLatin1String(kSmsLogTimeFormat)), row.number, row.text,
                                  row.sent ? QStringLiteral("1") : QStringLiteral("0")}))
                        return false;
                }
                return true;
            },
            &failure);
        // The loop stops at the first run that is not written. written then counts only the rows
        // of the earlier, committed runs. The failed run's transaction leaves none of its rows in
        // the file.
        if (result.outcome != WriteOutcome::Written) {
            result.failure = path + QStringLiteral(": ") + failure;
            return result;
        }
        result.written = end;
    }
    return result;
}

std::optional<QList<QStringList>> readReportRows(HistoryFile file, DeviceFamily family, const QDate &day)
{
    const auto source = std::find_if(std::begin(kReportSources), std::end(kReportSources),
                                     [file](const ReportSource &s) { return s.file == file; });
    if (source == std::end(kReportSources))
        return std::nullopt;
    QList<QStringList> rows;
    const QString path = historyFilePath(file, family, day);
    if (const std::optional<FileFailure> refusal = historyFileRefusal(path, FileFailure::Read)) {
        qCWarning(lcHistory).noquote() << fileFailureText(*refusal, QString()) << "(" + refusal->culprit + ")";
        return std::nullopt;
    }
    // Reading must not create the file the history thread will write.
    if (!QFileInfo::exists(path))
        return rows;
    DbConnection db(QLatin1String(source->connection), path, DbConnection::ReadExisting, lcHistory);
    bool read = db.isOpen();
    if (read && db.hasTable(historyTableName(file))) {
        read = db.forEachRow(QLatin1String(source->query), {}, [&rows](const QSqlQuery &row) {
            rows.append({row.value(0).toString(), row.value(1).toString()});
            return true;
        });
    } else if (read) {
        // No table: a file opened and never written has no rows yet, but a file that is
        // no database at all fails this as it failed the look for the table.
        read = db.exec(QStringLiteral("select count(*) from sqlite_master"));
    }
    // nullopt means the file could not be read: the open failed, the query failed, or the file is
    // not a database. An empty list means there are no rows.
    if (!read)
        return std::nullopt;
    return rows;
}

bool removeDayCounterFile(const QDate &day, std::optional<FileFailure> *failure)
{
    const QString path = historyFilePath(HistoryFile::TotalGenByDay, DeviceFamily::Inverter, day);
    if (const std::optional<FileFailure> refusal = historyFileRefusal(path, FileFailure::Write)) {
        qCWarning(lcHistory).noquote() << "cannot remove" << path + ":" << fileFailureText(*refusal, QString());
        if (failure)
            *failure = refusal;
        return false;
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        // A file that is already missing counts as removed.
        if (errno == ENOENT)
            return true;
        const QString error = qt_error_string(errno);
        qCWarning(lcHistory).noquote() << "cannot remove" << path << ":" << error;
        if (failure)
            *failure = diagnoseWriteFailure(path, error);
        return false;
    }
    const QString folder = QFileInfo(path).path();
    // The unlink lasts across a power cut only once the folder entry is synced.
    if (syncFolderAt(folder))
        return true;
    // errno is saved before logging, which could change it.
    const int error = errno;
    qCWarning(lcHistory).noquote() << "removed" << path << "but cannot sync" << folder << ":" << qt_error_string(error)
                                   << "- a power cut may bring it back";
    if (failure)
        *failure = FileFailure{FileFailure::Write, path, FileFault::NotSynced, folder, qt_error_string(error)};
    // The file is gone but the removal is not durable, so false is returned with NotSynced and the
    // folder named as culprit.
    return false;
}
