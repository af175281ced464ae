#include "core/files/sqlutil.h"

#include "core/files/pathtrust.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QUrl>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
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

// Where the kernel shows the descriptors of this process: a path beneath one of them is
// resolved through the descriptor.
constexpr char kHeldFolders[] = "/proc/self/fd/";

// SQLite resolves each link of a path to the name it leads to before it opens the file,
// which would turn a held folder back into a name: this file system keeps a path beneath a
// held descriptor as it is, for the kernel to resolve, and is SQLite's own in all else.
sqlite3_vfs *systemVfs = nullptr;
sqlite3_vfs beneathVfs;

int fullPathBeneath(sqlite3_vfs *, const char *path, int size, char *out)
{
    const size_t length = std::strlen(path);
    if (std::strncmp(path, kHeldFolders, sizeof kHeldFolders - 1) != 0)
        return systemVfs->xFullPathname(systemVfs, path, size, out);
    if (size <= 0 || length >= size_t(size))
        return SQLITE_CANTOPEN;
    std::memcpy(out, path, length + 1);
    return SQLITE_OK;
}

void useVfsBeneath()
{
    static std::once_flag once;
    std::call_once(once, [] {
        systemVfs = sqlite3_vfs_find(nullptr);
        if (!systemVfs)
            return;
        beneathVfs = *systemVfs;
        beneathVfs.zName = "kestrava-beneath";
        beneathVfs.xFullPathname = &fullPathBeneath;
        sqlite3_vfs_register(&beneathVfs, 1);
    });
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

QString pathBeneath(int folder, const QString &name)
{
    const QByteArray shown = kHeldFolders + QByteArray::number(folder);
    if (folder < 0 || ::access(shown.constData(), X_OK) != 0)
        return QString();
    useVfsBeneath();
    return QFile::decodeName(shown) + QLatin1Char('/') + name;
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
    if ((mode == ReadExisting || mode == WriteExisting) && !QFileInfo(path).isFile())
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
        // SQLite creates a missing file unless a name in its URI form says it may not.
        db.setDatabaseName(mode == InMemory        ? QStringLiteral(":memory:")
                               : mode == WriteExisting ? QStringLiteral("file:%1?mode=rw")
                                                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")))
                                                       : path);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyWaitMs);
        if (mode == WriteExisting)
            options += QStringLiteral(";QSQLITE_OPEN_URI");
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

QString TableShape::createSql() const
{
    QStringList typed;
    for (const QString &column : columns)
        typed << column + QLatin1String(" varchar");
    return QStringLiteral("create table %1(%2)").arg(table, typed.join(QLatin1Char(',')));
}

QString TableShape::insertSql() const
{
    QStringList marks;
    marks.fill(QStringLiteral("?"), columns.size());
    return QStringLiteral("insert into %1 values(%2)").arg(table, marks.join(QLatin1Char(',')));
}

bool DbConnection::readOwnTable(const TableShape &shape, int maxRows, QList<QStringList> *rows, QString *notOurs)
{
    rows->clear();
    notOurs->clear();
    // The schema alone is asked first: reading it runs nothing the file defines. SQLite takes
    // names without regard to ASCII case, and so is the table looked for.
    bool plain = false;
    const bool asked = forEachRow(
        QStringLiteral("select type, name, rootpage from sqlite_master where name = ? collate nocase "
                       "or tbl_name = ? collate nocase"),
        {shape.table, shape.table}, [&](const QSqlQuery &row) {
            const QString type = row.value(0).toString();
            if (type == QLatin1String("table") && row.value(2).toLongLong() > 0)
                plain = true;
            else if (type == QLatin1String("table"))
                *notOurs = QStringLiteral("%1 is a virtual table").arg(shape.table);
            else if (type == QLatin1String("view"))
                *notOurs = QStringLiteral("%1 is a view").arg(shape.table);
            else if (type == QLatin1String("trigger"))
                *notOurs = QStringLiteral("a trigger (%1) acts on %2").arg(row.value(1).toString(), shape.table);
            // An index changes nothing a plain read gives.
            return notOurs->isEmpty();
        });
    if (!asked)
        return false;
    if (notOurs->isEmpty() && !plain)
        *notOurs = QStringLiteral("it holds no table %1").arg(shape.table);
    if (!notOurs->isEmpty())
        return false;
    // Computed columns show as hidden ones: only stored text is read.
    QStringList columns;
    bool computed = false;
    if (!forEachRow(QStringLiteral("select name, hidden from pragma_table_xinfo(?)"), {shape.table},
                    [&](const QSqlQuery &row) {
                        columns << row.value(0).toString().toLower();
                        computed = computed || row.value(1).toInt() != 0;
                        return true;
                    }))
        return false;
    if (computed || columns != shape.columns) {
        *notOurs = QStringLiteral("%1 has the columns (%2), not (%3)")
                       .arg(shape.table, columns.join(QLatin1Char(',')), shape.columns.join(QLatin1Char(',')));
        return false;
    }
    // One row past the bound tells a table over it without reading all of it.
    bool ok = false;
    *rows = selectRows(QStringLiteral("select %1 from %2 limit %3")
                           .arg(shape.columns.join(QLatin1Char(',')), shape.table)
                           .arg(qint64(maxRows) + 1),
                       {}, &ok);
    if (!ok) {
        rows->clear();
        return false;
    }
    if (rows->size() > maxRows) {
        rows->clear();
        *notOurs = QStringLiteral("%1 holds more than %2 rows").arg(shape.table).arg(maxRows);
        return false;
    }
    return true;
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
// The read version: 2 opens the file with its write-ahead log.
constexpr qsizetype kJournalModeReadByte = 19;
constexpr unsigned char kLegacyJournalMode = 1;
constexpr unsigned char kWalJournalMode = 2;
} // namespace

bool keepsWriteAheadLog(const QByteArray &database)
{
    return database.size() > kJournalModeReadByte
        && database.startsWith(QByteArrayView(kDatabaseHeader, sizeof kDatabaseHeader))
        && quint8(database.at(kJournalModeReadByte)) == kWalJournalMode;
}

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

// F_SETLK: the lock belongs to the process; F_OFD_SETLK: to the descriptor's open file.
bool lockRange(int fd, short type, off_t start, off_t length, int command = F_SETLK)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return ::fcntl(fd, command, &range) == 0;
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

namespace {
// SQLite's locks all lie in this range: the pending byte, the reserved byte, the shared range.
constexpr off_t kLockRangeSize = kSharedFirst + kSharedSize - kPendingByte;

// As lockRange, but the lock belongs to the descriptor's open file (not to the process), so
// closing another descriptor of the file does not end it; it conflicts with SQLite's locks
// as another process's would.
bool lockOwnRange(int fd, short type, off_t start, off_t length)
{
    return lockRange(fd, type, start, length, F_OFD_SETLK);
}
} // namespace

bool databaseHeldElsewhere(int fd)
{
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = kPendingByte;
    range.l_len = kLockRangeSize;
    // A file system without these locks shows no other connection's.
    if (::fcntl(fd, F_OFD_GETLK, &range) != 0)
        return false;
    return range.l_type != F_UNLCK;
}

DatabaseFileHold::~DatabaseFileHold()
{
    release();
}

void DatabaseFileHold::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool DatabaseFileHold::take(int fd)
{
    release();
    m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    const int waitMs = busyWaitMs();
    for (;;) {
        // As SQLite's own reader takes its lock; then no other may hold any.
        bool shared = false;
        if (lockOwnRange(m_fd, F_RDLCK, kPendingByte, 1)) {
            shared = lockOwnRange(m_fd, F_RDLCK, kSharedFirst, kSharedSize);
            const int error = errno;
            lockOwnRange(m_fd, F_UNLCK, kPendingByte, 1);
            errno = error;
        }
        if (shared && !databaseHeldElsewhere(m_fd))
            return true;
        if (shared)
            lockOwnRange(m_fd, F_UNLCK, kSharedFirst, kSharedSize);
        else if (errno == ENOLCK || errno == EINVAL)
            return true; // a file system without these locks has no other connection's to wait for
        const qint64 left = waitMs - waited.elapsed();
        if (left <= 0) {
            release();
            return false;
        }
        QThread::msleep(std::min<qint64>(kBusyPollMs, left));
    }
}

LogRecovery recoverLeftLog(const QString &path, QString *detail)
{
    // No wait: whoever holds the file now is using it.
    DbConnection db(QStringLiteral("recoverlog"), path, DbConnection::WriteExisting, lcCore,
                    DbConnection::CallerReportsFailures, 0);
    bool ok = false;
    const QList<QStringList> mode =
        db.isOpen() ? db.selectRows(QStringLiteral("pragma journal_mode=delete"), {}, &ok) : QList<QStringList>();
    if (ok && mode == QList<QStringList>{{QStringLiteral("delete")}})
        return LogRecovery::Recovered;
    if (detail)
        *detail = ok ? QStringLiteral("its journal mode stayed %1").arg(mode.value(0).value(0)) : db.lastError();
    // SQLite keeps the mode, without an error, when another connection holds the file.
    return ok || db.metBusyFile() ? LogRecovery::Busy : LogRecovery::Failed;
}
