// The generation files of every family: names, create texts, rows by position and their
// decimals, replaced period rows and appended day rows, a calendar stepped across a day,
// a month and a year, full precision of the sums, and a period row that survives a
// failed rewrite.
#include "tests/history/historyfixture.h"
#include "tests/support/sqlitelock.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

#include <memory>

namespace {
// Sets the sample count back to zero, then appends each sample through appendPvPowerSample under
// the write lock, as the device thread would.
void setPvSamples(const QList<double> &samples)
{
    QWriteLocker locker(&upsInfo.lock);
    upsInfo.pvPowerSampleCount = 0;
    for (double s : samples)
        upsInfo.appendPvPowerSample(s);
}

// Reads the count under the lock; a successful save empties the samples.
int pvSampleCount()
{
    QReadLocker locker(&upsInfo.lock);
    return upsInfo.pvPowerSampleCount;
}

// Sets one UPS value under the write lock.
void setUpsValue(int index, const QString &text)
{
    QWriteLocker locker(&upsInfo.lock);
    upsInfo.values[index] = text;
}

// Joins a folder and a file name with "/".
QString genFile(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}
}

// Each slot gets a fresh environment and thread. saveAt() drives the timer the way the running
// program does, and the other tests call the save methods directly.
class TestGenFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void upsChain_data();
    void upsChain();
    void inverterChain();
    void inverterDayEnergyInDoublePrecision();
    void calendarSteppedAcrossDayMonthAndYear();
    void sumsKeepFullPrecision_data();
    void sumsKeepFullPrecision();
    void failedRewriteKeepsThePeriodRow();
    void retriedDayCurveRowKeepsItsPvSamples_data();
    void retriedDayCurveRowKeepsItsPvSamples();
    void sumGenReadsWithoutCreating();
    void deletedFolderIsMadeAgain();
    void dayEnergyText_data();
    void dayEnergyText();

private:
    // One tick in the minute before re-arms the save latch, then the tick of the save.
    void saveAt(const QDateTime &t)
    {
        // The tick one minute earlier re-arms the latch, so the following tick at t counts as a
        // new save slot.
        env->clock().set(t.addSecs(-60));
        thread->threadTimer();
        env->clock().set(t);
        // The link is set up with a whole cycle answered just before the save tick, so a test that
        // marked it lost still gets its save.
        setCommState(CommOk);
        thread->threadTimer();
    }

    // Owns the temporary program folder and the clock that saveAt() moves.
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<data_thread> thread;
};

// The link state is left to saveAt(), which sets it before every save.
void TestGenFiles::init()
{
    env = std::make_unique<TestEnv>(at(2026, 1, 15, 10, 0));
    thread = std::make_unique<data_thread>();
}

void TestGenFiles::cleanup()
{
    thread.reset();
    env.reset();
}

// Three-phase texts use one decimal and single-phase texts two. The mean of 100 and 146.92 is
// 123.46, shown as 123.5 at one decimal. A day gen of 12.3456 becomes 12.3 or 12.35, and "20"
// becomes 20.0 or 20.00. idlePower comes from PVPower "0.0" when no sample is left.
void TestGenFiles::upsChain_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("stem");
    QTest::addColumn<QString>("meanPower");
    QTest::addColumn<QString>("dayGen");
    QTest::addColumn<QString>("laterDayGen");
    QTest::addColumn<QString>("idlePower");
    QTest::newRow("three-phase") << "0" << "threeUPS" << "123.5" << "12.3" << "20.0" << "0.0";
    QTest::newRow("single-phase serial") << "1" << "singleUPS" << "123.46" << "12.35" << "20.00" << "0.00";
    // The USB protocol writes the same singleUPS files as the serial one.
    QTest::newRow("single-phase USB") << "2" << "singleUPS" << "123.46" << "12.35" << "20.00" << "0.00";
}

void TestGenFiles::upsChain()
{
    QFETCH(QString, protocol);
    QFETCH(QString, stem);
    QFETCH(QString, meanPower);
    QFETCH(QString, dayGen);
    QFETCH(QString, laterDayGen);
    QFETCH(QString, idlePower);

    setProtocol(protocol);
    setUpsValue(PVPower, QStringLiteral("0.0"));
    setUpsValue(PVDayGen, QStringLiteral("12.3456"));
    setPvSamples({100.0, 146.92}); // mean 123.46
    // One save at 10:05 fills all four files: the day curve, the month, the year and the total.
    saveAt(at(2026, 1, 15, 10, 5, 0));
    QCOMPARE(pvSampleCount(), 0); // the save empties the samples

    const QString day = genFile(appPaths.dayGenDbDir, stem + "daygen20260115.db");
    const QString month = genFile(appPaths.monthGenDbDir, stem + "monthgen202601.db");
    const QString year = genFile(appPaths.yearGenDbDir, stem + "yeargen2026.db");
    const QString total = genFile(appPaths.totalGenDbDir, stem + "totalgen.db");
    // storedCreateText lower-cases "CREATE TABLE", so these are the texts the writers sent.
    QCOMPARE(storedCreateText(day), QStringLiteral("create table daygen(Num varchar,Date varchar,Power varchar)"));
    QCOMPARE(storedCreateText(month), QStringLiteral("create table monthgen(Num varchar,Date varchar,Gen varchar)"));
    QCOMPARE(storedCreateText(year), QStringLiteral("create table yeargen(Num varchar,Date varchar,Gen varchar)"));
    QCOMPARE(storedCreateText(total), QStringLiteral("create table totalgen(Date varchar,Gen varchar)"));

    // Num counts five-minute slots from midnight: 10:05 is 10 × 12 + 1 = 121. The month row is
    // keyed by day 15, the year row by month 1 and the total row by the year.
    QCOMPARE(tableRows(day, "daygen"), QStringList{"121|2026/01/15 10:05|" + meanPower});
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|2026/01/15|" + dayGen});
    QCOMPARE(tableRows(year, "yeargen"), QStringList{"1|2026/01|" + dayGen});
    QCOMPARE(tableRows(total, "totalgen"), QStringList{"2026|" + dayGen});

    // The next save: no sample since (the current PV power instead), the period rows replaced.
    setUpsValue(PVDayGen, QStringLiteral("20"));
    // The save at 10:10:03 is stored as 10:10 in slot 122. The day curve gains a row, while the
    // month, year and total rows are replaced in place.
    saveAt(at(2026, 1, 15, 10, 10, 3));
    QCOMPARE(tableRows(day, "daygen"),
             (QStringList{"121|2026/01/15 10:05|" + meanPower, "122|2026/01/15 10:10|" + idlePower}));
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|2026/01/15|" + laterDayGen});
    QCOMPARE(tableRows(year, "yeargen"), QStringList{"1|2026/01|" + laterDayGen});
    QCOMPARE(tableRows(total, "totalgen"), QStringList{"2026|" + laterDayGen});
}

// The inverter's day curve stores the value at index 131 as held. Its day energy is the lifetime
// counter minus the day's first counter reading.
void TestGenFiles::inverterChain()
{
    setProtocol(QStringLiteral("3"));
    setInverterValue(InverterInfo::kLifetimeEnergyIndex, QStringLiteral("1500.5"));
    setInverterValue(131, QStringLiteral("850"));
    saveAt(at(2026, 1, 15, 0, 0, 0));

    // Two working files, the counter readings and the day energy, are named per day but kept in
    // the total folder.
    const QString counter = genFile(appPaths.totalGenDbDir, "zq700_4000kxtotalgen20260115.db");
    const QString energy = genFile(appPaths.totalGenDbDir, "zq700_4000kxdaygen20260115.db");
    const QString day = genFile(appPaths.dayGenDbDir, "zq700_4000kxdaygen20260115.db");
    const QString month = genFile(appPaths.monthGenDbDir, "zq700_4000kxmonthgen202601.db");
    const QString year = genFile(appPaths.yearGenDbDir, "zq700_4000kxyeargen2026.db");
    const QString total = genFile(appPaths.totalGenDbDir, "zq700_4000kxtotalgen.db");
    QCOMPARE(storedCreateText(counter), QStringLiteral("create table totalgenbyday(Date varchar,totalgen varchar)"));
    QCOMPARE(storedCreateText(energy), QStringLiteral("create table daygen(date varchar,daygen varchar)"));
    QCOMPARE(storedCreateText(day), QStringLiteral("create table daygen(num varchar, date varchar,power varchar)"));
    QCOMPARE(storedCreateText(month), QStringLiteral("create table monthgen(num varchar, Date varchar,Gen varchar)"));
    QCOMPARE(storedCreateText(year), QStringLiteral("create table yeargen(num varchar, Date varchar,Gen varchar)"));
    QCOMPARE(storedCreateText(total), QStringLiteral("create table totalgen(Date varchar,Gen varchar)"));

    // The first save of the day: the day's energy starts at "0".
    QCOMPARE(tableRows(counter, "totalgenbyday"), QStringList{"20260115 00:00|1500.5"});
    QCOMPARE(tableRows(energy, "daygen"), QStringList{"20260115 00:00|0"});
    QCOMPARE(tableRows(day, "daygen"), QStringList{"0|2026/01/15 00:00|850"});
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|20260115|0"});
    QCOMPARE(tableRows(year, "yeargen"), QStringList{"1|2026/01|0.00"});
    QCOMPARE(tableRows(total, "totalgen"), QStringList{"2026|0.00"});

    setInverterValue(InverterInfo::kLifetimeEnergyIndex, QStringLiteral("1512.0"));
    setInverterValue(131, QStringLiteral("910"));
    // The second save gives a day energy of 1512.0 − 1500.5 = 11.5, which carries into the month,
    // year and total rows.
    saveAt(at(2026, 1, 15, 0, 5, 0));
    QCOMPARE(tableRows(counter, "totalgenbyday"),
             (QStringList{"20260115 00:00|1500.5", "20260115 00:05|1512.0"}));
    QCOMPARE(tableRows(energy, "daygen"), (QStringList{"20260115 00:00|0", "20260115 00:05|11.5"}));
    QCOMPARE(tableRows(day, "daygen"),
             (QStringList{"0|2026/01/15 00:00|850", "1|2026/01/15 00:05|910"}));
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|20260115|11.5"});
    QCOMPARE(tableRows(year, "yeargen"), QStringList{"1|2026/01|11.50"});
    QCOMPARE(tableRows(total, "totalgen"), QStringList{"2026|11.50"});

    // Lost and regained within 00:05: the slot is saved already, so the working files and
    // the curve keep their one row of it, and the period rows stay one each.
    setCommState(CommLost);
    thread->threadTimer();
    setInverterValue(InverterInfo::kLifetimeEnergyIndex, QStringLiteral("1513"));
    saveAt(at(2026, 1, 15, 0, 5, 40));
    QCOMPARE(rowCount(counter, "totalgenbyday"), 2);
    QCOMPARE(rowCount(day, "daygen"), 2);
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|20260115|11.5"});
    // selectGen with kind 4 at 00:06 still gives back the 11.5 saved in that slot.
    QCOMPARE(thread->selectGen(at(2026, 1, 15, 0, 6), 4), QStringLiteral("11.5"));
}

// Protocol 4 uses the inverter files too. The difference is taken in double precision and written
// with two decimals, and the same text is put back into the shared day energy value.
void TestGenFiles::inverterDayEnergyInDoublePrecision()
{
    // In single precision 45690.37 - 45678.9 gives 11.46875, stored as 11.4688.
    setProtocol(QStringLiteral("4"));
    setInverterValue(InverterInfo::kLifetimeEnergyIndex, QStringLiteral("45678.9"));
    saveAt(at(2026, 1, 15, 8, 0, 0));
    setInverterValue(InverterInfo::kLifetimeEnergyIndex, QStringLiteral("45690.37"));
    saveAt(at(2026, 1, 15, 8, 5, 0));
    const QString energy = genFile(appPaths.totalGenDbDir, "zq700_4000kxdaygen20260115.db");
    QCOMPARE(sqliteRows(energy, "select daygen from daygen"), (QStringList{"0", "11.47"}));
    QCOMPARE(inverterValueNow(InverterInfo::kDayEnergyIndex), QStringLiteral("11.47"));
}

// Four saves with one sample of 10.0 each. The day gens 4 and 5 fall in December 2026, and 1 then
// 1.5 fall on 1 January 2027, where the second replaces the first.
void TestGenFiles::calendarSteppedAcrossDayMonthAndYear()
{
    setProtocol(QStringLiteral("1"));
    const struct
    {
        QDateTime time;
        const char *dayGen;
    } saves[] = {
        {at(2026, 12, 30, 23, 55, 0), "4"},
        {at(2026, 12, 31, 23, 55, 0), "5"},
        {at(2027, 1, 1, 0, 0, 0), "1"},
        {at(2027, 1, 1, 0, 5, 0), "1.5"},
    };
    // Each save sets its day gen and a fresh single sample, so every save has a mean to store.
    for (const auto &save : saves) {
        setUpsValue(PVDayGen, QLatin1String(save.dayGen));
        setPvSamples({10.0});
        saveAt(save.time);
    }
    const QString months = appPaths.monthGenDbDir;
    // December's year row is 4 + 5 = 9.00. The total has one row per year. The 2027 day curve
    // starts again at slot 0 for 00:00.
    QCOMPARE(tableRows(months + "/singleUPSmonthgen202612.db", "monthgen"),
             (QStringList{"30|2026/12/30|4.00", "31|2026/12/31|5.00"}));
    QCOMPARE(tableRows(months + "/singleUPSmonthgen202701.db", "monthgen"),
             QStringList{"1|2027/01/01|1.50"});
    QCOMPARE(tableRows(appPaths.yearGenDbDir + "/singleUPSyeargen2026.db", "yeargen"),
             QStringList{"12|2026/12|9.00"});
    QCOMPARE(tableRows(appPaths.yearGenDbDir + "/singleUPSyeargen2027.db", "yeargen"),
             QStringList{"1|2027/01|1.50"});
    QCOMPARE(tableRows(appPaths.totalGenDbDir + "/singleUPStotalgen.db", "totalgen"),
             (QStringList{"2026|9.00", "2027|1.50"}));
    QCOMPARE(rowCount(appPaths.dayGenDbDir + "/singleUPSdaygen20261231.db", "daygen"), 1);
    QCOMPARE(sqliteRows(appPaths.dayGenDbDir + "/singleUPSdaygen20270101.db", "select Num, Date from daygen"),
             (QStringList{"0|2027/01/01 00:00", "1|2027/01/01 00:05"}));
}

// The three-phase total is written with one decimal and the others with two.
void TestGenFiles::sumsKeepFullPrecision_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("total");
    QTest::newRow("three-phase") << "0" << "1234567.8";
    QTest::newRow("single-phase") << "1" << "1234567.80";
    QTest::newRow("inverter") << "3" << "1234567.80";
}

// The year file holds 1234000.5 and 567.3. Their sum 1234567.8 must come through sumGen with kind
// 6 and into the total row without losing digits. The inverter writes its total through
// saveTotalGen, which takes no protocol.
void TestGenFiles::sumsKeepFullPrecision()
{
    QFETCH(QString, protocol);
    QFETCH(QString, total);
    const DeviceFamily family = deviceFamily(protocol);
    const QString year = historyFilePath(HistoryFile::YearGen, family, QDate(2026, 1, 15));
    QVERIFY(runRawStatements(year, {historyCreateSql(HistoryFile::YearGen, family),
                                    "insert into yeargen values('1','2026/01','1234000.5')",
                                    "insert into yeargen values('2','2026/02','567.3')"}));
    QCOMPARE(thread->sumGen("2026", 6, protocol), QStringLiteral("1234567.8"));
    if (family == DeviceFamily::Inverter)
        thread->saveTotalGen(at(2026, 3, 1, 0, 0));
    else
        thread->saveTotal(at(2026, 3, 1, 0, 0), protocol);
    QCOMPARE(sqliteRows(historyFilePath(HistoryFile::TotalGen, family, QString()), "select * from totalgen"),
             QStringList{"2026|" + total});
}

// The month row already holds 7.00, and the trigger aborts any insert. The failed rewrite must
// leave 7.00 in place rather than a deleted row. Once the trigger is dropped, the next save
// replaces it with 8.00.
void TestGenFiles::failedRewriteKeepsThePeriodRow()
{
    setProtocol(QStringLiteral("1"));
    // The insert fails after the delete has run, as a full disk would make it.
    const QString trigger = QStringLiteral("create trigger refuse before insert on monthgen "
                                           "begin select raise(abort, 'disk full'); end");
    const QString month = historyFilePath(HistoryFile::MonthGen, DeviceFamily::SinglePhaseUps, QDate(2026, 1, 15));
    QVERIFY(runRawStatements(month, {historyCreateSql(HistoryFile::MonthGen, DeviceFamily::SinglePhaseUps),
                                     "insert into monthgen values('15','2026/01/15','7.00')", trigger}));
    setUpsValue(PVDayGen, QStringLiteral("8"));
    thread->saveMonth(at(2026, 1, 15, 10, 5), QStringLiteral("1"));
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|2026/01/15|7.00"});

    QVERIFY(runRawStatements(month, {"drop trigger refuse"}));
    thread->saveMonth(at(2026, 1, 15, 10, 10), QStringLiteral("1"));
    QCOMPARE(tableRows(month, "monthgen"), QStringList{"15|2026/01/15|8.00"});
}

void TestGenFiles::retriedDayCurveRowKeepsItsPvSamples_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("row");
    QTest::newRow("three-phase") << "0" << "121|2026/01/15 10:05|123.5";
    QTest::newRow("single-phase") << "1" << "121|2026/01/15 10:05|123.46";
}

// While another connection holds the day curve's write lock, the save at 10:05 cannot insert its
// row. The two samples must survive, so that the retry one second later stores their mean and only
// then empties them.
void TestGenFiles::retriedDayCurveRowKeepsItsPvSamples()
{
    QFETCH(QString, protocol);
    QFETCH(QString, row);
    setProtocol(protocol);
    const DeviceFamily family = deviceFamily(protocol);
    const QString day = historyFilePath(HistoryFile::DayGen, family, QDate(2026, 1, 15));
    QVERIFY(runRawStatements(day, {historyCreateSql(HistoryFile::DayGen, family)}));
    setUpsValue(PVPower, QStringLiteral("0"));
    setPvSamples({100.0, 146.92});
    {
        // Another program writes to the day curve: the save reads it, makes its row, and
        // the insert runs out of time.
        const ShortBusyWait shortWait;
        // The holder keeps the lock until release(), and shortWait lives through the whole block.
        SqliteLockHolder holder;
        QVERIFY(holder.start({day}, SqliteLockHolder::kUntilReleased, SqliteLockHolder::WritesOnly));
        saveAt(at(2026, 1, 15, 10, 5, 0));
        QVERIFY(holder.release());
    }
    // No row was stored and both samples are still held.
    QCOMPARE(rowCount(day, "daygen"), 0);
    QCOMPARE(pvSampleCount(), 2);

    // The retry in the next tick stores the mean of the same samples.
    env->clock().set(at(2026, 1, 15, 10, 5, 1));
    // The next tick retries the missed slot with the same samples.
    thread->threadTimer();
    QCOMPARE(tableRows(day, "daygen"), QStringList{row});
    QCOMPARE(pvSampleCount(), 0);
}

// Kind 5 reads a month file and kind 6 a year file, and kind 7 gives an empty result. A missing
// file gives an empty result and creates no file in either folder.
void TestGenFiles::sumGenReadsWithoutCreating()
{
    QCOMPARE(thread->sumGen("202601", 5, "0"), QString()); // no file
    QCOMPARE(thread->sumGen("2026", 6, "3"), QString());
    QCOMPARE(thread->sumGen("202601", 7, "0"), QString()); // no such kind
    QVERIFY(QDir(appPaths.monthGenDbDir).isEmpty());
    QVERIFY(QDir(appPaths.yearGenDbDir).isEmpty());

    const QString month = historyFilePath(HistoryFile::MonthGen, DeviceFamily::ThreePhaseUps, QString("202601"));
    // Running no statements leaves a database file without the table, and that sums to "0".
    QVERIFY(runRawStatements(month, {}));
    QCOMPARE(thread->sumGen("202601", 5, "0"), QStringLiteral("0")); // a file without its table
    QVERIFY(runRawStatements(month, {historyCreateSql(HistoryFile::MonthGen, DeviceFamily::ThreePhaseUps),
                                     "insert into monthgen values('1','2026/01/01','1.25')",
                                     "insert into monthgen values('2','2026/01/02','')",
                                     "insert into monthgen values('3','2026/01/03','n/a')",
                                     "insert into monthgen values('4','2026/01/04','2.5')"}));
    // Only the rows that hold numbers add up: 1.25 + 2.5 = 3.75. The empty text and "n/a" add
    // nothing.
    QCOMPARE(thread->sumGen("202601", 5, "0"), QStringLiteral("3.75"));
    // A period that is not one names no other file.
    QCOMPARE(thread->sumGen("../x", 5, "0"), QString());
}

// The day curve's folder is deleted before the save, which must create it again and write its one
// row.
void TestGenFiles::deletedFolderIsMadeAgain()
{
    setProtocol(QStringLiteral("0"));
    QVERIFY(QDir(appPaths.dayGenDbDir).removeRecursively());
    saveAt(at(2026, 1, 15, 10, 5, 0));
    QCOMPARE(rowCount(appPaths.dayGenDbDir + "/threeUPSdaygen20260115.db", "daygen"), 1);
}

void TestGenFiles::dayEnergyText_data()
{
    QTest::addColumn<double>("kWh");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0";
    QTest::newRow("one decimal") << 11.5 << "11.5";
    QTest::newRow("rounded") << 1234.5678 << "1234.57";
    QTest::newRow("whole") << 12.0 << "12";
    QTest::newRow("float noise") << (45690.37 - 45678.9) << "11.47";
    QTest::newRow("below a hundredth") << 0.004 << "0";
}

void TestGenFiles::dayEnergyText()
{
    QFETCH(double, kWh);
    QFETCH(QString, text);
    QCOMPARE(formatDayEnergy(kWh), text);
}

// Runs the tests with a core application only, with no GUI.
QTEST_GUILESS_MAIN(TestGenFiles)
#include "tst_genfiles.moc"
