#include "history/historyio.h"

#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/files/datafolder.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"
#include "core/settings/settings.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QMutex>
#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

QString inverterValueCopy(int index)
{
    QReadLocker locker(&upsInfo.lock);
    return inverterInfo.values[index];
}

QString upsValueCopy(int index)
{
    QReadLocker locker(&upsInfo.lock);
    return upsInfo.values[index];
}

int upsDecimals(DeviceFamily family)
{
    return family == DeviceFamily::ThreePhaseUps ? 1 : 2;
}

QString formatUpsValue(const QString &text, DeviceFamily family)
{
    return upsDecimals(family) == 1 ? format1Decimal(text) : format2Decimals(text);
}

namespace {
// A file damaged over and over is a failing disk: beyond this many copies of one file the
// program stops keeping more, and says so.
constexpr int kMaxDamagedCopies = 100;

// The latest failed write of each kind of file, by HistoryFile. Guarded by problemsMutex.
QMutex problemsMutex;
QMap<int, HistoryWriteProblem> problems;

// A reason in the log's words (English), which also tells two reasons apart.
QString loggedReason(const FileFailure &failure)
{
    return failureReason(failure, QString());
}

bool sameProblem(const HistoryWriteProblem &a, const HistoryWriteProblem &b)
{
    return a.folder == b.folder && loggedReason(a.failure) == loggedReason(b.failure);
}

// Keeps the outcome of one write of a kind of file: no failure when it was written. A
// problem is logged once when it starts (with SQLite's words in `detail`) and once when it
// ends; a folder that has no problem yet gets one notice on the warning list.
void noteWrite(HistoryFile file, const QString &path, const std::optional<FileFailure> &failure,
               const QString &detail = QString())
{
    const QString folder = historyFolder(file);
    const int key = int(file);
    bool newToWindow = false;
    QString ended;
    {
        QMutexLocker locker(&problemsMutex);
        const auto it = problems.constFind(key);
        if (!failure) {
            if (it == problems.cend())
                return;
            ended = loggedReason(it->failure);
            problems.erase(it);
        } else {
            const HistoryWriteProblem problem{folder, *failure};
            if (it != problems.cend() && sameProblem(*it, problem))
                return;
            newToWindow = std::none_of(problems.cbegin(), problems.cend(),
                                       [&](const HistoryWriteProblem &p) { return sameProblem(p, problem); });
            problems.insert(key, problem);
        }
    }
    if (!failure) {
        qCInfo(lcHistory).noquote() << path << "is written again (it was not:" << ended + QLatin1Char(')');
        return;
    }
    const QString reason = loggedReason(*failure);
    qCWarning(lcHistory).noquote() << path << "not written:" << reason
                                   << (detail.isEmpty() || detail == reason ? QString() : QLatin1Char('(') + detail + QLatin1Char(')'))
                                   << "- tried again at each write, without a further word until it works";
    if (newToWindow)
        postHistoryFailure(kHistoryNotWrittenCode, folder, *failure);
}
} // namespace

QList<HistoryWriteProblem> historyWriteProblems()
{
    QList<HistoryWriteProblem> list;
    QMutexLocker locker(&problemsMutex);
    for (const HistoryWriteProblem &p : std::as_const(problems)) {
        if (std::none_of(list.cbegin(), list.cend(), [&p](const HistoryWriteProblem &q) { return sameProblem(p, q); }))
            list.append(p);
    }
    return list;
}

void clearHistoryWriteProblems()
{
    QMutexLocker locker(&problemsMutex);
    problems.clear();
}

QString setAsideDamagedFile(const QString &path)
{
    const QString first = damagedCopyPath(path);
    for (int n = 1; n <= kMaxDamagedCopies; ++n) {
        const QString copy = n == 1 ? first : first + QLatin1Char('.') + QString::number(n);
        const auto taken = [&copy] {
            if (QFileInfo::exists(copy))
                return true;
            for (const char *suffix : kHistoryCompanionSuffixes) {
                if (QFileInfo::exists(copy + QLatin1String(suffix)))
                    return true;
            }
            return false;
        };
        if (taken())
            continue;
        if (!QFile::rename(path, copy))
            return QString();
        for (const char *suffix : kHistoryCompanionSuffixes) {
            const QString companion = path + QLatin1String(suffix);
            if (QFileInfo::exists(companion))
                QFile::rename(companion, copy + QLatin1String(suffix));
        }
        // Before the new file takes the name: a power cut must not bring the damaged file
        // back under it, beside a new one's journal.
        if (!syncFolderAt(QFileInfo(path).path()))
            qCWarning(lcHistory).noquote() << "cannot sync" << QFileInfo(path).path() << "after setting" << path
                                           << "aside:" << std::strerror(errno);
        return copy;
    }
    return QString();
}

WriteOutcome writeHistoryFile(const QString &connection, HistoryFile file, const QString &path,
                              const std::function<bool(DbConnection &db)> &body, QString *failure)
{
    const QString folder = historyFolder(file);
    if (const std::optional<FileFailure> refusal = historyFileRefusal(path, FileFailure::Write)) {
        noteWrite(file, path, refusal);
        if (failure)
            *failure = fileFailureText(*refusal, QString());
        return WriteOutcome::Failed;
    }
    // The user may delete a history folder while the program runs: the next write makes it
    // again, beneath the folder judged before it, and judges it as made; the file is then
    // opened beneath that very folder, whatever another user renames meanwhile.
    const JudgedFolder held = openProgramFolder(QFileInfo(path).path(), true);
    if (held.fd < 0) {
        noteWrite(file, path,
                  held.fault ? FileFailure{FileFailure::Write, path, held.fault->fault, held.fault->culprit, QString()}
                             : diagnoseWriteFailure(path, qt_error_string(held.error)));
        if (failure)
            *failure = QStringLiteral("cannot create folder ") + folder;
        return WriteOutcome::Failed;
    }
    const auto closeHeld = qScopeGuard([&held] { ::close(held.fd); });
    const QString beneath = pathBeneath(held.fd, QFileInfo(path).fileName());
    const QString opened = beneath.isEmpty() ? path : beneath;
    for (bool firstTry = true;; firstTry = false) {
        QString error;
        bool busy = false;
        bool damaged = false;
        {
            DbConnection db(connection, opened, DbConnection::CreateIfMissing, lcHistory,
                            DbConnection::CallerReportsFailures);
            if (db.isOpen() && db.transaction([&] { return body(db); })) {
                noteWrite(file, path, std::nullopt);
                return WriteOutcome::Written;
            }
            error = db.lastError();
            busy = db.metBusyFile();
            damaged = db.metDamagedFile();
        }
        if (failure)
            *failure = error;
        if (busy)
            return WriteOutcome::Busy;
        if (!damaged || !firstTry) {
            noteWrite(file, path, diagnoseWriteFailure(path, error), error);
            return WriteOutcome::Failed;
        }
        // Closed first: the connection must not write into the file it has moved.
        const QString copy = setAsideDamagedFile(path);
        if (copy.isEmpty()) {
            noteWrite(file, path, FileFailure{FileFailure::Write, path, FileFault::NotDatabase, QString(), error}, error);
            return WriteOutcome::Failed;
        }
        qCWarning(lcHistory).noquote() << path << "is damaged (" + error + "): it is kept as" << copy
                                       << "and a new file takes the history";
        postHistoryNotice(kHistoryFileSetAsideCode, path, copy);
    }
}

WriteOutcome writeHistoryRow(const QString &connection, HistoryFile file, DeviceFamily family, const QString &path,
                             const QDateTime &saveTime, const std::function<QVariantList()> &makeRow,
                             const QString &replaceKey)
{
    const std::optional<HistorySaveSlot> slot = historySaveSlot(file, saveTime);
    bool saved = false;
    const WriteOutcome outcome = writeHistoryFile(connection, file, path, [&](DbConnection &db) {
        saved = false;
        if (!db.createTableIfMissing(historyTableName(file), historyCreateSql(file, family)))
            return false;
        if (slot) {
            const bool ran = db.forEachRow(slot->selectSql, {slot->from, slot->to}, [&saved](const QSqlQuery &) {
                saved = true;
                return false;
            });
            if (!ran)
                return false;
            if (saved)
                return true;
        }
        if (!replaceKey.isNull() && !db.exec(historyDeleteSql(file), {replaceKey}))
            return false;
        return db.exec(historyInsertSql(file, family), makeRow());
    });
    return outcome == WriteOutcome::Written && saved ? WriteOutcome::AlreadySaved : outcome;
}

FirstRow readFirstTotal(const QDate &day)
{
    FirstRow result;
    const HistoryFile file = HistoryFile::TotalGenByDay;
    const QString path = historyFilePath(file, DeviceFamily::Inverter, day);
    if (historyFileRefusal(path, FileFailure::Read))
        return result;
    DbConnection db(QStringLiteral("selectpretotalgen"), path, DbConnection::ReadExisting, lcHistory,
                    DbConnection::CallerReportsBusy);
    if (!db.isOpen())
        return result;
    // A file left empty (created by an open and never written) has no table: no failed
    // statement every second for it.
    if (!db.hasTable(historyTableName(file))) {
        result.state = db.metBusyFile() ? FirstRow::Busy : FirstRow::NoTable;
        return result;
    }
    result.state = FirstRow::NoRow;
    // The start value is the row inserted first, whatever order SQLite would give, of
    // those with a counter in them.
    const bool ran = db.forEachRow(QStringLiteral("select * from totalgenbyday where trim(ifnull(totalgen, '')) <> '' "
                                                  "order by rowid limit 1"),
                                   {},
                                   [&result](const QSqlQuery &row) {
                                       result.state = FirstRow::Found;
                                       result.text = row.value(1).toString();
                                       return false;
                                   });
    if (!ran)
        result.state = db.metBusyFile() ? FirstRow::Busy : FirstRow::NoTable;
    return result;
}

FirstRow FirstTotalReader::read(const QDate &day)
{
    const QString path = historyFilePath(HistoryFile::TotalGenByDay, DeviceFamily::Inverter, day);
    const QFileInfo file(path);
    if (!file.isFile()) {
        m_path.clear();
        return FirstRow();
    }
    const qint64 size = file.size();
    const QDateTime modified = file.lastModified();
    if (path != m_path || size != m_size || modified != m_modified) {
        m_row = readFirstTotal(day);
        // A file held locked is read again next time.
        if (m_row.state == FirstRow::Busy) {
            m_path.clear();
            return m_row;
        }
        m_path = path;
        m_size = size;
        m_modified = modified;
    }
    return m_row;
}

QString readLatestDayEnergy(const QDate &day, bool *busy)
{
    const HistoryFile file = HistoryFile::DayEnergy;
    const QString path = historyFilePath(file, DeviceFamily::Inverter, day);
    if (busy)
        *busy = false;
    if (historyFileRefusal(path, FileFailure::Read))
        return QString();
    DbConnection db(QStringLiteral("selectdaygen"), path, DbConnection::ReadExisting, lcHistory,
                    DbConnection::CallerReportsBusy);
    if (!db.isOpen())
        return QString();
    if (!db.hasTable(historyTableName(file))) {
        if (busy)
            *busy = db.metBusyFile();
        return QString();
    }
    QString latest;
    // The times have a fixed width, so text order is time order; of two saves in one
    // minute the later insert wins.
    db.forEachRow(QStringLiteral("select * from daygen order by Date desc, rowid desc limit 1"), {},
                  [&latest](const QSqlQuery &row) {
                      latest = row.value(1).toString();
                      return false;
                  });
    if (busy)
        *busy = db.metBusyFile();
    return latest;
}

GenSum sumGenColumn(HistoryFile file, DeviceFamily family, const QString &period)
{
    GenSum result;
    if (!isPeriodText(historyPeriod(file), period))
        return result;
    const QString table = historyTableName(file);
    const QString path = historyFilePath(file, family, period);
    if (historyFileRefusal(path, FileFailure::Read))
        return result;
    DbConnection db(table, path, DbConnection::ReadExisting, lcHistory, DbConnection::CallerReportsBusy);
    if (!db.isOpen())
        return result;
    result.state = GenSum::NoTable;
    if (!db.hasTable(table)) {
        if (db.metBusyFile())
            result.state = GenSum::Busy;
        return result;
    }
    double sum = 0;
    const bool ran = db.forEachRow(QStringLiteral("select Gen from ") + table, {}, [&sum](const QSqlQuery &row) {
        sum += numberOrZero<double>(row.value(0).toString());
        return true;
    });
    if (ran) {
        result.state = GenSum::Summed;
        result.sum = sum;
    } else if (db.metBusyFile()) {
        result.state = GenSum::Busy;
    }
    return result;
}
