// The schedule store: loading with catch-up, the next times, and the rewrite of "schedule.db".
#include "core/base/clock.h"
#include "core/files/paths.h"
#include "core/settings/schedule.h"
#include "tests/core/dbfixture.h"
#include "tests/core/gapzone.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// Qt Test runs each private slot as one test. A slot ending in _data fills the row table for the
// slot of the same name, which then runs once per row and reads that row through QFETCH or QTEST.
class TestSchedule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void noFileNoList();
    void catchUp_data();
    void catchUp();
    void dueMinute_data();
    void dueMinute();
    void pullBackAfterClockSetBack_data();
    void pullBackAfterClockSetBack();
    void nextTimes();
    void nextTimesKeptWhenNoRowOfAKind();
    void saveAndLoadKeepEveryRow();
    void saveEmptyList();
    void saveReplacesOldTable();
    void saveWithoutDatabaseStillSelects();
    void badDatabase_data();
    void badDatabase();
};

namespace {
// The stored column order is tasktime, taskfreq, tasktype, tasksettime. ScheduleItem is built in
// another order, {tasktype, tasktime, taskfreq, tasksettime}, as sameRows and the raw read in
// saveAndLoadKeepEveryRow show.
const QString kCreate = QStringLiteral(
    "create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar,tasksettime varchar)");

// Rows as (tasktime, taskfreq, tasktype, tasksettime), written with plain statements.
bool writeSchedule(const QList<QStringList> &rows)
{
    // The table is created first, so the given rows, each of four entries, go into a fresh table;
    // an empty list leaves a table with no rows.
    QStringList sql{kCreate};
    // Values are put inside single quotes as they stand, so the rows passed here hold no
    // apostrophe.
    for (const QStringList &r : rows)
        sql << QStringLiteral("insert into schedtable values('%1','%2','%3','%4')").arg(r.at(0), r.at(1), r.at(2), r.at(3));
    // The file is made without saveSchedule, so the load tests start from rows that the code under
    // test did not write.
    return runRawStatements(appPaths.scheduleDbPath, sql);
}

// Compares the four fields pairwise by position, so the same rows in another order count as
// different; a load must keep the stored order.
bool sameRows(const QList<ScheduleItem> &a, const QList<ScheduleItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].tasktype != b[i].tasktype || a[i].tasktime != b[i].tasktime || a[i].taskfreq != b[i].taskfreq
            || a[i].tasksettime != b[i].tasksettime)
            return false;
    }
    return true;
}
}

void TestSchedule::initTestCase()
{
    verifyGapZone();
}

void TestSchedule::noFileNoList()
{
    TestEnv env;
    // A stale entry shows that a load without a file empties the list instead of keeping what was
    // there.
    scheduleList.append(ScheduleItem{"shutdown", "2030-01-01 08:00", "0", ""});
    loadSchedule();
    QVERIFY(scheduleList.isEmpty());
    QCOMPARE(nextShutdownTime, QString());
    QCOMPARE(nextStartupTime, QString());
    // Loading with no file must not create one.
    QVERIFY(!QFile::exists(appPaths.scheduleDbPath));
}

void TestSchedule::catchUp_data()
{
    QTest::addColumn<QString>("tasktime");
    QTest::addColumn<QString>("taskfreq");
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("expected");
    // Daily from 01-12 08:00: 01-13, 01-14 and 01-15 08:00 all lie before now (10:00), so the
    // first step past now is 01-16 08:00.
    QTest::addRow("daily, 3 days 2 hours past") << "2026-01-12 08:00" << "1" << "2026-01-15 10:00" << "2026-01-16 08:00";
    // 01-08 plus 7 days is 01-15 12:00, equal to now. A time equal to now counts as past and takes
    // one more step, to 01-22.
    QTest::addRow("weekly, a week past at now") << "2026-01-08 12:00" << "7" << "2026-01-15 12:00" << "2026-01-22 12:00";
    // Due now, plus 30 days: 2026-02-14 12:00.
    QTest::addRow("30 days, due now") << "2026-01-15 12:00" << "30" << "2026-01-15 12:00" << "2026-02-14 12:00";
    QTest::addRow("daily, due now") << "2026-01-15 12:00" << "1" << "2026-01-15 12:00" << "2026-01-16 12:00";
    // Frequency 0 is a one-off: once past, the row stays in the list but its time becomes empty.
    QTest::addRow("once, past") << "2026-01-15 11:59" << "0" << "2026-01-15 12:00" << "";
    QTest::addRow("once, future") << "2026-01-15 12:01" << "0" << "2026-01-15 12:00" << "2026-01-15 12:01";
    QTest::addRow("unset") << "" << "1" << "2026-01-15 12:00" << "";
    // A frequency with no step ("2" here, empty in the next row) behaves as the one-off: emptied
    // when past, kept when future.
    QTest::addRow("unknown freq, past") << "2026-01-01 08:00" << "2" << "2026-01-15 12:00" << "";
    QTest::addRow("unknown freq, future") << "2026-02-01 08:00" << "" << "2026-01-15 12:00" << "2026-02-01 08:00";
    // From 1970 the result is still the first daily step after now, 01-16 08:00, so the catch-up
    // reaches now across decades of days.
    QTest::addRow("daily, far past") << "1970-01-01 08:00" << "1" << "2026-01-15 12:00" << "2026-01-16 08:00";
    QTest::addRow("garbage") << "tomorrow" << "1" << "2026-01-15 12:00" << "";
    // Texts that are not a real minute give an empty time, even those that would sort before now.
    QTest::addRow("garbage before now") << "0000-00-00 00:00" << "7" << "2026-01-15 12:00" << "";
    QTest::addRow("bad month") << "2026-13-01 08:00" << "30" << "2026-01-15 12:00" << "";
    // 02:30 does not exist in Berlin on 2025-03-30; a daily task keeps its clock time.
    QTest::addRow("dst gap, past") << "2025-03-30 02:30" << "1" << "2025-03-30 10:00" << "2025-03-31 02:30";
    // Now is 01:59, before the gap, so the weekly time 02:30 is in the future and kept as written.
    QTest::addRow("dst gap, future") << "2025-03-30 02:30" << "7" << "2025-03-30 01:59" << "2025-03-30 02:30";
    // Daily 03-29 02:30 steps to 03-30 02:30, which is after 01:00. The text keeps 02:30 although
    // that minute does not exist.
    QTest::addRow("lands on dst gap") << "2025-03-29 02:30" << "1" << "2025-03-30 01:00" << "2025-03-30 02:30";
    // A one-off at 02:30 in the gap falls due at 03:00 (see dueMinute). That equals now, so it
    // counts as past and is emptied.
    QTest::addRow("once in dst gap") << "2025-03-30 02:30" << "0" << "2025-03-30 03:00" << "";
}

void TestSchedule::catchUp()
{
    QFETCH(QString, tasktime);
    QFETCH(QString, taskfreq);
    QFETCH(QString, now);
    QFETCH(QString, expected);
    // The environment is built from the row's now. The next line fails the row if that text gives
    // no valid time.
    TestEnv env(minute(now));
    QVERIFY(env.clock().now().isValid());
    // One shutdown row, so nextShutdownTime must follow the caught-up time.
    QVERIFY(writeSchedule({{tasktime, taskfreq, "shutdown", "08:00"}}));
    const QStringList before = folderSnapshot(appPaths.paramDir);
    loadSchedule();
    QCOMPARE(scheduleList.size(), 1);
    QCOMPARE(scheduleList.first().tasktime, expected);
    QCOMPARE(scheduleList.first().taskfreq, taskfreq);
    QCOMPARE(nextShutdownTime, expected);
    // The pure function and the loader must agree for the same clock.
    QCOMPARE(catchUpTaskTime(tasktime, taskfreq, now), expected);
    // Nothing is written back at load.
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    // The load leaves no database connection open behind it.
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

void TestSchedule::dueMinute_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("due");
    // dueMinuteText maps a minute inside the skipped hour to 03:00, the first minute after it.
    // Every other text comes back unchanged: the repeated autumn hour, an hour without its leading
    // zero, and the empty text.
    QTest::addRow("a real minute") << "2025-03-30 01:59" << "2025-03-30 01:59";
    QTest::addRow("first skipped minute") << "2025-03-30 02:00" << "2025-03-30 03:00";
    QTest::addRow("inside the gap") << "2025-03-30 02:30" << "2025-03-30 03:00";
    QTest::addRow("last skipped minute") << "2027-03-28 02:59" << "2027-03-28 03:00";
    QTest::addRow("first minute after the gap") << "2025-03-30 03:00" << "2025-03-30 03:00";
    QTest::addRow("the same time a day before") << "2025-03-29 02:30" << "2025-03-29 02:30";
    QTest::addRow("the repeated hour") << "2025-10-26 02:30" << "2025-10-26 02:30";
    QTest::addRow("not a minute text") << "2025-03-30 2:30" << "2025-03-30 2:30";
    QTest::addRow("empty") << "" << "";
}

void TestSchedule::dueMinute()
{
    QFETCH(QString, text);
    QFETCH(QString, due);
    QCOMPARE(dueMinuteText(text), due);
}

void TestSchedule::pullBackAfterClockSetBack_data()
{
    QTest::addColumn<QString>("tasktime");
    QTest::addColumn<QString>("taskfreq");
    QTest::addColumn<QString>("before"); // the clock before the step
    QTest::addColumn<QString>("now");
    QTest::addColumn<QString>("expected");
    // The clock read before the step, a moment after the shutdown at 10:12 (or 00:50) ran.
    QTest::addRow("daily, 150 s back") << "2026-01-16 10:12" << "1" << "2026-01-15 10:12" << "2026-01-15 10:09" << "2026-01-16 10:12";
    QTest::addRow("daily, ten minutes back") << "2026-01-16 10:12" << "1" << "2026-01-15 10:13" << "2026-01-15 10:03" << "2026-01-16 10:12";
    QTest::addRow("daily, an hour back") << "2026-01-16 00:50" << "1" << "2026-01-15 01:00" << "2026-01-15 00:00" << "2026-01-16 00:50";
    QTest::addRow("daily, back across midnight") << "2026-01-16 00:05" << "1" << "2026-01-15 00:07" << "2026-01-14 23:57" << "2026-01-16 00:05";
    // Back onto 00:50 exactly, the minute that already ran. The result is still 01-16, so the task
    // does not run twice.
    QTest::addRow("daily, back onto its minute") << "2026-01-16 00:50" << "1" << "2026-01-15 01:00" << "2026-01-15 00:50" << "2026-01-16 00:50";
    // Half a day or more after the run, on the clock as it reads now: the next day's repeat.
    QTest::addRow("daily, 13 hours back") << "2026-01-16 10:12" << "1" << "2026-01-15 10:13" << "2026-01-14 21:13" << "2026-01-15 10:12";
    QTest::addRow("daily, one day back") << "2026-01-16 00:50" << "1" << "2026-01-15 01:00" << "2026-01-14 01:00" << "2026-01-15 00:50";
    // A clock that was days ahead: the task is pulled back to its next repeat that did not run.
    QTest::addRow("daily, three days back, a minute after it ran") << "2026-01-16 10:12" << "1" << "2026-01-15 10:13" << "2026-01-12 09:00" << "2026-01-13 10:12";
    QTest::addRow("daily, three days back, in the evening") << "2026-01-16 10:12" << "1" << "2026-01-15 22:00" << "2026-01-12 09:00" << "2026-01-12 10:12";
    QTest::addRow("daily, years back, an hour after it ran") << "2026-01-16 08:00" << "1" << "2026-01-15 09:00" << "2001-05-05 07:00" << "2001-05-06 08:00";
    QTest::addRow("daily, years back, at night") << "2026-01-16 08:00" << "1" << "2026-01-15 21:00" << "2001-05-05 07:00" << "2001-05-05 08:00";
    QTest::addRow("weekly, ten minutes back") << "2026-01-22 22:00" << "7" << "2026-01-15 22:05" << "2026-01-15 21:55" << "2026-01-22 22:00";
    QTest::addRow("weekly, one day back") << "2026-01-22 22:00" << "7" << "2026-01-15 22:05" << "2026-01-14 22:05" << "2026-01-22 22:00";
    // Seven days back pulls the weekly task one step, from 01-22 to 01-15 22:00. The one-day row
    // leaves it at 01-22.
    QTest::addRow("weekly, seven days back") << "2026-01-22 22:00" << "7" << "2026-01-15 22:05" << "2026-01-08 22:05" << "2026-01-15 22:00";
    QTest::addRow("weekly, three days back") << "2026-01-22 22:00" << "7" << "2026-01-20 10:00" << "2026-01-17 10:00" << "2026-01-22 22:00";
    QTest::addRow("30 days, ten minutes back") << "2026-02-14 12:00" << "30" << "2026-01-15 12:03" << "2026-01-15 11:53" << "2026-02-14 12:00";
    // 02-14 minus 30 days is 01-15 12:00, and minus 30 more is 12-16 12:00. That is the first step
    // after now (12-01 13:00); the step before it, 11-16, would be past.
    QTest::addRow("30 days, 45 days back") << "2026-02-14 12:00" << "30" << "2026-01-15 13:00" << "2025-12-01 13:00" << "2025-12-16 12:00";
    // A now later than before is no step back, so the task stays.
    QTest::addRow("clock set forward") << "2026-01-16 10:12" << "1" << "2026-01-15 10:13" << "2026-01-15 11:00" << "2026-01-16 10:12";
    // More than one period ahead of the old clock: a later start the user chose.
    QTest::addRow("daily, later start kept") << "2026-02-01 08:00" << "1" << "2026-01-15 09:00" << "2026-01-14 09:00" << "2026-02-01 08:00";
    QTest::addRow("once, kept") << "2026-01-15 12:00" << "0" << "2026-01-15 11:00" << "2026-01-01 11:00" << "2026-01-15 12:00";
    QTest::addRow("unknown freq, kept") << "2026-01-16 12:00" << "2" << "2026-01-15 13:00" << "2026-01-01 13:00" << "2026-01-16 12:00";
    QTest::addRow("unset") << "" << "1" << "2026-01-15 13:00" << "2026-01-01 13:00" << "";
    // Unlike catchUp, a tasktime that does not parse comes back as it stands. The next row shows
    // the same for a before that does not parse.
    QTest::addRow("garbage") << "tomorrow" << "7" << "2026-01-15 13:00" << "2026-01-01 13:00" << "tomorrow";
    QTest::addRow("garbage before") << "2026-01-16 10:12" << "1" << "soon" << "2026-01-15 10:03" << "2026-01-16 10:12";
    // 02:30 does not exist in Berlin on 2025-03-30; the clock time is kept as set. The
    // task ran at 03:00, the first minute after the gap; ten minutes back is 01:51.
    QTest::addRow("back onto the dst gap day") << "2025-03-31 02:30" << "1" << "2025-03-30 10:00" << "2025-03-29 10:00" << "2025-03-30 02:30";
    QTest::addRow("ten minutes back over the dst gap") << "2025-03-31 02:30" << "1" << "2025-03-30 03:01" << "2025-03-30 01:51" << "2025-03-31 02:30";
}

void TestSchedule::pullBackAfterClockSetBack()
{
    QFETCH(QString, tasktime);
    QFETCH(QString, taskfreq);
    QFETCH(QString, before);
    QFETCH(QString, now);
    // QTEST fetches the expected column itself and compares the result with it.
    QTEST(pullBackTaskTime(tasktime, taskfreq, before, now), "expected");
}

void TestSchedule::nextTimes()
{
    TestEnv env(minute(QStringLiteral("2026-01-15 12:00")));
    // All seven rows stay in the list. The earliest shutdown is 2030-01-01 09:00, because the
    // capitalised "Shutdown" (2027), the unset row and "special" are not taken as shutdowns. The
    // startup 2029-12-31 07:00 beats the weekly 2031 one.
    QVERIFY(writeSchedule({{"2030-01-02 08:00", "0", "shutdown", ""},
                           {"2030-01-01 09:00", "0", "shutdown", ""},
                           {"2029-12-31 07:00", "0", "startup", ""},
                           {"", "1", "shutdown", ""},
                           {"2027-01-01 00:00", "0", "Shutdown", ""},
                           {"2028-01-01 00:00", "1", "special", ""},
                           {"2031-01-01 07:00", "7", "startup", ""}}));
    loadSchedule();
    QCOMPARE(scheduleList.size(), 7);
    QCOMPARE(nextShutdownTime, QStringLiteral("2030-01-01 09:00"));
    QCOMPARE(nextStartupTime, QStringLiteral("2029-12-31 07:00"));
}

void TestSchedule::nextTimesKeptWhenNoRowOfAKind()
{
    TestEnv env(minute(QStringLiteral("2026-01-15 12:00")));
    QVERIFY(writeSchedule({{"2030-01-01 07:00", "0", "startup", ""}}));
    // Set before a load that finds no shutdown row; the load must leave it as it is.
    nextShutdownTime = QStringLiteral("2029-06-01 06:00");
    loadSchedule();
    QCOMPARE(nextShutdownTime, QStringLiteral("2029-06-01 06:00"));
    QCOMPARE(nextStartupTime, QStringLiteral("2030-01-01 07:00"));
    // A save starts the selection afresh.
    saveSchedule(ScheduleCallerGui);
    QCOMPARE(nextShutdownTime, QString());
    QCOMPARE(nextStartupTime, QStringLiteral("2030-01-01 07:00"));
}

void TestSchedule::saveAndLoadKeepEveryRow()
{
    TestEnv env(minute(QStringLiteral("2026-01-15 12:00")));
    QList<ScheduleItem> rows;
    for (int day = 0; day < 7; ++day) {
        // Fourteen weekly rows over seven days. The fourth day's startup has an empty time and set
        // time.
        rows.append(ScheduleItem{"shutdown", QStringLiteral("2026-01-%1 22:00").arg(16 + day), "7", "22:00"});
        rows.append(ScheduleItem{"startup", day == 3 ? QString() : QStringLiteral("2026-01-%1 06:30").arg(16 + day),
                                 "7", day == 3 ? QString() : QStringLiteral("06:30")});
    }
    // Apostrophes, a statement fragment, double quotes and a backslash must come back byte for
    // byte.
    rows.append(ScheduleItem{"shutdown", "2026-03-01 12:00", "0", "it's the 1st, 12:00"});
    rows.append(ScheduleItem{"o'clock task", "2026-04-01 12:00", "30", "'); drop table schedtable; --"});
    rows.append(ScheduleItem{"startup", "2026-05-01 12:00", "1", "\"quoted\" \\ back"});
    // Four empty shutdown rows must be stored too, 21 rows in all, and none may become the next
    // time.
    for (int i = 0; i < 4; ++i)
        rows.append(ScheduleItem{"shutdown", QString(), "0", QString()});

    // Both callers must store the same rows and pick the same next times: the earliest, 01-16
    // 22:00 and 01-16 06:30, both from the first day.
    for (int caller : {int(ScheduleCallerGui), int(ScheduleCallerHistory)}) {
        scheduleList = rows;
        saveSchedule(caller);
        QCOMPARE(nextShutdownTime, QStringLiteral("2026-01-16 22:00"));
        QCOMPARE(nextStartupTime, QStringLiteral("2026-01-16 06:30"));
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
        scheduleList.clear();
        loadSchedule();
        // sameRows is positional, so this also proves that the stored order survives.
        QVERIFY(sameRows(scheduleList, rows));
    }
    // Another reader takes the columns by position: tasktime, taskfreq, tasktype, tasksettime.
    const QList<QStringList> raw = readRawRows(appPaths.scheduleDbPath, QStringLiteral("select * from schedtable"));
    QCOMPARE(raw.size(), rows.size());
    // Index 15: the fourteen weekly rows take 0 to 13 and the 03-01 shutdown takes 14. The raw row
    // puts tasktime first, not tasktype.
    QCOMPARE(raw.at(15), (QStringList{"2026-04-01 12:00", "30", "o'clock task", "'); drop table schedtable; --"}));
}

void TestSchedule::saveEmptyList()
{
    TestEnv env;
    // Both are set beforehand, so the save of an empty list must clear them.
    nextShutdownTime = nextStartupTime = QStringLiteral("2030-01-01 00:00");
    saveSchedule(ScheduleCallerGui);
    QVERIFY(QFile::exists(appPaths.scheduleDbPath));
    // An empty list still writes the file, with an empty table.
    QCOMPARE(readRawRows(appPaths.scheduleDbPath, "select count(*) from schedtable"), QList<QStringList>{{"0"}});
    QCOMPARE(nextShutdownTime, QString());
    QCOMPARE(nextStartupTime, QString());
}

void TestSchedule::saveReplacesOldTable()
{
    TestEnv env;
    // Two old rows exist before the save. The comparison below shows that only the new row is
    // left, so the table is replaced rather than appended to.
    QVERIFY(writeSchedule({{"2030-01-01 08:00", "0", "shutdown", "a"}, {"2030-01-02 08:00", "0", "shutdown", "b"}}));
    scheduleList = {ScheduleItem{"startup", "2031-01-01 08:00", "1", "c"}};
    saveSchedule(ScheduleCallerHistory);
    QCOMPARE(readRawRows(appPaths.scheduleDbPath, "select * from schedtable"),
             (QList<QStringList>{{"2031-01-01 08:00", "1", "startup", "c"}}));
}

void TestSchedule::saveWithoutDatabaseStillSelects()
{
    TestEnv env;
    // A folder in place of the file: nothing can be opened, the list still counts.
    QVERIFY(QDir().mkpath(appPaths.scheduleDbPath));
    scheduleList = {ScheduleItem{"shutdown", "2030-01-01 08:00", "0", ""}};
    saveSchedule(ScheduleCallerGui);
    // The next time comes from the in-memory list, so it is set although nothing could be written,
    // and the folder stays in place.
    QCOMPARE(nextShutdownTime, QStringLiteral("2030-01-01 08:00"));
    QVERIFY(QFileInfo(appPaths.scheduleDbPath).isDir());
}

void TestSchedule::badDatabase_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QByteArray>("rawContent");
    QTest::addRow("not sqlite") << QStringList{} << QByteArray("shutdown 2030-01-01 08:00\n");
    QTest::addRow("no table") << QStringList{"create table other(a varchar)"} << QByteArray();
    // A table with three columns counts as unreadable: its row is not loaded.
    QTest::addRow("three columns") << QStringList{"create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar)",
                                                  "insert into schedtable values('2030-01-01 08:00','0','shutdown')"}
                                   << QByteArray();
    QTest::addRow("no rows") << QStringList{kCreate} << QByteArray();
}

void TestSchedule::badDatabase()
{
    QFETCH(QStringList, statements);
    QFETCH(QByteArray, rawContent);
    TestEnv env;
    // An empty statement list marks the row whose file is written from raw bytes.
    if (statements.isEmpty())
        writeFile(appPaths.scheduleDbPath, rawContent);
    else
        QVERIFY(runRawStatements(appPaths.scheduleDbPath, statements));
    const QStringList before = folderSnapshot(appPaths.paramDir);
    loadSchedule();
    QVERIFY(scheduleList.isEmpty());
    QCOMPARE(nextShutdownTime, QString());
    QCOMPARE(nextStartupTime, QString());
    // A failing load leaves the folder exactly as it was.
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    // Only the raw-bytes row goes on to the save.
    if (!statements.isEmpty())
        return;
    // Saving over a file that is not a database leaves it as it is.
    scheduleList = {ScheduleItem{"shutdown", "2030-01-01 08:00", "0", ""}};
    saveSchedule(ScheduleCallerGui);
    QCOMPARE(folderSnapshot(appPaths.paramDir), before);
    // The save leaves the non-database file untouched, yet it still picks the next time from the
    // list.
    QCOMPARE(nextShutdownTime, QStringLiteral("2030-01-01 08:00"));
}

QTEST_GUILESS_MAIN(TestSchedule)
#include "tst_schedule.moc"
