#pragma once
// The one way the program talks to SQLite: a connection that lives for one call,
// statements with bound values, a row-by-row reader, and an all-or-nothing transaction.
//
// A DbConnection belongs to the thread that made it and is used there alone (a Qt SQL
// rule). Its registered name is the given prefix made unique per thread and instance, so
// two users of one prefix (two threads, or a reader opened inside a writer's call) never
// replace each other's connection. Any thread may make its own connections at any time.
#include "core/base/logging.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>

struct sqlite3_stmt;

// One row of forEachRawRow: the columns as SQLite's own UTF-8 texts, valid during the visit.
class RawRow
{
public:
    explicit RawRow(sqlite3_stmt *statement);
    int columnCount() const { return m_columns; }
    // The column's text (empty for NULL or a column past the row), not terminated.
    QByteArrayView text(int column) const;
    // The column as a whole number, without a text conversion (0 for NULL or past the row).
    qint64 integer(int column) const;

private:
    sqlite3_stmt *m_statement;
    int m_columns;
};

// How long a statement waits for a file that another connection (another thread or
// another program) holds locked, before it fails: long enough for the other side's
// statement to end, short enough that a one-second history tick is not badly late.
inline constexpr int kDefaultBusyWaitMs = 3000;
// Given as a connection's busy wait, it takes the process-wide one (busyWaitMs()).
inline constexpr int kProcessBusyWait = -1;

// The path through which a DbConnection opens the file name beneath the folder that the
// descriptor folder holds (core/files/datafolder): resolved by the kernel through the descriptor,
// never by a name another user could change meanwhile, the journals beside it too. Empty
// where the system shows no descriptors under /proc; the caller then opens by name. Valid
// while folder stays open.
QString pathBeneath(int folder, const QString &name);

// The busy wait of every connection made without one of its own: kDefaultBusyWaitMs in the
// program. A test that must see a wait run out sets a short one instead of sitting out
// seconds; ms <= 0 restores the default. Any thread may read or set it.
int busyWaitMs();
void setBusyWaitMs(int ms);

// While one lives, the busy waits of the connections of its thread end as soon as `abandon`
// is set (from any thread), so a thread asked to stop does not sit out a lock another
// program holds. Scopes nest; the innermost counts.
class BusyWaitAbandon
{
public:
    explicit BusyWaitAbandon(const std::atomic<bool> &abandon);
    ~BusyWaitAbandon();
    BusyWaitAbandon(const BusyWaitAbandon &) = delete;
    BusyWaitAbandon &operator=(const BusyWaitAbandon &) = delete;

private:
    const std::atomic<bool> *m_previous;
};

// A table of ours as its file holds it: its name and its columns, each of text, in order.
struct TableShape
{
    QString table;
    QStringList columns;
    // "create table t(a varchar,b varchar)", "insert into t values(?,?)".
    QString createSql() const;
    QString insertSql() const;
};

class DbConnection
{
public:
    enum Mode {
        // Opens only a file that exists, read-only; never creates a file or a folder.
        ReadExisting,
        // Opens for writing; a missing file is created (its folder must exist), its owner's
        // alone (0600), as are the journals SQLite makes beside it.
        CreateIfMissing,
        // A database of the connection's own in memory (path unused): no file is opened or made.
        InMemory,
        // Opens a file that exists for writing; never creates one (a file removed meanwhile
        // fails the open).
        WriteExisting
    };

    enum FailureTrace {
        TraceFailures,
        // The caller reports lastError() itself (at debug level here): a writer retried
        // every second logs a lasting failure once (RetriedProblem), not at every attempt.
        CallerReportsFailures,
        // Failures are traced, but a file held locked by another connection is the caller's
        // to report (it tells the user the file is busy, or tries again later).
        CallerReportsBusy
    };

    // A failed open or statement is traced in the caller's category `log`. A statement that
    // meets a file held locked waits up to busyWaitMs for it (kProcessBusyWait: busyWaitMs()).
    DbConnection(const QString &namePrefix, const QString &path, Mode mode,
                 QMessageLogger::CategoryFunction log = lcCore, FailureTrace trace = TraceFailures,
                 int busyWaitMs = kProcessBusyWait);
    ~DbConnection(); // closes and removes the connection
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    bool isOpen() const { return m_open; }
    // The latest failure (the open, a statement, a transaction) with SQLite's reason; empty
    // when nothing failed, also when a ReadExisting file does not exist.
    const QString &lastError() const { return m_lastError; }
    // True once a statement has failed because another connection held the file locked
    // (its wait ran out, or was abandoned): the file is busy, not broken.
    bool metBusyFile() const { return m_busy; }
    // True once a statement has failed because the file is no database, or one damaged
    // inside: no wait or retry can make it readable.
    bool metDamagedFile() const { return m_damaged; }
    QSqlDatabase database() const;
    // The registered name: the prefix, "#", then what makes it unique.
    const QString &name() const { return m_name; }

    // Runs one statement with its bound values; a failure is traced and gives false.
    bool exec(const QString &sql, const QVariantList &values = {});
    // Runs a query and returns every row as texts, columns by position. ok (when given)
    // says whether the query ran. For small results; page through large ones with forEachRow.
    QList<QStringList> selectRows(const QString &sql, const QVariantList &values = {}, bool *ok = nullptr);
    // Steps through the result one row at a time, forward only, holding one row in memory;
    // visit returns false to stop early. False when the query failed (before or while stepping).
    bool forEachRow(const QString &sql, const QVariantList &values,
                    const std::function<bool(const QSqlQuery &row)> &visit);
    // The same through SQLite's own row access, without a QVariant per value: for readers
    // that stream a whole table (the CSV export). False when the query failed.
    bool forEachRawRow(const QString &sql, const std::function<bool(const RawRow &row)> &visit);
    // True when the file holds a table of that name. ok (when given) says whether the file
    // could be asked at all.
    bool hasTable(const QString &table, bool *ok = nullptr);
    // Runs createSql only when the table is missing, so a writer that sends its create text
    // before every insert leaves no failed statement in the trace. False when it is still
    // missing, or the file could not be asked (it is not tried twice: a file held locked
    // costs one wait, not two).
    bool createTableIfMissing(const QString &table, const QString &createSql);
    // Runs body inside one transaction: committed when body returns true, else rolled back,
    // so a crash or power cut leaves the old content or the new.
    bool transaction(const std::function<bool()> &body);
    // Reads the table of shape (its columns by name, in order) when it is a plain table of
    // ours: a table (no view, no virtual table) with exactly the shape's columns (none
    // computed) and no trigger on it, of at most maxRows rows. Nothing else of the file is
    // run: a view or trigger of the file (which may recurse without end) is never stepped.
    // False when it is not, with the English words why in notOurs; false with notOurs
    // empty when a statement failed (lastError, metBusyFile, metDamagedFile).
    bool readOwnTable(const TableShape &shape, int maxRows, QList<QStringList> *rows, QString *notOurs);
    // Replaces a whole table in one transaction: drop (absent on a first save), create,
    // then one insert per row with its values bound. False, with the old content kept,
    // when any step fails.
    bool rewriteTable(const QString &table, const QString &createSql, const QString &insertSql,
                      const QList<QVariantList> &rows);
    // An InMemory database takes the bytes of a database file, or gives its own as a file
    // would hold them. False when SQLite refused.
    bool loadDatabase(const QByteArray &bytes);
    bool saveDatabase(QByteArray *bytes);

private:
    // The one path of every statement: prepare, bind, execute, trace a failure.
    bool run(QSqlQuery &query, const QString &sql, const QVariantList &values);
    // Keeps the failure as lastError() and traces it as the connection was told; `code` is
    // SQLite's result code of the failure, 0 when there is none.
    void failed(const QString &text, int code = 0);
    // SQLite's busy handler: waits in short steps until the wait runs out or is abandoned.
    static int onBusy(void *self, int count);

    QString m_name;
    QMessageLogger::CategoryFunction m_log;
    bool m_added = false;
    bool m_open = false;
    FailureTrace m_trace;
    QString m_lastError;
    // The busy wait, used by onBusy in the connection's own thread.
    int m_busyWaitMs;
    QElapsedTimer m_busySince;
    bool m_gaveUp = false;    // the latest wait ran out or was abandoned
    bool m_busy = false;      // metBusyFile()
    bool m_damaged = false;   // metDamagedFile()
    bool m_abandoned = false; // a wait was abandoned
};

// One table's whole new content: its create and insert statements and the rows, whose
// values are bound.
struct TableRewrite
{
    QString table;
    QString createSql;
    QString insertSql;
    QList<QVariantList> rows;
};

// The bytes of a database file (current; empty for a file that is not there yet) with one
// table rewritten (rewriteTable), the file's other tables kept. Built in memory: SQLite
// opens no file for it, so whoever writes the bytes chooses the file and how it is opened.
// False, with SQLite's words in detail, when current is no database or a statement failed.
bool rewrittenDatabase(const QString &namePrefix, const QByteArray &current, const TableRewrite &rewrite,
                       QByteArray *database, QString *detail = nullptr);

// Takes on the database file open at fd the lock SQLite's own reader holds while it reads (the
// shared lock of a rollback-journal database), waiting up to busyWaitMs() while another
// program writes it; the lock ends when fd is closed. For a reader of a database's bytes
// (a loader that judged the descriptor it reads). False when the writer held on longer.
bool takeDatabaseReadLock(int fd);

// Whether a connection of another program holds the database file open at fd (any mode:
// read, write, or open at all in write-ahead-log mode, whose connections hold SQLite's shared
// lock while they live). Asked of SQLite's own locks, taking none.
bool databaseHeldElsewhere(int fd);

// SQLite's reader's lock on a database file, kept until the hold ends: while it lasts no
// other connection can commit to the file, nor put it in write-ahead-log mode. A writer of
// ours holds one from its read of a file to the rename that replaces it. Only a file no
// other connection holds is taken (databaseHeldElsewhere), waiting up to busyWaitMs() for
// one that reads or writes it to let go. The lock belongs to the hold's own descriptor:
// closing another descriptor of the file does not end it.
class DatabaseFileHold
{
public:
    DatabaseFileHold() = default;
    ~DatabaseFileHold();
    DatabaseFileHold(const DatabaseFileHold &) = delete;
    DatabaseFileHold &operator=(const DatabaseFileHold &) = delete;
    // Takes the file open at fd (kept through a descriptor of its own). False when another
    // connection held it for longer than the wait.
    bool take(int fd);
    void release();

private:
    int m_fd = -1;
};

// What a write-ahead log left beside a database file by a program that no longer holds it
// becomes: SQLite lays it into the file and takes the file out of that mode (a rollback
// journal, as every file of ours), for the file at path, which must exist. Busy when
// another connection holds the file meanwhile; Failed with SQLite's words in detail else.
enum class LogRecovery { Recovered, Busy, Failed };
LogRecovery recoverLeftLog(const QString &path, QString *detail);
// Whether the bytes of a database file (its header) say it keeps a write-ahead log.
bool keepsWriteAheadLog(const QByteArray &database);

// The name a table file's replacement is written under beside it until it is complete.
QString replacementPath(const QString &path);
