#include "core/sqlutil.h"

#include "core/pathtrust.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A busy wait looks at its end and at an abandon request this often: a stop is seen
// within it, and the waiting thread takes no noticeable processor time.
constexpr int kBusyPollMs = 10;

// busyWaitMs(): read by every thread that opens a connection.
std::atomic<int> g_busyWaitMs{kDefaultBusyWaitMs};

// The abandon flag of the innermost BusyWaitAbandon of this thread.
thread_local const std::atomic<bool> *t_abandon = nullptr;

QString uniqueName(const QString &prefix)
{
    static std::atomic<quint64> serial{0};
    return QStringLiteral("%1#%2#%3")
        .arg(prefix)
        .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()), 0, 16)
        .arg(serial.fetch_add(1, std::memory_order_relaxed) + 1);
}

sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    return handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
               ? *static_cast<sqlite3 *const *>(handle.data())
               : nullptr;
}

// SQLite's code for a file another connection holds locked, extended codes included.
bool isBusyCode(int code)
{
    return (code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED;
}

// SQLite's code for a file that is no database, or whose pages do not hold together.
bool isDamagedCode(int code)
{
    return (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
}

int codeOf(const QSqlError &error)
{
    return error.nativeErrorCode().toInt();
}

// Whether path leads to a regular file; errno set when not (EINVAL for anything else).
bool isRegularFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat entry {};
    const bool regular = ::fstat(fd, &entry) == 0 && S_ISREG(entry.st_mode);
    ::close(fd);
    if (!regular)
        errno = S_ISDIR(entry.st_mode) ? EISDIR : EINVAL;
    return regular;
}

// Every database of the program is its owner's alone, and SQLite gives the journal and
// write-ahead files beside it the mode of the database: so a missing file is made here,
// owner-only by its own mode, before SQLite opens it, rather than by SQLite under the
// process's umask. A link or anything else in its place is left for the open to meet.

void makeDatabaseFile(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kOwnerOnlyFileMode);
    if (fd < 0)
        return;
    // The umask may have taken bits of the owner's own.
    ::fchmod(fd, kOwnerOnlyFileMode);
    ::close(fd);
}
}

int busyWaitMs()
{
    return g_busyWaitMs.load();
}

void setBusyWaitMs(int ms)
{
    g_busyWaitMs.store(ms > 0 ? ms : kDefaultBusyWaitMs);
}

BusyWaitAbandon::BusyWaitAbandon(const std::atomic<bool> &abandon) : m_previous(t_abandon)
{
    t_abandon = &abandon;
}

BusyWaitAbandon::~BusyWaitAbandon()
{
    t_abandon = m_previous;
}

DbConnection::DbConnection(const QString &namePrefix, const QString &path, Mode mode,
                           QMessageLogger::CategoryFunction log, FailureTrace trace, int busyWaitMs)
    : m_name(uniqueName(namePrefix)), m_log(log), m_trace(trace),
      m_busyWaitMs(busyWaitMs == kProcessBusyWait ? ::busyWaitMs() : busyWaitMs)
{
    if (mode == ReadExisting && !QFileInfo(path).isFile())
        return;
    if (mode == CreateIfMissing)
        makeDatabaseFile(path);
    // SQLite opens the file by its name, and would write into a device or wait on a pipe put
    // there (and leave its journal beside it): it is handed only a regular file, judged on a
    // descriptor that opens nothing.
    if (mode != InMemory && !isRegularFile(path)) {
        failed(QStringLiteral("cannot open database %1: %2").arg(path, qt_error_string(errno)), 0);
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_added = true;
        db.setDatabaseName(mode == InMemory ? QStringLiteral(":memory:") : path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyWaitMs);
        // Read-only at the SQLite level too, so even a file deleted between the check and
        // the open is not created again.
        if (mode == ReadExisting)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setConnectOptions(options);
        m_open = db.open();
        if (!m_open) {
            failed(QStringLiteral("cannot open database %1: %2").arg(path, db.lastError().text()),
                   codeOf(db.lastError()));
        } else if (sqlite3 *handle = sqliteHandle(db)) {
            // In place of the driver's plain time-out, which no stop request can end.
            sqlite3_busy_handler(handle, &DbConnection::onBusy, this);
        }
    }
}

int DbConnection::onBusy(void *self, int count)
{
    auto *c = static_cast<DbConnection *>(self);
    if (count == 0)
        c->m_busySince.start();
    const qint64 left = c->m_busyWaitMs - c->m_busySince.elapsed();
    const bool abandoned = t_abandon && t_abandon->load();
    if (left <= 0 || abandoned) {
        c->m_abandoned = c->m_abandoned || abandoned;
        c->m_gaveUp = true;
        return 0;
    }
    QThread::msleep(std::min<qint64>(kBusyPollMs, left));
    return 1;
}

DbConnection::~DbConnection()
{
    if (!m_added)
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void DbConnection::failed(const QString &text, int code)
{
    // The driver keeps no code for a failed begin or commit; a wait that ran out tells.
    const bool busy = isBusyCode(code) || m_gaveUp;
    m_gaveUp = false;
    m_busy = m_busy || busy;
    m_damaged = m_damaged || isDamagedCode(code);
    m_lastError = text;
    // A wait abandoned for a stop is the stopping side's to report.
    const bool callerReports = m_abandoned || m_trace == CallerReportsFailures
        || (m_trace == CallerReportsBusy && busy);
    if (callerReports)
        qCDebug(m_log).noquote() << text;
    else
        qCWarning(m_log).noquote() << text;
}

namespace {
// Our tables hold every value as text, empty when unknown, and Qt's driver binds a null
// QString (a device value not read yet, a field never set) as SQL NULL: it goes as empty
// text. NULL is bound only from a QVariant that holds nothing.
QVariant storedValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QString && value.toString().isNull() ? QVariant(QStringLiteral("")) : value;
}
} // namespace

QSqlDatabase DbConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool DbConnection::run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!m_open)
        return false;
    if (!query.prepare(sql)) {
        failed(QStringLiteral("statement failed: %1: %2").arg(sql, query.lastError().text()), codeOf(query.lastError()));
        return false;
    }
    for (const QVariant &v : values)
        query.addBindValue(storedValue(v));
    if (!query.exec()) {
        failed(QStringLiteral("statement failed: %1: %2").arg(sql, query.lastError().text()), codeOf(query.lastError()));
        return false;
    }
    return true;
}

bool DbConnection::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(database());
    return run(query, sql, values);
}

bool DbConnection::forEachRow(const QString &sql, const QVariantList &values,
                              const std::function<bool(const QSqlQuery &row)> &visit)
{
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!run(query, sql, values))
        return false;
    while (query.next()) {
        if (!visit(query))
            return true;
    }
    if (query.lastError().isValid()) {
        failed(QStringLiteral("statement failed: %1: %2").arg(sql, query.lastError().text()), codeOf(query.lastError()));
        return false;
    }
    return true;
}

RawRow::RawRow(sqlite3_stmt *statement) : m_statement(statement), m_columns(sqlite3_column_count(statement)) {}

QByteArrayView RawRow::text(int column) const
{
    if (column < 0 || column >= m_columns)
        return {};
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    return bytes ? QByteArrayView(bytes, sqlite3_column_bytes(m_statement, column)) : QByteArrayView();
}

qint64 RawRow::integer(int column) const
{
    return column >= 0 && column < m_columns ? sqlite3_column_int64(m_statement, column) : 0;
}

bool DbConnection::forEachRawRow(const QString &sql, const std::function<bool(const RawRow &row)> &visit)
{
    if (!m_open)
        return false;
    sqlite3 *db = sqliteHandle(database());
    if (!db)
        return false;
    sqlite3_stmt *statement = nullptr;
    const QByteArray text = sql.toUtf8();
    const int prepared = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &statement, nullptr);
    if (prepared != SQLITE_OK) {
        failed(QStringLiteral("statement failed: %1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(db))), prepared);
        sqlite3_finalize(statement);
        return false;
    }
    const RawRow row(statement);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (!visit(row)) {
            rc = SQLITE_DONE;
            break;
        }
    }
    if (rc != SQLITE_DONE)
        failed(QStringLiteral("statement failed: %1: %2").arg(sql, QString::fromUtf8(sqlite3_errmsg(db))), rc);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

QList<QStringList> DbConnection::selectRows(const QString &sql, const QVariantList &values, bool *ok)
{
    QList<QStringList> rows;
    const bool ran = forEachRow(sql, values, [&rows](const QSqlQuery &query) {
        const int columns = query.record().count();
        QStringList row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row << query.value(c).toString();
        rows << row;
        return true;
    });
    if (ok)
        *ok = ran;
    return rows;
}

bool DbConnection::hasTable(const QString &table, bool *ok)
{
    bool found = false;
    const bool ran = forEachRow(QStringLiteral("select 1 from sqlite_master where type='table' and name=?"), {table},
                                [&found](const QSqlQuery &) {
                                    found = true;
                                    return false;
                                });
    if (ok)
        *ok = ran;
    return found;
}

bool DbConnection::createTableIfMissing(const QString &table, const QString &createSql)
{
    bool asked = false;
    if (hasTable(table, &asked))
        return true;
    return asked && exec(createSql);
}

bool DbConnection::transaction(const std::function<bool()> &body)
{
    if (!m_open)
        return false;
    QSqlDatabase db = database();
    if (!db.transaction()) {
        failed(QStringLiteral("cannot begin transaction: %1").arg(db.lastError().text()), codeOf(db.lastError()));
        return false;
    }
    if (!body()) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        failed(QStringLiteral("commit failed: %1").arg(db.lastError().text()), codeOf(db.lastError()));
        db.rollback();
        return false;
    }
    return true;
}

bool DbConnection::rewriteTable(const QString &table, const QString &createSql, const QString &insertSql,
                                const QList<QVariantList> &rows)
{
    return transaction([&] {
        if (hasTable(table) && !exec(QStringLiteral("drop table ") + table))
            return false;
        if (!exec(createSql))
            return false;
        for (const QVariantList &row : rows) {
            if (!exec(insertSql, row))
                return false;
        }
        return true;
    });
}

namespace {
// The first bytes of every database file, its terminating NUL included.
constexpr char kDatabaseHeader[] = "SQLite format 3";
// The header's file format write and read versions: 1 with a rollback journal, 2 in
// write-ahead-log mode.
constexpr qsizetype kJournalModeWriteByte = 18;
constexpr qsizetype kJournalModeReadByte = 19;
constexpr unsigned char kLegacyJournalMode = 1;
constexpr unsigned char kWalJournalMode = 2;
} // namespace

bool DbConnection::loadDatabase(const QByteArray &bytes)
{
    sqlite3 *db = m_open ? sqliteHandle(database()) : nullptr;
    if (!db)
        return false;
    if (bytes.isEmpty())
        return true;
    // SQLite owns the copy from here and frees it with the connection, even when it refuses it.
    auto *copy = static_cast<unsigned char *>(sqlite3_malloc64(sqlite3_uint64(bytes.size())));
    if (!copy)
        return false;
    std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
    // A file in write-ahead-log mode says so in two bytes of its header, and a database in
    // memory cannot keep such a log: it takes the image in the default journal mode, which
    // is what a file it gives back is then in. Its content is the same.
    if (bytes.size() > kJournalModeReadByte && bytes.startsWith(QByteArrayView(kDatabaseHeader, sizeof kDatabaseHeader))
        && copy[kJournalModeWriteByte] == kWalJournalMode && copy[kJournalModeReadByte] == kWalJournalMode) {
        copy[kJournalModeWriteByte] = kLegacyJournalMode;
        copy[kJournalModeReadByte] = kLegacyJournalMode;
    }
    const int loaded = sqlite3_deserialize(db, "main", copy, bytes.size(), bytes.size(),
                                           SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE);
    if (loaded != SQLITE_OK)
        failed(QStringLiteral("cannot load a database: %1").arg(QString::fromUtf8(sqlite3_errmsg(db))), loaded);
    return loaded == SQLITE_OK;
}

bool DbConnection::saveDatabase(QByteArray *bytes)
{
    sqlite3 *db = m_open ? sqliteHandle(database()) : nullptr;
    if (!db)
        return false;
    sqlite3_int64 size = 0;
    unsigned char *data = sqlite3_serialize(db, "main", &size, 0);
    if (!data && size > 0)
        return false;
    *bytes = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    sqlite3_free(data);
    return true;
}

QString replacementPath(const QString &path)
{
    return path + QStringLiteral(".new");
}

bool rewrittenDatabase(const QString &namePrefix, const QByteArray &current, const TableRewrite &rewrite,
                       QByteArray *database, QString *detail)
{
    DbConnection db(namePrefix, QString(), DbConnection::InMemory, lcCore, DbConnection::CallerReportsFailures);
    const bool rewritten = db.loadDatabase(current)
        && db.rewriteTable(rewrite.table, rewrite.createSql, rewrite.insertSql, rewrite.rows)
        && db.saveDatabase(database);
    if (!rewritten && detail)
        *detail = db.lastError();
    return rewritten;
}

namespace {
// SQLite's locks on a database file in rollback-journal mode, as byte ranges far past any
// real page: a writer about to commit holds the pending byte, a committing one the shared
// range as well, each for writing; a reader holds the shared range for reading.
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kSharedFirst = kPendingByte + 2;
constexpr off_t kSharedSize = 510;

bool lockRange(int fd, short type, off_t start, off_t length)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, F_SETLK, &range) == 0;
}
} // namespace

bool takeDatabaseReadLock(int fd)
{
    QElapsedTimer waited;
    waited.start();
    const int waitMs = busyWaitMs();
    for (;;) {
        // As SQLite's own reader: the pending byte first, so that a writer waiting to commit
        // is not kept waiting by readers that keep coming.
        if (lockRange(fd, F_RDLCK, kPendingByte, 1)) {
            const bool shared = lockRange(fd, F_RDLCK, kSharedFirst, kSharedSize);
            const int error = errno;
            lockRange(fd, F_UNLCK, kPendingByte, 1);
            errno = error;
            if (shared)
                return true;
        }
        // A file system without these locks has no other program's writer to wait for.
        if (errno != EAGAIN && errno != EACCES)
            return errno == ENOLCK || errno == EINVAL;
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0)
            return false;
        QThread::msleep(std::min<qint64>(kBusyPollMs, left));
    }
}
