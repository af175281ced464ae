// The event log: rows per family, the constant values of a lost link, the month of the
// pass, and no event lost while the file cannot be written (within the bound).
#include "tests/history/historyfixture.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <algorithm>
#include <iterator>
#include <memory>

// Each slot gets a fresh environment and history thread from init(), so queued events, shared
// values and files never carry over from one test to the next.
class TestEventLog : public QObject
{
    Q_OBJECT

private slots:
    // The fixed clock starts at 2026-01-15 10:00, which puts every file of these tests in January
    // 2026. The link is marked up with a whole poll cycle answered. Earlier write problems are
    // cleared so that the logging test starts with none recorded.
    void init();
    // The thread is dropped before the environment it was made on, the reverse of the order in
    // init(), so it never outlives that environment's folders and clock.
    void cleanup();

    void rowsPerFamily_data();
    void rowsPerFamily();
    void nothingReadYetStoresNoNull_data();
    void nothingReadYetStoresNoNull();
    void emptyQueueTouchesNothing();
    void eventsOfTwoMonthsGoToThePassMonth();
    void unopenableFileKeepsTheEvents();
    void lastingFailureLoggedOnce_data();
    void lastingFailureLoggedOnce();
    void failedInsertPutsEventsBackInOrder();
    void backlogIsBounded();

private:
    // Owns the temporary program folder and the clock that the tests set.
    std::unique_ptr<TestEnv> env;
    // The history thread under test, driven by calling its timer or its save methods directly.
    std::unique_ptr<data_thread> thread;
};

void TestEventLog::init()
{
    env = std::make_unique<TestEnv>(at(2026, 1, 15, 10, 0));
    thread = std::make_unique<data_thread>();
    setCommState(CommOk);
    clearHistoryWriteProblems();
}

void TestEventLog::cleanup()
{
    thread.reset();
    env.reset();
}

// Columns: the protocol code, the text put into every device value, the queued event code, the
// expected event log file and the text expected in each value column of the row. Protocols 1 and 2
// share the single-phase file, and 3 and 4 share the inverter file.
void TestEventLog::rowsPerFamily_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stored");

    // Three-phase texts are re-written phase by phase; codes 57 and 58 carry constants.
    QTest::newRow("three-phase alarm") << "0" << "219.74/219.9/220" << 3 << "ThreeUPSEventLog202601.db"
                                       << "219.7/219.9/220.0";
    // A single value at one decimal: 49.96 rounds up to 50.0.
    QTest::newRow("three-phase single value") << "0" << "49.96" << 3 << "ThreeUPSEventLog202601.db" << "50.0";
    // Code 57 stores 0.0 whatever text is held.
    QTest::newRow("three-phase lost link") << "0" << "219.74/219.9/220" << 57 << "ThreeUPSEventLog202601.db"
                                           << "0.0";
    // Single-phase texts are stored with two decimals: 229.456 becomes 229.46.
    QTest::newRow("single-phase alarm") << "1" << "229.456" << 5 << "SingleUPSEventLog202601.db" << "229.46";
    QTest::newRow("single-phase lost link") << "2" << "229.456" << 57 << "SingleUPSEventLog202601.db" << "0.00";
    QTest::newRow("single-phase port failed") << "1" << "229.456" << 58 << "SingleUPSEventLog202601.db" << "0.00";
    // A value that is not a number is stored as 0.00, not as the text "--".
    QTest::newRow("single-phase not a number") << "1" << "--" << 4 << "SingleUPSEventLog202601.db" << "0.00";
    // The inverter stores its texts as held, for every code.
    QTest::newRow("inverter lost link") << "3" << "230.1" << 57 << "ZQ700_4000KXEventLog202601.db" << "230.1";
    // The inverter keeps the held text for a command code as well.
    QTest::newRow("inverter command") << "4" << "230.1" << 73 << "ZQ700_4000KXEventLog202601.db" << "230.1";
}

// One queued event and one timer tick must produce exactly one row, in the family's monthly file,
// with the family's create text.
void TestEventLog::rowsPerFamily()
{
    QFETCH(QString, protocol);
    QFETCH(QString, value);
    QFETCH(int, code);
    QFETCH(QString, file);
    QFETCH(QString, stored);

    setProtocol(protocol);
    setUpsValues(value);
    // The inverter columns read their own value indexes, so each index the family's columns use is
    // filled with the same text.
    const DeviceFamily family = deviceFamily(protocol);
    const HistoryValueColumns columns = historyValueColumns(family);
    for (int i = 0; i < columns.count; ++i)
        setInverterValue(columns.columns[i].valueIndex, value);
    // The tick rewrites the inverter's energy of the day; the event is drained in the same tick.
    const QString dayEnergy = family == DeviceFamily::Inverter ? QStringLiteral("0") : stored;

    // The event is older than the tick (09:59:58 against 10:01:07), so the row must carry the
    // event's own time, not the time of the pass.
    queueDbEvent(at(2026, 1, 15, 9, 59, 58), code);
    env->clock().set(at(2026, 1, 15, 10, 1, 7));
    // A single tick both writes the row and drains the queue.
    thread->threadTimer();
    QCOMPARE(queuedDbEvents(), 0);

    const QString path = appPaths.alarmDbDir + QLatin1Char('/') + file;
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    // storedCreateText puts back the lower-case first two words, so the stored text can be matched
    // exactly to the text the writers send.
    QCOMPARE(storedCreateText(path), historyCreateSql(HistoryFile::EventLog, family));
    const QList<QStringList> rows = readRawRows(path, "select * from alarmdata");
    QCOMPARE(rows.size(), 1);
    // The expected row is the time, then one text per value column in column order, then the code.
    // For the inverter, the day energy column holds "0" written by the same tick.
    QStringList expected{"2026/01/15 09:59:58"};
    for (int i = 0; i < columns.count; ++i)
        expected << (columns.columns[i].valueIndex == InverterInfo::kDayEnergyIndex && family == DeviceFamily::Inverter
                         ? dayEnergy
                         : stored);
    expected << QString::number(code);
    QCOMPARE(rows.first(), expected);
    // The code is a number in its int column, as the readers sort and compare it.
    QCOMPARE(sqliteRows(path, "select typeof(Description) from alarmdata"), QStringList{"integer"});
}

// The stem is the family part of the event log and analog file names.
void TestEventLog::nothingReadYetStoresNoNull_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("stem");
    QTest::newRow("three-phase UPS") << "0" << "ThreeUPS";
    QTest::newRow("single-phase UPS") << "1" << "SingleUPS";
    QTest::newRow("inverter") << "3" << "ZQ700_4000KX";
}

// Right after a start, before the device's areas were first read, every value is unknown:
// the event row and the snapshot hold empty text or a number for it, never NULL, which
// readers and exports would tell from empty.
void TestEventLog::nothingReadYetStoresNoNull()
{
    // Every UPS and inverter value is set to a null QString under the one lock that guards both
    // arrays, as before the first read of the device.
    QFETCH(QString, protocol);
    QFETCH(QString, stem);
    {
        QWriteLocker locker(&upsInfo.lock);
        std::fill(std::begin(upsInfo.values), std::end(upsInfo.values), QString());
        std::fill(std::begin(inverterInfo.values), std::end(inverterInfo.values), QString());
    }
    setProtocol(protocol);
    const QDateTime now = at(2026, 1, 15, 10, 0, 3);
    queueDbEvent(now, 3);
    // The two saves are called directly, without a tick, so nothing else writes into the values
    // first.
    thread->saveEventLog(now, protocol);
    thread->saveAnalogData(now, protocol);
    QCOMPARE(queuedDbEvents(), 0);

    // The event log file is named per month and the analog file per day.
    const QStringList files{appPaths.alarmDbDir + QStringLiteral("/%1EventLog202601.db").arg(stem),
                            appPaths.analogDbDir + QStringLiteral("/%1AnalogData20260115.db").arg(stem)};
    const QStringList tables{QStringLiteral("alarmdata"), QStringLiteral("analogdata")};
    for (int i = 0; i < files.size(); ++i) {
        const QStringList names =
            sqliteRows(files.at(i), QStringLiteral("select name from pragma_table_info('%1')").arg(tables.at(i)));
        QVERIFY2(names.size() > 2, qPrintable(names.join(QLatin1Char(' '))));
        QStringList types;
        for (const QString &name : names)
            types << QStringLiteral("typeof(\"%1\")").arg(name);
        // One select joins typeof() of every column with spaces, giving a single line such as
        // "text text integer" for the row.
        const QStringList rows = sqliteRows(
            files.at(i), QStringLiteral("select %1 from %2").arg(types.join(QStringLiteral(" || ' ' || ")), tables.at(i)));
        QCOMPARE(rows.size(), 1);
        QVERIFY2(!rows.first().split(QLatin1Char(' ')).contains(QStringLiteral("null")),
                 qPrintable(files.at(i) + QStringLiteral(": ") + rows.first()));
    }
}

// Both the environment and the thread are local here. With nothing queued, the save must not even
// create the alarm folder.
void TestEventLog::emptyQueueTouchesNothing()
{
    TestEnv bare(at(2026, 1, 15, 10, 0), false);
    data_thread fresh;
    setProtocol(QStringLiteral("0"));
    fresh.saveEventLog(at(2026, 1, 15, 10, 0), QStringLiteral("0"));
    QVERIFY(!QFileInfo::exists(appPaths.alarmDbDir));
}

// The two events fall on either side of midnight at the month's end. The pass runs on 1 February,
// so both go into the 202602 file, in queue order, and no 202601 file is made.
void TestEventLog::eventsOfTwoMonthsGoToThePassMonth()
{
    setProtocol(QStringLiteral("1"));
    queueDbEvent(at(2026, 1, 31, 23, 59, 59), 57);
    queueDbEvent(at(2026, 2, 1, 0, 0, 0), 56);
    thread->saveEventLog(at(2026, 2, 1, 0, 0, 1), QStringLiteral("1"));
    QVERIFY(!QFileInfo::exists(appPaths.alarmDbDir + "/SingleUPSEventLog202601.db"));
    const QString path = appPaths.alarmDbDir + "/SingleUPSEventLog202602.db";
    QCOMPARE(sqliteRows(path, "select DateTime, Description from alarmdata order by rowid"),
             (QStringList{"2026/01/31 23:59:59|57", "2026/02/01 00:00:00|56"}));
}

// While a folder blocks the file, each pass keeps every event queued and new ones join behind
// them. Once the folder is gone, one pass writes all three in the order they were queued.
void TestEventLog::unopenableFileKeepsTheEvents()
{
    setProtocol(QStringLiteral("0"));
    const QString path = appPaths.alarmDbDir + "/ThreeUPSEventLog202601.db";
    // A folder where the file should be: SQLite cannot open it.
    QVERIFY(QDir().mkpath(path));
    queueDbEvent(at(2026, 1, 15, 10, 0, 1), 7);
    queueDbEvent(at(2026, 1, 15, 10, 0, 2), 8);
    thread->saveEventLog(at(2026, 1, 15, 10, 0, 3), QStringLiteral("0"));
    QCOMPARE(queuedDbEvents(), 2);
    queueDbEvent(at(2026, 1, 15, 10, 0, 4), 9);
    thread->saveEventLog(at(2026, 1, 15, 10, 0, 4), QStringLiteral("0"));
    QCOMPARE(queuedDbEvents(), 3);

    QVERIFY(QDir(path).removeRecursively());
    thread->saveEventLog(at(2026, 1, 15, 10, 0, 5), QStringLiteral("0"));
    QCOMPARE(queuedDbEvents(), 0);
    QCOMPARE(sqliteRows(path, "select DateTime, Description from alarmdata order by rowid"),
             (QStringList{"2026/01/15 10:00:01|7", "2026/01/15 10:00:02|8", "2026/01/15 10:00:04|9"}));
}

namespace {
// One message caught by recordLine: its type, its category and its text.
struct LoggedLine
{
    QtMsgType type;
    QString category;
    QString text;
};
// Filled only while recordLine is installed, and cleared by the test before installing it.
QList<LoggedLine> loggedLines;

void recordLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    loggedLines.append({type, QString::fromLatin1(context.category), text});
}

// Counts the lines of one type in the history category; each matching comparison adds 1 and any
// other adds 0.
int historyLines(QtMsgType type)
{
    int count = 0;
    for (const LoggedLine &line : std::as_const(loggedLines))
        count += line.type == type && line.category == QLatin1String("kestrava.history");
    return count;
}
}

// Two ways for a pass to fail: the file cannot be opened, or the file opens and every insert is
// aborted by a trigger.
void TestEventLog::lastingFailureLoggedOnce_data()
{
    QTest::addColumn<bool>("unopenable");
    QTest::newRow("file cannot be opened") << true;
    QTest::newRow("insert refused") << false;
}

void TestEventLog::lastingFailureLoggedOnce()
{
    // Retried at every tick while the events cannot be written, but named in one warning
    // when that starts and one line when it ends, not once a second.
    QFETCH(bool, unopenable);
    setProtocol(QStringLiteral("0"));
    const QString path = appPaths.alarmDbDir + "/ThreeUPSEventLog202601.db";
    // In the second case the table is created with a trigger that aborts any insert, so opening
    // succeeds and only the write fails.
    if (unopenable)
        QVERIFY(QDir().mkpath(path)); // a folder where the file should be
    else
        QVERIFY(runRawStatements(path, {historyCreateSql(HistoryFile::EventLog, DeviceFamily::ThreePhaseUps),
                                        "create trigger refuse before insert on alarmdata "
                                        "begin select raise(abort, 'refused'); end"}));
    queueDbEvent(at(2026, 1, 15, 10, 1, 0), 7);
    loggedLines.clear();
    // The previous handler is kept so it can be put back once the ticks are done.
    const QtMessageHandler previous = qInstallMessageHandler(recordLine);
    // Each tick sets the clock to the given second of 10:01 and runs one timer pass.
    const auto tick = [this](int second) {
        env->clock().set(at(2026, 1, 15, 10, 1, second));
        thread->threadTimer();
    };
    // Six failing passes, one per second: enough to show that the warning is not repeated.
    for (int second = 1; second <= 6; ++second)
        tick(second);
    const int warningsWhileFailing = historyLines(QtWarningMsg);
    const int infosWhileFailing = historyLines(QtInfoMsg);
    const int eventsWhileFailing = queuedDbEvents();

    // The cause of the failure is removed, so the next pass can write.
    if (unopenable)
        QDir(path).removeRecursively();
    else
        runRawStatements(path, {"drop trigger refuse"});
    for (int second = 7; second <= 10; ++second)
        tick(second);
    // The handler is restored before the checks, so loggedLines holds only the lines of the ten
    // ticks.
    qInstallMessageHandler(previous);

    // While failing, the single event stays queued, with one warning and no info line.
    QCOMPARE(eventsWhileFailing, 1);
    QCOMPARE(warningsWhileFailing, 1);
    QCOMPARE(infosWhileFailing, 0);
    // The warning names the file path, so the first line caught must contain it.
    QVERIFY2(loggedLines.first().text.contains(path), qPrintable(loggedLines.first().text));
    // Over all ten ticks there is still one warning, plus one info line announcing the recovery.
    QCOMPARE(historyLines(QtWarningMsg), 1);
    QCOMPARE(historyLines(QtInfoMsg), 1);
    QVERIFY2(loggedLines.last().text.contains(path + " is written again"), qPrintable(loggedLines.last().text));
    QCOMPARE(queuedDbEvents(), 0);
    // The event is written exactly once after the recovery.
    QCOMPARE(sqliteRows(path, "select Description from alarmdata"), QStringList{"7"});
}

// The trigger refuses only code 8. The pass must then write neither 7 nor 8 (zero rows), and both
// must return to the queue ahead of any event queued later.
void TestEventLog::failedInsertPutsEventsBackInOrder()
{
    setProtocol(QStringLiteral("0"));
    const QString path = appPaths.alarmDbDir + "/ThreeUPSEventLog202601.db";
    // The second insert of the pass fails: the first must not stay alone in the file.
    QVERIFY(runRawStatements(path, {historyCreateSql(HistoryFile::EventLog, DeviceFamily::ThreePhaseUps),
                                    "create trigger refuse before insert on alarmdata when new.Description = 8 "
                                    "begin select raise(abort, 'refused'); end"}));
    queueDbEvent(at(2026, 1, 15, 10, 0, 1), 7);
    queueDbEvent(at(2026, 1, 15, 10, 0, 2), 8);
    thread->saveEventLog(at(2026, 1, 15, 10, 0, 3), QStringLiteral("0"));
    QCOMPARE(rowCount(path, "alarmdata"), 0);
    // Event 9 is queued after the failed pass, so the queue order 7, 8, 9 shows that the returned
    // events went back in front of it.
    queueDbEvent(at(2026, 1, 15, 10, 0, 4), 9);
    {
        QReadLocker locker(&dbEventQueueLock);
        QCOMPARE(dbEventQueue.size(), 3);
        QCOMPARE(dbEventQueue.at(0).code, 7);
        QCOMPARE(dbEventQueue.at(1).code, 8);
        QCOMPARE(dbEventQueue.at(2).code, 9);
    }
    QVERIFY(runRawStatements(path, {"drop trigger refuse"}));
    // With the trigger gone, one pass writes all three in queue order.
    thread->saveEventLog(at(2026, 1, 15, 10, 0, 5), QStringLiteral("0"));
    QCOMPARE(sqliteRows(path, "select Description from alarmdata order by rowid"), (QStringList{"7", "8", "9"}));
}

// A folder blocks the file, and the queue is filled with 25 more events than kEventQueueLimit, one
// second apart, so a failed pass has to trim it.
void TestEventLog::backlogIsBounded()
{
    setProtocol(QStringLiteral("0"));
    const QString path = appPaths.alarmDbDir + "/ThreeUPSEventLog202601.db";
    QVERIFY(QDir().mkpath(path));
    const int extra = 25;
    const QDateTime first = at(2026, 1, 15, 0, 0, 0);
    {
        QWriteLocker locker(&dbEventQueueLock);
        for (int i = 0; i < int(kEventQueueLimit) + extra; ++i)
            dbEventQueue.append(EventItem{first.addSecs(i), i % 56});
    }
    // The pass must emit this warning; QTest::ignoreMessage fails the test if the message never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("oldest queued events dropped"));
    thread->saveEventLog(at(2026, 1, 15, 10, 0, 3), QStringLiteral("0"));
    // The oldest 25 are dropped: the queue keeps exactly kEventQueueLimit events, the first at
    // first+25 s and the last at first+(limit+24) s.
    QReadLocker locker(&dbEventQueueLock);
    QCOMPARE(int(dbEventQueue.size()), int(kEventQueueLimit));
    QCOMPARE(dbEventQueue.first().time, first.addSecs(extra));
    QCOMPARE(dbEventQueue.last().time, first.addSecs(int(kEventQueueLimit) + extra - 1));
}

// Runs the tests with a core application only, with no GUI.
QTEST_GUILESS_MAIN(TestEventLog)
#include "tst_eventlog.moc"
