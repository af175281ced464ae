// The SQL helper against real SQLite files: connection names that never clash, the
// read-only mode, transactions, the row reader, a file another connection keeps busy.
#include "core/base/logging.h"
#include "core/files/sqlutil.h"
#include "dbfixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {
// Shared schema with two untyped text columns, used both by the tests' own connections and by the
// raw fixture helpers.
const QString kCreate = QStringLiteral("create table t(a varchar,b varchar)");

// Records the category of every message while it is installed.
QStringList g_categories;
// Must hold the handler returned by qInstallMessageHandler before recordCategory is installed,
// because recordCategory forwards every message to it.
QtMessageHandler g_previousHandler = nullptr;
void recordCategory(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_categories << QString::fromLatin1(context.category);
    // Forwarding keeps QtTest's own handler in the chain, which is what lets QTest::ignoreMessage
    // match the expected warning.
    g_previousHandler(type, context, message);
}
}

// Each test function, and each data row, runs in a fresh temporary folder, and cleanup checks that
// no connection registration outlives the test that made it.
class TestSqlUtil : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneNameInManyThreads();
    void sameNameInsideAnotherCall();
    void namesKeepTheirPrefix();
    void readOnlyNeverCreates_data();
    void readOnlyNeverCreates();
    void readOnlyLeavesAnExistingFileAlone();
    void transactionKeepsOldOrNew_data();
    void transactionKeepsOldOrNew();
    void rowReaderPagesAndStops();
    void rawRowsAsStored();
    void failureGoesToTheCallersCategory();
    void busyFileIsWaitedFor();
    void busyFileGivesUpAfterTheTimeout_data();
    void busyFileGivesUpAfterTheTimeout();

private:
    // Builds a path inside the current test's folder, so it is only meaningful between init and
    // cleanup.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSqlUtil::init()
{
    // A new folder per row lets rows reuse file names such as tx.db or busy.db without seeing each
    // other's data.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestSqlUtil::cleanup()
{
    // A DbConnection that stays registered after its object went out of scope makes every test
    // fail here, not just the one that leaked it.
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    m_dir.reset();
}

// Every thread opens, writes and closes under the same name, over and over. A second
// registration under a live name would make Qt drop the first, whose statements then fail.
void TestSqlUtil::oneNameInManyThreads()
{
    // Four threads of 150 rounds each, all using one base name at the same time.
    constexpr int kThreads = 4;
    constexpr int kRounds = 150;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes its own file, so the row count it checks depends only on its own
        // rounds.
        const QString file = path(QStringLiteral("thread%1.db").arg(t));
        threads.emplace_back([file, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                DbConnection db(QStringLiteral("clash"), file, DbConnection::CreateIfMissing);
                // After round i the file holds i+1 rows, for example "1" in round 0. A failed
                // select yields an empty list, whose value(0).value(0) is an empty string, so it
                // counts as a failure too.
                const bool ok = db.isOpen() && db.createTableIfMissing(QStringLiteral("t"), kCreate)
                                && db.exec(QStringLiteral("insert into t values(?,?)"), {i, file})
                                && db.selectRows(QStringLiteral("select count(*) from t")).value(0).value(0)
                                       == QString::number(i + 1);
                // Failures are tallied atomically instead of checked with QVERIFY, whose early
                // return would only leave the thread's lambda; they are checked once after every
                // thread is joined.
                if (!ok)
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
}

// A reader opened inside a writer's call under the writer's own name leaves the writer's
// connection working.
void TestSqlUtil::sameNameInsideAnotherCall()
{
    DbConnection outer(QStringLiteral("same"), path(QStringLiteral("a.db")), DbConnection::CreateIfMissing);
    QVERIFY(outer.exec(kCreate));
    {
        // Same base name as outer but a different file; inner is closed at the end of this block
        // while outer is still open.
        DbConnection inner(QStringLiteral("same"), path(QStringLiteral("b.db")), DbConnection::CreateIfMissing);
        QVERIFY(inner.exec(kCreate));
    }
    QVERIFY(outer.exec(QStringLiteral("insert into t values(?,?)"), {1, 2}));
    // Values bound as integers come back from selectRows as strings.
    QCOMPARE(outer.selectRows(QStringLiteral("select * from t")), (QList<QStringList>{{"1", "2"}}));
}

void TestSqlUtil::namesKeepTheirPrefix()
{
    DbConnection a(QStringLiteral("savemonthgen"), path(QStringLiteral("a.db")), DbConnection::CreateIfMissing);
    // Same base name and same file, both open at once, so their registered names must still
    // differ.
    DbConnection b(QStringLiteral("savemonthgen"), path(QStringLiteral("a.db")), DbConnection::CreateIfMissing);
    QVERIFY(a.name().startsWith(QStringLiteral("savemonthgen#")));
    QVERIFY(b.name().startsWith(QStringLiteral("savemonthgen#")));
    QVERIFY(a.name() != b.name());
    // The connection is registered with Qt under the suffixed name, not the base name.
    QVERIFY(QSqlDatabase::contains(a.name()));
}

void TestSqlUtil::readOnlyNeverCreates_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addRow("missing file") << "missing.db";
    // The second row also checks that missing parent folders are not created.
    QTest::addRow("missing folder") << "nofolder/deeper/missing.db";
}

void TestSqlUtil::readOnlyNeverCreates()
{
    QFETCH(QString, relative);
    const QString file = path(relative);
    {
        DbConnection db(QStringLiteral("reader"), file, DbConnection::ReadExisting);
        QVERIFY(!db.isOpen());
        bool ok = true;
        // The ok flag separates a failed query from one that simply returned no rows.
        QVERIFY(db.selectRows(QStringLiteral("select * from t"), {}, &ok).isEmpty());
        QVERIFY(!ok);
        QVERIFY(!db.exec(kCreate));
        QVERIFY(!db.hasTable(QStringLiteral("t")));
    }
    QVERIFY(!QFileInfo::exists(file));
    // Not even an empty folder may be left behind.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Nothing is written into a file opened to read, not even a journal beside it.
void TestSqlUtil::readOnlyLeavesAnExistingFileAlone()
{
    const QString file = path(QStringLiteral("kept.db"));
    // The file is built through the fixture, not through DbConnection, so the reader below is the
    // only DbConnection that touches it.
    QVERIFY(runRawStatements(file, {kCreate, QStringLiteral("insert into t values('x','y')")}));
    const QStringList before = folderSnapshot(m_dir->path());
    {
        DbConnection db(QStringLiteral("reader"), file, DbConnection::ReadExisting);
        QVERIFY(db.isOpen());
        QCOMPARE(db.selectRows(QStringLiteral("select * from t")), (QList<QStringList>{{"x", "y"}}));
        QVERIFY(!db.exec(QStringLiteral("insert into t values('z','z')")));
        // The transaction fails because the delete inside its body fails on a read-only
        // connection.
        QVERIFY(!db.transaction([&] { return db.exec(QStringLiteral("delete from t")); }));
    }
    QCOMPARE(folderSnapshot(m_dir->path()), before);
}

void TestSqlUtil::transactionKeepsOldOrNew_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("bodyResult");
    QTest::addColumn<bool>("committed");
    // A successful commit must leave only the new row.
    QTest::addRow("commit") << QStringList{"delete from t", "insert into t values('new','1')"} << true << true;
    // The delete succeeds, yet returning false from the body must roll it back.
    QTest::addRow("body gives up after the delete") << QStringList{"delete from t"} << false << false;
    // The loop returns false at the failing insert, so bodyResult is never reached, and the delete
    // must again be undone.
    QTest::addRow("statement fails after the delete")
        << QStringList{"delete from t", "insert into nosuchtable values(1)"} << true << false;
}

void TestSqlUtil::transactionKeepsOldOrNew()
{
    QFETCH(QStringList, statements);
    QFETCH(bool, bodyResult);
    QFETCH(bool, committed);
    const QString file = path(QStringLiteral("tx.db"));
    QVERIFY(runRawStatements(file, {kCreate, QStringLiteral("insert into t values('old','0')")}));
    {
        DbConnection db(QStringLiteral("tx"), file, DbConnection::CreateIfMissing);
        // transaction returns true only when the body returned true and the commit went through.
        const bool result = db.transaction([&] {
            for (const QString &sql : statements) {
                if (!db.exec(sql))
                    return false;
            }
            return bodyResult;
        });
        QCOMPARE(result, committed);
        // The connection stays usable after a rollback.
        QVERIFY(db.exec(QStringLiteral("select 1")));
    }
    const QList<QStringList> expected = committed ? QList<QStringList>{{"new", "1"}} : QList<QStringList>{{"old", "0"}};
    // Read back through the fixture after the connection is closed, so only what reached the file
    // counts.
    QCOMPARE(readRawRows(file, QStringLiteral("select * from t")), expected);
}

void TestSqlUtil::rowReaderPagesAndStops()
{
    const QString file = path(QStringLiteral("rows.db"));
    DbConnection db(QStringLiteral("rows"), file, DbConnection::CreateIfMissing);
    // All 1000 inserts run in one transaction.
    QVERIFY(db.transaction([&] {
        if (!db.exec(kCreate))
            return false;
        for (int i = 0; i < 1000; ++i) {
            if (!db.exec(QStringLiteral("insert into t values(?,?)"), {i, QStringLiteral("row%1").arg(i)}))
                return false;
        }
        return true;
    }));
    QStringList seen;
    // Parameters bind in order: 10 to the limit and 990 to the offset. Rows get rowids 1 to 1000
    // with row0 first, so in descending order the offset skips row999 through row10 and leaves
    // row9 down to row0.
    QVERIFY(db.forEachRow(QStringLiteral("select b from t order by rowid desc limit ? offset ?"), {10, 990},
                          [&](const QSqlQuery &row) {
                              seen << row.value(0).toString();
                              return true;
                          }));
    QCOMPARE(seen, (QStringList{"row9", "row8", "row7", "row6", "row5", "row4", "row3", "row2", "row1", "row0"}));

    int visits = 0;
    // The callback returns true on visits 1 and 2 and false on visit 3. Stopping early still makes
    // forEachRow return true, so stopping is not treated as failure.
    QVERIFY(db.forEachRow(QStringLiteral("select * from t"), {}, [&](const QSqlQuery &) { return ++visits < 3; }));
    QCOMPARE(visits, 3);

    QVERIFY(!db.forEachRow(QStringLiteral("select * from nosuchtable"), {}, [](const QSqlQuery &) { return true; }));
    // One placeholder with no bound value must fail rather than run.
    QVERIFY(!db.forEachRow(QStringLiteral("select * from t where a=?"), {}, [](const QSqlQuery &) { return true; }));
}

void TestSqlUtil::rawRowsAsStored()
{
    const QString file = path(QStringLiteral("raw.db"));
    DbConnection db(QStringLiteral("raw"), file, DbConnection::CreateIfMissing);
    // Column c has no declared type, so it keeps whatever type each insert gives it.
    QVERIFY(db.exec(QStringLiteral("create table r(a int, b varchar, c)")));
    // The text holds a comma and quotes, and the third value is a null QVariant.
    QVERIFY(db.exec(QStringLiteral("insert into r values(?,?,?)"), {-7, QString::fromUtf8("短信,\"x\""), QVariant()}));
    QVERIFY(db.exec(QStringLiteral("insert into r values(?,?,?)"), {2, QString(), 1.5}));
    QList<QByteArrayList> rows;
    QVERIFY(db.forEachRawRow(QStringLiteral("select * from r order by rowid"), [&](const RawRow &row) {
        QByteArrayList cells;
        for (int c = 0; c <= row.columnCount(); ++c) // one past the row reads as empty
            cells << row.text(c).toByteArray();
        rows << cells;
        return true;
    }));
    // A null and an empty string both read as empty bytes, 1.5 reads as "1.5", the text comes back
    // as its UTF-8 bytes, and the extra column reads as empty.
    QCOMPARE(rows, (QList<QByteArrayList>{{"-7", QString::fromUtf8("短信,\"x\"").toUtf8(), "", ""},
                                          {"2", "", "1.5", ""}}));
    QList<qint64> numbers;
    QVERIFY(db.forEachRawRow(QStringLiteral("select a, rowid, c from r order by rowid"), [&](const RawRow &row) {
        numbers << row.integer(0) << row.integer(1) << row.integer(2) << row.integer(3);
        return true;
    }));
    // Per row: a, rowid, c, then one past the end. Row 1 gives -7, 1, 0 for null c and 0 past the
    // end. Row 2 gives 2, 2, 1 (1.5 read as an integer is 1), and 0.
    QCOMPARE(numbers, (QList<qint64>{-7, 1, 0, 0, 2, 2, 1, 0}));
    int visits = 0;
    // Returning false on the first row stops the read after one visit and still counts as success.
    QVERIFY(db.forEachRawRow(QStringLiteral("select * from r"), [&](const RawRow &) { return ++visits < 1; }));
    QCOMPARE(visits, 1);
    QVERIFY(!db.forEachRawRow(QStringLiteral("select * from nosuchtable"), [](const RawRow &) { return true; }));
    // Reuses the base name "raw" while db is still open. The file is missing, so this connection
    // never opens and its raw read must fail.
    DbConnection missing(QStringLiteral("raw"), path(QStringLiteral("missing.db")), DbConnection::ReadExisting);
    QVERIFY(!missing.forEachRawRow(QStringLiteral("select 1"), [](const RawRow &) { return true; }));
}

void TestSqlUtil::failureGoesToTheCallersCategory()
{
    g_categories.clear();
    // The previous handler is stored before recordCategory can be called.
    g_previousHandler = qInstallMessageHandler(recordCategory);
    {
        // The last argument is the logging category that this connection's failures must be
        // reported under.
        DbConnection db(QStringLiteral("category"), path(QStringLiteral("c.db")), DbConnection::CreateIfMissing,
                        lcHistory);
        // The expected warning is ignored by QtTest but still passes through recordCategory first.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("statement failed.*nosuchtable")));
        QVERIFY(!db.exec(QStringLiteral("insert into nosuchtable values(1)")));
    }
    // The previous handler is restored before comparing, so later messages are not recorded.
    qInstallMessageHandler(g_previousHandler);
    // Exactly one entry: the failure was logged once, and only under the caller's category.
    QCOMPARE(g_categories, QStringList{"kestrava.history"});
}

namespace {
// Another connection (another thread, like the history thread against the browser) that
// holds the file's write lock from inside a transaction until told to let go.
class LockHolder
{
public:
    explicit LockHolder(const QString &file)
        : m_thread([this, file] {
              DbConnection db(QStringLiteral("holder"), file, DbConnection::CreateIfMissing);
              // "begin immediate" takes the write lock when the transaction starts, and the insert
              // keeps it until commit.
              const bool locked = db.exec(QStringLiteral("begin immediate"))
                                  && db.exec(QStringLiteral("insert into t values('holder','1')"));
              // Written before m_ready is released, so the constructor reads it only after it has
              // been set.
              m_locked = locked;
              m_ready.release();
              // Holds the lock until release() is called.
              m_release.acquire();
              m_committed = locked && db.exec(QStringLiteral("commit"));
          })
    {
        // The constructor blocks until the thread has either taken the lock or failed to take it.
        m_ready.acquire();
    }
    // Joins the thread even when a test returns early, so its connection closes before cleanup.
    ~LockHolder() { release(); }
    bool locked() const { return m_locked; }
    // Can be called more than once: later calls skip the join and return the stored commit result.
    bool release()
    {
        if (m_thread.joinable()) {
            m_release.release();
            m_thread.join();
        }
        return m_committed;
    }

private:
    QSemaphore m_ready;
    QSemaphore m_release;
    bool m_locked = false;
    bool m_committed = false;
    // Declared last so the thread starts only after the semaphores and flags it uses are
    // constructed.
    std::thread m_thread;
};
}

void TestSqlUtil::busyFileIsWaitedFor()
{
    const QString file = path(QStringLiteral("busy.db"));
    QVERIFY(runRawStatements(file, {kCreate}));
    LockHolder holder(file);
    QVERIFY(holder.locked());
    // Lets go of the lock about 300 ms later, while the waiter below is blocked inside exec.
    std::thread letGo([&holder] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        holder.release();
    });
    bool written;
    {
        DbConnection db(QStringLiteral("waiter"), file, DbConnection::CreateIfMissing);
        // The insert waits for the lock instead of failing at once, and succeeds after the holder
        // commits.
        written = db.exec(QStringLiteral("insert into t values('waiter','2')"));
    }
    letGo.join();
    QVERIFY(written);
    // The holder committed first, so its row comes before the waiter's.
    QCOMPARE(readRawRows(file, QStringLiteral("select a from t order by rowid")),
             (QList<QStringList>{{"holder"}, {"waiter"}}));
}

void TestSqlUtil::busyFileGivesUpAfterTheTimeout_data()
{
    QTest::addColumn<int>("processWaitMs"); // set by setBusyWaitMs, 0 for the program's
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("belowMs");
    // Zero selects the default wait, which must take between 2 and 30 seconds to give up.
    QTest::newRow("the program's wait") << 0 << 2000 << 30000;
    // What the tests that must see a give-up use in place of the program's seconds.
    QTest::newRow("a shorter process-wide wait") << 200 << 150 << 2000;
}

void TestSqlUtil::busyFileGivesUpAfterTheTimeout()
{
    QFETCH(int, processWaitMs);
    QFETCH(int, atLeastMs);
    QFETCH(int, belowMs);
    // Each row must start from the default, which shows that the previous row's guard restored it.
    QCOMPARE(busyWaitMs(), kDefaultBusyWaitMs);
    setBusyWaitMs(processWaitMs);
    // Restores the default on every exit, including a failed check.
    const auto restore = qScopeGuard([] { setBusyWaitMs(0); });
    const QString file = path(QStringLiteral("busy.db"));
    QVERIFY(runRawStatements(file, {kCreate}));
    LockHolder holder(file);
    QVERIFY(holder.locked());
    QElapsedTimer timer;
    timer.start();
    {
        DbConnection db(QStringLiteral("waiter"), file, DbConnection::CreateIfMissing);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("statement failed.*locked")));
        QVERIFY(!db.exec(QStringLiteral("insert into t values('waiter','2')")));
    }
    // It waited for the other side, but not for ever.
    QVERIFY2(timer.elapsed() >= atLeastMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(timer.elapsed() < belowMs, qPrintable(QString::number(timer.elapsed())));
    // The holder can still commit after the waiter gave up, and its row is the only one in the
    // file.
    QVERIFY(holder.release());
    QCOMPARE(readRawRows(file, QStringLiteral("select a from t")), (QList<QStringList>{{"holder"}}));
}

QTEST_GUILESS_MAIN(TestSqlUtil)
#include "tst_sqlutil.moc"
