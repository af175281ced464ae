// Clearing and CSV export of history files, against real files and the recording dialog
// seam: every kind and family, the dialog's answers, missing and hostile periods, quoting,
// targets that cannot be written, clears that cannot delete, and a history folder behind a
// link of the user's own or of another user.
#include "bridge/qmlobject.h"
#include "core/base/dialogs.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/events.h"
#include "history/csvwriter.h"
#include "history/historybrowser.h"
#include "history/historyio.h"
#include "tests/bridge/bridgefixture.h"
#include "tests/bridge/historyfixture.h"
#include "tests/core/dbfixture.h"
#include "tests/support/fullfolder.h"
#include "tests/support/nameswapper.h"
#include "tests/support/otheruser.h"
#include "tests/support/recordingdialogs.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/testenv.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Lets the HistoryKind enum be held in QTest data columns and read back with QFETCH; without it,
// addColumn<HistoryKind> and QFETCH(HistoryKind, ...) would not compile.
Q_DECLARE_METATYPE(HistoryKind)

namespace {
// Builds the JSON text that handleOperReportRecord takes. For example, ("report_day", "save",
// "20260115") gives {"type":"report_day","operation":"save","datetime":"20260115"}. Values are put
// in as they come, so none of them may hold a double quote or a backslash if the text is to stay
// JSON.
QString opRequest(const QString &type, const QString &operation, const QString &datetime)
{
    return QStringLiteral("{\"type\":\"%1\",\"operation\":\"%2\",\"datetime\":\"%3\"}").arg(type, operation, datetime);
}

// Gives "<missing>" when the file cannot be opened. A comparison then fails with a readable value,
// and an absent file never passes as an empty one.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Changes the language under the settings write lock. The tests use "0" for Chinese and "1" for
// English, as exports() reads it.
void setLang(const QString &lang)
{
    QWriteLocker l(&settingsLock);
    systemSettings.lang = lang;
}
}

// Each test starts from a fresh temporary root, home folder, bridge and recording dialogs, made in
// init() and dropped in cleanup().
class TestHistoryExport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void exports_data();
    void exports();
    void csvQuoting_data();
    void csvQuoting();
    void cancelledDialogTouchesNothing();
    void missingOrHostilePeriodWritesHeaderOnly_data();
    void missingOrHostilePeriodWritesHeaderOnly();
    void unwritableTargetIsReported_data();
    void unwritableTargetIsReported();
    void fullDiskIsNamed_data();
    void fullDiskIsNamed();
    void unreadableHistoryWritesNothing_data();
    void unreadableHistoryWritesNothing();
    void refusedTargetIsLeftAsItIs_data();
    void refusedTargetIsLeftAsItIs();
    void eventCodeWithoutNumberHasNoText_data();
    void eventCodeWithoutNumberHasNoText();
    void twoExportsInARow();
    void exportNotSyncedIsToldAsWritten();
    void exportIntoASwappedFolderLandsNowhereElse();
    void clears_data();
    void clears();
    void hostileClearDeletesNothing_data();
    void hostileClearDeletesNothing();
    void failedClearKeepsThePage();
    void otherOperationsDoNothing();
    void linkedHistoryFolder_data();
    void linkedHistoryFolder();

private:
    // A path right under the temporary root, outside the program's own folders, for chosen export
    // targets and planted files.
    QString target(const QString &name) const { return env->root() + QLatin1Char('/') + name; }
    // The save dialog starts there, with the export's name.
    QString documents() const { return env->root() + QStringLiteral("/home/Documents"); }
    // Owns the temporary root. It is reset last in cleanup(), after the bridge and the home that
    // live inside it.
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScopedHome> home;
    std::unique_ptr<qmlobject> bridge;
    // Stands in for the dialogs. saveAnswer is the path the save dialog returns, and an empty one
    // is a cancel. saveCalls and boxes record each dialog and message box in the order shown.
    RecordingDialogs answers;
};

void TestHistoryExport::init()
{
    // The bridge is made only after settings and event texts are loaded. The dialogs are reset and
    // installed last, so each test starts with no recorded calls.
    env = std::make_unique<TestEnv>();
    home = std::make_unique<ScopedHome>(env->root() + QStringLiteral("/home"), true);
    loadAllSettings();
    initEventTexts();
    bridge = std::make_unique<qmlobject>();
    setDeviceState(QStringLiteral("0"), Masks(), CommOk);
    // A fresh RecordingDialogs, so calls and boxes of one test never count in the next.
    answers = RecordingDialogs();
    setDialogs(&answers);
}

void TestHistoryExport::cleanup()
{
    // The dialog seam is taken away before the bridge goes. The rest is dropped in the reverse
    // order of its making.
    setDialogs(nullptr);
    bridge.reset();
    home.reset();
    env.reset();
    // Once the bridge is gone, no database connection may stay open. A test that leaves one behind
    // fails here.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
}

void TestHistoryExport::exports_data()
{
    // protocol picks the device family through deviceFamily(). lang is "0" for Chinese and "1" for
    // English. defaultName is the name the save dialog offers in Documents. firstLines is the
    // expected header and first row, or empty when only the column counts are checked.
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<HistoryKind>("kind");
    QTest::addColumn<QString>("defaultName");
    QTest::addColumn<QString>("firstLines");

    // The rows are stored as 00:05 and then 00:10, yet the first data line is 00:10,7: the export
    // lists the newest row first.
    QTest::newRow("day, inverter, Chinese") << "3" << "0" << HistoryKind::ReportDay << "DayReport20260115.csv"
                                            << QString::fromUtf8("日期,功率(W)\n2026/01/15 00:10,7\n");
    QTest::newRow("day, UPS, English") << "0" << "1" << HistoryKind::ReportDay << "DayReport20260115.csv"
                                       << "Date,Power(KW)\n2026/01/15 00:10,7\n";
    // The month rows are stored for the 1st and then the 2nd; the 2nd, with 4, comes first.
    QTest::newRow("month") << "1" << "1" << HistoryKind::ReportMonth << "MonthReport202601.csv"
                           << "Date,Gen(KWH)\n2026/01/02,4\n";
    QTest::newRow("year, Chinese") << "2" << "0" << HistoryKind::ReportYear << "YearReport2026.csv"
                                   << QString::fromUtf8("日期,发电量(KWH)\n2026/02,40\n");
    // Eighteen header names: the time and seventeen values, a1 to a17, in stored order.
    QTest::newRow("snapshots, inverter") << "4" << "1" << HistoryKind::AnalogRecord
                                         << "DataRecord_ZQ700_4000KX20260115.csv"
                                         << "DateTime,InputVolt(V),InputFreq(Hz),BypVolt(V),BypFreq(Hz),OutputVolt(V),"
                                            "OutputFreq(Hz),OutputActivePower(W),OutputApparentPower(W),"
                                            "OutputLoadPercent(%),OutputPowerFactor,MachineTemp,BattVolt(V),"
                                            "BattRemainCap,PVVolt(V),PVPower(W),PVDayGen(KWH),PVTotalGen(KWH)\n"
                                            "2026/01/15 10:05,a1,a2,a3,a4,a5,a6,a7,a8,a9,a10,a11,a12,a13,a14,a15,"
                                            "a16,a17\n";
    QTest::newRow("snapshots, single-phase") << "1" << "1" << HistoryKind::AnalogRecord << "DataRecord_s20260115.csv"
                                             << "";
    QTest::newRow("events, three-phase") << "0" << "1" << HistoryKind::EventRecord << "EventRecord202601.csv" << "";
    QTest::newRow("events, single-phase") << "1" << "1" << HistoryKind::EventRecord << "EventRecord_s202601.csv"
                                          << "";
    QTest::newRow("events, inverter") << "3" << "1" << HistoryKind::EventRecord << "ZQ700_4000KXEventRecord202601.csv"
                                      << "";
    // The stored SMS rows have a fourth field, "1" or "0", that the three CSV columns leave out.
    // The newest row, with its non-ASCII text, comes first as UTF-8.
    QTest::newRow("SMS, Chinese") << "0" << "0" << HistoryKind::SmsRecord << "SMSRecord202601.csv"
                                  << QString::fromUtf8("日期时间,手机号码,事件描述\n2026/01/15 10:05:00,5552,短信\n");
}

void TestHistoryExport::exports()
{
    QFETCH(QString, protocol);
    QFETCH(QString, lang);
    QFETCH(HistoryKind, kind);
    QFETCH(QString, defaultName);
    QFETCH(QString, firstLines);
    setProtocol(protocol);
    setLang(lang);
    const DeviceFamily family = deviceFamily(protocol);
    const HistoryFile file = historyKindFile(kind);
    // The period text takes the form the default names show. The day's period is 20260115, the
    // month's and the logs' 202601, and the year's 2026.
    const QString period = periodText(historyPeriod(file), QDate(2026, 1, 15));
    QList<QStringList> rows;
    // Each kind gets two rows in its own stored shape, so each export must tell "2 rows".
    switch (kind) {
    case HistoryKind::ReportDay: rows = {dayRow(0, 5, "6"), dayRow(0, 10, "7")}; break;
    case HistoryKind::ReportMonth: rows = {{"1", "2026/01/01", "3"}, {"2", "2026/01/02", "4"}}; break;
    case HistoryKind::ReportYear: rows = {{"1", "2026/01", "30"}, {"2", "2026/02", "40"}}; break;
    case HistoryKind::AnalogRecord:
        rows = {analogRow(family, "2026/01/15 10:00"), analogRow(family, "2026/01/15 10:05")};
        break;
    case HistoryKind::EventRecord:
        rows = {eventRow(family, "2026/01/15 10:00:00", "56"), eventRow(family, "2026/01/15 10:05:00", "5")};
        break;
    case HistoryKind::SmsRecord:
        rows = {{"2026/01/15 10:00:00", "5551", "a", "1"}, {"2026/01/15 10:05:00", "5552", QString::fromUtf8("短信"), "0"}};
        break;
    }
    QVERIFY(writeHistoryRows(file, family, period, rows));
    answers.saveAnswer = target("out.csv");

    // The request's type comes from historyKindType(), and its period is the one the file was
    // written under.
    bridge->handleOperReportRecord(opRequest(historyKindType(kind), "save", period));

    // The save dialog is asked exactly once, with no parent. Its title, starting path and filter
    // are all in the chosen language, and the path is Documents plus the default name.
    QCOMPARE(answers.saveCalls.size(), 1);
    const bool zh = lang == QLatin1String("0");
    QCOMPARE(answers.saveCalls.at(0),
             (RecordingDialogs::FileCall{nullptr, zh ? QString::fromUtf8("另存为") : QStringLiteral("Save As"),
                                         documents() + QLatin1Char('/') + defaultName,
                                         zh ? QString::fromUtf8("CSV 文件 (*.csv)") : QStringLiteral("CSV files (*.csv)")}));
    // The end is told, with what was written where.
    QCOMPARE(answers.icons(), QList<QMessageBox::Icon>{QMessageBox::Information});
    // The path in the message uses native separators.
    QCOMPARE(answers.texts(), QStringList{(zh ? QString::fromUtf8("已将 2 行保存到 %1。") : QStringLiteral("Saved 2 rows to %1."))
                                              .arg(QDir::toNativeSeparators(answers.saveAnswer))});
    const QString csv = QString::fromUtf8(readAll(answers.saveAnswer));
    // A new file is its owner's alone by its own mode, whatever the process's umask.
    struct stat made {};
    // stat follows the chosen name to the file written there. Only the permission bits are
    // compared.
    QCOMPARE(::stat(QFile::encodeName(answers.saveAnswer).constData(), &made), 0);
    QCOMPARE(made.st_mode & 0777, mode_t(0600));
    // A file of header plus two rows, each ending in a line end, splits into four parts. The last
    // part is empty.
    QStringList lines = csv.split('\n');
    QCOMPARE(lines.size(), 4); // header, two rows, the empty text after the last line end
    QCOMPARE(lines.last(), QString());
    if (!firstLines.isEmpty())
        QCOMPARE(lines.mid(0, 2).join('\n') + '\n', firstLines);

    // The header has one column for each header source of the kind and family: commas plus one.
    const QList<const char *> sources = csvHeaderSources(kind, family);
    QCOMPARE(lines.at(0).count(',') + 1, sources.size());
    // The rows were stored 10:00 with code 56 and 10:05 with code 5. The 10:05 row comes first,
    // and its second field is v1.
    if (kind == HistoryKind::EventRecord) {
        // The newest first; its last field is the event text of the stored code.
        const QStringList &texts = family == DeviceFamily::Inverter ? inverterEventTexts : upsEventTexts;
        QCOMPARE(lines.at(0).section(',', -1), QStringLiteral("Description"));
        QCOMPARE(lines.at(1).section(',', 0, 1), QStringLiteral("2026/01/15 10:05:00,v1"));
        // The text is compared through csvField, so an event text that holds a comma or quote must
        // come out quoted the same way.
        QCOMPARE(lines.at(1).section(',', -1), csvField(texts.at(5)));
        QCOMPARE(lines.at(2).section(',', -1), csvField(texts.at(56)));
        // Data row and header have the same number of commas, so the description never shifts a
        // column.
        QCOMPARE(lines.at(1).count(','), lines.at(0).count(','));
    }
    // A snapshot row has one comma fewer than the file's column count: every stored column is
    // written, nothing more.
    if (kind == HistoryKind::AnalogRecord)
        QCOMPARE(lines.at(1).count(','), historyColumnCount(file, family) - 1);
    // The header list of the kind keeps the texts of this export.
    const QStringList *header = kind == HistoryKind::ReportDay     ? &bridge->dayHeader
                                : kind == HistoryKind::ReportMonth ? &bridge->monthHeader
                                : kind == HistoryKind::ReportYear  ? &bridge->yearHeader
                                : kind == HistoryKind::AnalogRecord ? &bridge->analogHeader
                                : kind == HistoryKind::EventRecord ? &bridge->eventHeader
                                                                   : &bridge->smsHeader;
    QCOMPARE(header->join(','), lines.at(0));
    // The export's translator is gone again.
    QCOMPARE(QCoreApplication::translate("qmlobject", "Date"), QStringLiteral("Date"));
}

void TestHistoryExport::csvQuoting_data()
{
    // A field is quoted when it holds a comma, a double quote, a line feed or a carriage return,
    // and a quote inside is doubled. Semicolons, blanks and non-ASCII text go out as they are, the
    // last as UTF-8.
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "12.5" << "12.5";
    QTest::newRow("comma") << "1,5" << "\"1,5\"";
    QTest::newRow("double quote") << "say \"hi\"" << "\"say \"\"hi\"\"\"";
    QTest::newRow("comma and double quote") << "a, \"b\"" << "\"a, \"\"b\"\"\"";
    QTest::newRow("line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb" << "\"a\rb\"";
    QTest::newRow("semicolon and blanks stay") << " a; b " << " a; b ";
    QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("短信 ü") << QString::fromUtf8("短信 ü");
}

void TestHistoryExport::csvQuoting()
{
    QFETCH(QString, value);
    QFETCH(QString, field);
    // One SMS row whose event text is the value under test. As the third and last field, it ends
    // the line.
    QVERIFY(writeHistoryRows(HistoryFile::SmsLog, DeviceFamily::ThreePhaseUps, "202601",
                             {{"2026/01/15 10:00:00", "5551", value, "1"}}));
    answers.saveAnswer = target("sms.csv");
    bridge->handleOperReportRecord(opRequest("record_smsdata", "save", "202601"));
    // The whole file is compared byte for byte: header, the one row and a single line end.
    QCOMPARE(readAll(answers.saveAnswer),
             ("DateTime,phone,event\n2026/01/15 10:00:00,5551," + field + "\n").toUtf8());
}

void TestHistoryExport::cancelledDialogTouchesNothing()
{
    // Nothing is written first. The snapshot takes the day history folder and everything under the
    // root.
    const QStringList before = folderSnapshot(appPaths.dayGenDbDir) + folderSnapshot(env->root());
    answers.saveAnswer.clear();
    // An empty saveAnswer makes the save dialog answer as cancelled.
    bridge->handleOperReportRecord(opRequest("report_day", "save", "20260115"));
    // The dialog is still asked once, but no file appears or changes and no box follows.
    QCOMPARE(answers.saveCalls.size(), 1);
    QCOMPARE(folderSnapshot(appPaths.dayGenDbDir) + folderSnapshot(env->root()), before);
    QCOMPARE(answers.boxes.size(), 0);
}

void TestHistoryExport::missingOrHostilePeriodWritesHeaderOnly_data()
{
    QTest::addColumn<QString>("datetime");
    QTest::addColumn<QString>("defaultName");
    // Only a period that names a file fits in the default name. Every other text gives the bare
    // "EventRecord.csv". "202601/../202601" would reach the stored file if it were joined into a
    // path, yet it still yields a header alone.
    QTest::newRow("no file for the period") << "202501" << "EventRecord202501.csv";
    QTest::newRow("no period") << "" << "EventRecord.csv";
    QTest::newRow("climbs out") << "/../../../x" << "EventRecord.csv";
    QTest::newRow("absolute") << "/" << "EventRecord.csv";
    QTest::newRow("the period and more") << "202601/../202601" << "EventRecord.csv";
}

void TestHistoryExport::missingOrHostilePeriodWritesHeaderOnly()
{
    QFETCH(QString, datetime);
    QFETCH(QString, defaultName);
    // A file the hostile texts would reach if they were used as they come.
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, DeviceFamily::ThreePhaseUps, "202601",
                             {eventRow(DeviceFamily::ThreePhaseUps, "2026/01/15 10:00:00", "5")}));
    const QStringList before = folderSnapshot(appPaths.alarmDbDir);
    answers.saveAnswer = target("events.csv");
    bridge->handleOperReportRecord(opRequest("record_eventdata", "save", datetime));
    QCOMPARE(answers.saveCalls.at(0).dir, documents() + QLatin1Char('/') + defaultName);
    const QByteArray csv = readAll(answers.saveAnswer);
    // One line end only: the header, with no rows.
    QCOMPARE(csv.count('\n'), 1);
    QVERIFY(csv.startsWith("DateTime,BatteryDischageTime(M),"));
    // A lookup of a missing period must not leave a new, empty database in the event folder.
    QCOMPARE(folderSnapshot(appPaths.alarmDbDir), before); // no empty database appeared
}

void TestHistoryExport::unwritableTargetIsReported_data()
{
    QTest::addColumn<QString>("where");
    // /proc takes no new files, the second folder is never made, and the third target is a folder
    // made below.
    QTest::newRow("folder that takes no files") << "/proc/kestrava-export.csv";
    QTest::newRow("folder that does not exist") << "missing-folder/out.csv";
    QTest::newRow("target that is a folder") << "folder";
}

void TestHistoryExport::unwritableTargetIsReported()
{
    QFETCH(QString, where);
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, DeviceFamily::ThreePhaseUps, "20260115", {dayRow(0, 5, "6")}));
    QVERIFY(QDir(env->root()).mkdir("folder"));
    // Absolute targets are used as they stand. The others go under the root.
    answers.saveAnswer = where.startsWith('/') ? where : target(where);
    const QStringList before = folderSnapshot(env->root());
    bridge->handleOperReportRecord(opRequest("report_day", "save", "20260115"));
    // One warning box whose text starts with "The CSV file ".
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Warning);
    QVERIFY2(answers.boxes.at(0).text.startsWith("The CSV file "), qPrintable(answers.boxes.at(0).text));
    // The root is unchanged, so no partial or temporary file is left beside the target.
    QCOMPARE(folderSnapshot(env->root()), before);
    // The targets stay absent, except "folder", which was there before.
    QVERIFY(!QFileInfo::exists(where) || where == "folder");
}

void TestHistoryExport::fullDiskIsNamed_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("reason");
    // When true, the chosen name is a link under the root that leads to day.csv on the full file
    // system.
    QTest::addColumn<bool>("throughLink"); // the name chosen is the user's own link to the full disk
    QTest::newRow("English") << "1" << "the disk is full" << false;
    QTest::newRow("Chinese") << "0" << QString::fromUtf8("磁盘已满") << false;
    // Was told as "day.csv is a link", the name chosen.
    QTest::newRow("through the user's own link") << "1" << "the disk is full" << true;
}

// An export onto a full disk said "Unknown error", or that it had saved an empty file.
void TestHistoryExport::fullDiskIsNamed()
{
    QFETCH(QString, lang);
    QFETCH(QString, reason);
    QFETCH(bool, throughLink);
    // A small file system is mounted on root/usb and filled. Where mounting is not allowed, the
    // test is skipped rather than failed.
    const QString folder = target("usb");
    QVERIFY(QDir().mkpath(folder));
    FullFolder full;
    if (!full.mount(folder))
        QSKIP("mounting a small file system is not allowed here");
    QVERIFY(full.fill());
    setLang(lang);
    QList<QStringList> rows;
    // Fifty five-minute slots, from hour 0 minute 0 up to slot 49, which is hour 4 minute 5 (49 /
    // 12 = 4, 49 % 12 * 5 = 5).
    for (int slot = 0; slot < 50; ++slot)
        rows << dayRow(slot / 12, slot % 12 * 5, "6");
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, DeviceFamily::ThreePhaseUps, "20260115", rows));
    answers.saveAnswer = folder + QStringLiteral("/day.csv");
    if (throughLink) {
        // The link is made before its target exists. day.csv on usb appears only when an export
        // succeeds.
        QVERIFY(QFile::link(answers.saveAnswer, target("day.csv")));
        answers.saveAnswer = target("day.csv");
    }
    // The failed export must log this warning. A warning that does not come fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("export of .* failed")));
    bridge->handleOperReportRecord(opRequest("report_day", "save", "20260115"));
    QCOMPARE(answers.boxes.size(), 1);
    const QString text = answers.boxes.at(0).text;
    QVERIFY2(answers.boxes.at(0).icon == QMessageBox::Warning, qPrintable(text));
    // The box ends with the cause in the chosen language, not a generic error.
    QVERIFY2(text.endsWith(reason), qPrintable(text));
    // Only the filler is left on the full file system: no partial or temporary export.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("filler")});

    // With room again, the same export goes through.
    full.release();
    // Old boxes are dropped, so the count below is the second export's alone.
    answers.boxes.clear();
    bridge->handleOperReportRecord(opRequest("report_day", "save", "20260115"));
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Information);
    // exists() follows the link, so it sees the file written on usb.
    QVERIFY(QFileInfo::exists(answers.saveAnswer));
}

void TestHistoryExport::unreadableHistoryWritesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("boxText");
    // lock holds the history file open and locked. truncate and garble damage it so it cannot be
    // read.
    QTest::newRow("held locked by another program") << "lock" << "is in use by another program";
    QTest::newRow("cut short after its first page") << "truncate" << "could not be read";
    QTest::newRow("header overwritten") << "garble" << "could not be read";
}

void TestHistoryExport::unreadableHistoryWritesNothing()
{
    QFETCH(QString, damage);
    QFETCH(QString, boxText);
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QList<QStringList> rows;
    // Two hundred rows, with the minute cycling from 0 to 59, so the table takes more pages than
    // the first.
    for (int i = 0; i < 200; ++i)
        rows << eventRow(f, QStringLiteral("2026/01/15 10:%1:00").arg(i % 60, 2, 10, QLatin1Char('0')), "5");
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", rows));
    const QString history = historyFilePath(HistoryFile::EventLog, f, QStringLiteral("202601"));
    SqliteLockHolder holder;
    if (damage == "lock") {
        // The holder keeps its lock on the file until release() is called below.
        QVERIFY(holder.start({history}, SqliteLockHolder::kUntilReleased));
    } else {
        QFile file(history);
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (damage == "truncate")
            QVERIFY(file.resize(4096)); // the schema page alone: the table's pages are gone
        else
            QCOMPARE(file.write(QByteArray(100, 'x')), 100);
    }
    answers.saveAnswer = target("events.csv");
    // An older export sits at the target. It must come through unchanged.
    QFile old(answers.saveAnswer);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older export\n");
    old.close();

    bridge->handleOperReportRecord(opRequest("record_eventdata", "save", "202601"));
    // The lock is let go only after the export, so the export met it held.
    if (damage == "lock")
        QVERIFY(holder.release());
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Warning);
    const QString text = answers.boxes.at(0).text;
    // The box starts "Nothing was exported", gives the cause and names the history file.
    QVERIFY2(text.startsWith("Nothing was exported") && text.contains(boxText)
                 && text.contains(QFileInfo(history).fileName()),
             qPrintable(text));
    // The older export keeps its content, and no sibling such as a temporary file is left under a
    // similar name.
    QCOMPARE(readAll(answers.saveAnswer), QByteArray("an older export\n"));
    QCOMPARE(QDir(env->root()).entryList({"events.csv*"}, QDir::Files), QStringList{"events.csv"});
}

void TestHistoryExport::refusedTargetIsLeftAsItIs_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO") << "fifo" << "it is not a regular file";
    QTest::newRow("the history file being exported") << "history" << "it is the history file being exported";
    QTest::newRow("a link to the history file") << "link" << "it is the history file being exported";
    // The target is the day file of 20260114, which is not the one exported.
    QTest::newRow("another history file") << "other" << "it is a database file, not a CSV file";
    // Put by another user in a folder all may write (sticky, as /tmp), at the name the user
    // then chooses, leading to a file of the user's.
    QTest::newRow("a link of another user") << "theirs" << "out.csv is a link of another user";
}

void TestHistoryExport::refusedTargetIsLeftAsItIs()
{
    QFETCH(QString, what);
    QFETCH(QString, reason);
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    // Two rows for the exported day, and one for the day before, which serves as "another history
    // file".
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, f, "20260115", {dayRow(0, 5, "6"), dayRow(0, 10, "7")}));
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, f, "20260114", {dayRow(0, 5, "8")}));
    const QString history = historyFilePath(HistoryFile::DayGen, f, QStringLiteral("20260115"));
    QString where;
    if (what == "fifo") {
        QVERIFY(QDir(env->root()).mkdir("pipes"));
        where = target("pipes/out.csv");
        // A FIFO with mode 0600, in a folder of its own, at the chosen name.
        QCOMPARE(::mkfifo(QFile::encodeName(where).constData(), 0600), 0);
    } else if (what == "history") {
        where = history;
    } else if (what == "link") {
        where = target("today.csv");
        QVERIFY(QFile::link(history, where));
    } else if (what == "theirs") {
        if (::geteuid() != 0)
            QSKIP("makes the link as another user: needs root to switch to it");
        QVERIFY(QDir(env->root()).mkdir("shared"));
        // The root is opened for reading so the other user can reach it, and shared becomes
        // all-writable with the sticky bit.
        QCOMPARE(::chmod(QFile::encodeName(env->root()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(target("shared")).constData(), 01777), 0);
        // An empty file of the test's user, the link's target. It must stay empty.
        QVERIFY(QFile(target("mine.csv")).open(QIODevice::WriteOnly));
        where = target("shared/out.csv");
        // setpriv runs ln as user and group 65534 with no extra groups, so the link is owned by
        // that user.
        QCOMPARE(QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "ln", "-s",
                                               target("mine.csv"), where}),
                 0);
    } else {
        where = historyFilePath(HistoryFile::DayGen, f, QStringLiteral("20260114"));
    }
    // The day history folder and the exported file's row count are checked again below: the
    // refused export changed neither.
    const QStringList before = folderSnapshot(appPaths.dayGenDbDir);
    answers.saveAnswer = where;
    bridge->handleOperReportRecord(opRequest("report_day", "save", "20260115"));
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Warning);
    // The exact text: the chosen path in native separators, then the cause.
    QCOMPARE(answers.boxes.at(0).text,
             QStringLiteral("The CSV file %1 was not written: %2.").arg(QDir::toNativeSeparators(where), reason));
    QCOMPARE(folderSnapshot(appPaths.dayGenDbDir), before);
    QCOMPARE(runSqlite3(history, "select count(*) from daygen").trimmed(), QStringLiteral("2"));
    struct stat st {};
    // lstat looks at the name itself, so a link is seen as a link and not as what it leads to.
    QCOMPARE(::lstat(QFile::encodeName(where).constData(), &st), 0);
    if (what == "fifo")
        QVERIFY(S_ISFIFO(st.st_mode));
    if (what == "link" || what == "theirs")
        QVERIFY(S_ISLNK(st.st_mode));
    if (what == "theirs")
        QCOMPARE(QFileInfo(target("mine.csv")).size(), 0);
}

void TestHistoryExport::eventCodeWithoutNumberHasNoText_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("code");
    // The change is an SQL statement run with the sqlite3 tool on the written file. The code sits
    // in the Description column, so the rows give a text code, an empty one, a NULL and no column
    // at all.
    QTest::addColumn<QString>("change"); // run on the file after the row is written
    QTest::newRow("not a number") << "0" << "abc" << "";
    QTest::newRow("empty text") << "1" << "" << "";
    QTest::newRow("NULL") << "3" << "5" << "update alarmdata set Description=NULL";
    QTest::newRow("no code column") << "0" << "5" << "alter table alarmdata drop column Description";
}

void TestHistoryExport::eventCodeWithoutNumberHasNoText()
{
    QFETCH(QString, protocol);
    QFETCH(QString, code);
    QFETCH(QString, change);
    setProtocol(protocol);
    const DeviceFamily f = deviceFamily(protocol);
    // The event row stores the given code, across three protocols and so three families.
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", {eventRow(f, "2026/01/15 10:00:00", code)}));
    const QString history = historyFilePath(HistoryFile::EventLog, f, QStringLiteral("202601"));
    if (!change.isEmpty())
        QCOMPARE(runSqlite3(history, change), QString());
    answers.saveAnswer = target("events.csv");
    bridge->handleOperReportRecord(opRequest("record_eventdata", "save", "202601"));
    // One row, so the message uses the singular "row".
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("Saved 1 row to %1.").arg(answers.saveAnswer)});
    const QStringList lines = QString::fromUtf8(readAll(answers.saveAnswer)).split('\n');
    // Three parts: header, the one row, and the empty text after the last line end.
    QCOMPARE(lines.size(), 3);
    // Not the text of event 0: no text at all.
    QVERIFY2(lines.at(1).endsWith(','), qPrintable(lines.at(1)));
    // The empty description still takes its column.
    QCOMPARE(lines.at(1).count(','), lines.at(0).count(','));
}

void TestHistoryExport::twoExportsInARow()
{
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", {eventRow(f, "2026/01/15 10:00:00", "5")}));
    answers.saveAnswer = target("events.csv");
    // An older export sits at the chosen name and is replaced below.
    QFile old(answers.saveAnswer);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("an older export\n");
    old.close();
    // The mode of the file replaced is kept, all but its set-user and set-group bits, which
    // would run the new content as its owner.
    QCOMPARE(::chmod(QFile::encodeName(answers.saveAnswer).constData(), 06750), 0);
    bridge->handleOperReportRecord(opRequest("record_eventdata", "save", "202601"));
    const QByteArray first = readAll(answers.saveAnswer);
    // Two line ends, a header and one row: the older content is gone, not appended to.
    QCOMPARE(first.count('\n'), 2); // replaced whole
    struct stat replaced {};
    QCOMPARE(::stat(QFile::encodeName(answers.saveAnswer).constData(), &replaced), 0);
    // The permission bits come out as 0750: 06750 without its set-user and set-group bits.
    QCOMPARE(replaced.st_mode & 07777, mode_t(0750));
    // No connection outlives an export, so a second export opens the file afresh.
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    // A row at 11:00 with code 4 is added to the same month, giving two rows.
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", {eventRow(f, "2026/01/15 11:00:00", "4")}));
    bridge->handleOperReportRecord(opRequest("record_eventdata", "save", "202601"));
    // Header plus two rows: the second export reads the file anew.
    QCOMPARE(readAll(answers.saveAnswer).count('\n'), 3);
    QCOMPARE(QSqlDatabase::connectionNames(), QStringList());
    // Neither export left a sibling file under the root.
    QCOMPARE(QDir(env->root()).entryList({"events.csv*"}, QDir::Files), QStringList{"events.csv"});
    QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Saved 1 row to %1.").arg(answers.saveAnswer),
                                           QStringLiteral("Saved 2 rows to %1.").arg(answers.saveAnswer)}));
}

// The file is in place once renamed in, whatever its folder's sync says: told as saved,
// with the warning that it may not last, not as an export that was not written.
void TestHistoryExport::exportNotSyncedIsToldAsWritten()
{
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", {eventRow(f, "2026/01/15 10:00:00", "5")}));
    answers.saveAnswer = target("events.csv");
    // The canonical path, so the hook matches the chosen folder however its name was spelled.
    const QString chosenFolder = QDir(env->root()).canonicalPath();
    // The hook fails for the chosen folder alone and succeeds for every other.
    setFolderSyncHook([&](const QString &folder) { return QDir(folder).canonicalPath() != chosenFolder; });
    // The guard takes the hook away even when a check below ends the test early.
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    // The failed sync must be logged as a warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("events.csv is written, but its folder could not be synced"));
    bridge->handleOperReportRecord(opRequest("record_eventdata", "save", "202601"));
    // A warning icon, yet the text tells the rows saved and then that the folder could not be
    // synced. The failure shows as "Input/output error".
    QCOMPARE(answers.icons(), QList<QMessageBox::Icon>{QMessageBox::Warning});
    QCOMPARE(answers.texts(), QStringList{QStringLiteral("Saved 1 row to %1. Its folder could not be synced (Input/output "
                                                         "error): the file may not survive a power cut.")
                                              .arg(answers.saveAnswer)});
    // The file is whole: a header and one row.
    QCOMPARE(readAll(answers.saveAnswer).count('\n'), 2);
}

// Another user swaps a folder of theirs with their link to root's closed folder, at the name
// root exports into: the link is refused when it is met, the folder written when it is met,
// and no export ever lands in root's folder or replaces root's file of that name.
void TestHistoryExport::exportIntoASwappedFolderLandsNowhereElse()
{
    if (::geteuid() != 0)
        QSKIP("gives the folder and the link to another user: needs root");
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    QVERIFY(writeHistoryRows(HistoryFile::EventLog, f, "202601", {eventRow(f, "2026/01/15 10:00:00", "5")}));
    const QString rootOnly = target("closed");
    QVERIFY(QDir().mkpath(rootOnly));
    // Only root can enter the closed folder, which holds the victim file.
    QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    {
        QFile victim(rootOnly + "/victim");
        QVERIFY(victim.open(QIODevice::WriteOnly) && victim.write("root's own\n") > 0);
    }
    NameSwapper swapper;
    // The swapper is set up at the root, with the closed folder as the target of the other user's
    // link.
    QVERIFY(swapper.prepare(env->root(), rootOnly));
    // The target is victim under the swapped name, the same name as root's file in the closed
    // folder.
    answers.saveAnswer = swapper.flip() + "/victim";
    // The second function is true once at least one export was told as saved and one as refused
    // for the link.
    swapper.during(300, 3000, [&] { bridge->handleOperReportRecord(opRequest("record_eventdata", "save", "202601")); },
                   [&] {
                       const QStringList texts = answers.texts();
                       return !texts.filter("Saved 1 row to").isEmpty()
                           && !texts.filter("flip is a link of another user").isEmpty();
                   });
    // Hidden entries count too: no temporary file of an export was left in the closed folder.
    QCOMPARE(QDir(rootOnly).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
    QCOMPARE(readAll(rootOnly + "/victim"), QByteArray("root's own\n"));
    const QStringList texts = answers.texts();
    const qsizetype written = texts.filter("Saved 1 row to").size();
    const qsizetype refused = texts.filter("flip is a link of another user").size();
    // Every message told is one of the two outcomes and nothing else.
    QCOMPARE(written + refused, texts.size());
    // Both outcomes must have happened, or the swap never met the export both ways.
    QVERIFY2(written > 0 && refused > 0, qPrintable(QStringLiteral("%1 written, %2 refused").arg(written).arg(refused)));
}

void TestHistoryExport::clears_data()
{
    QTest::addColumn<HistoryKind>("kind");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<QVariantList>("reply");
    // Snapshots and events answer with an empty record page, the day, month and year reports with
    // their type and an empty page, and SMS with three values.
    const QVariantList emptyRecord{"0", "0", "{\"key\":\"\",\"value\":\"\"}"};
    const QList<std::tuple<const char *, HistoryKind, QVariantList>> kinds = {
        {"day", HistoryKind::ReportDay, {"report_day", "0", "0", ""}},
        {"month", HistoryKind::ReportMonth, {"report_month", "0", "0", ""}},
        {"year", HistoryKind::ReportYear, {"report_year", "0", "0", ""}},
        {"snapshots", HistoryKind::AnalogRecord, emptyRecord},
        {"events", HistoryKind::EventRecord, emptyRecord},
        {"SMS", HistoryKind::SmsRecord, {"0", "0", ""}}};
    // Each kind runs for protocols "4" and "2" with a file, and for "0" with none.
    for (const auto &[name, kind, reply] : kinds) {
        QTest::addRow("%s, inverter", name) << kind << "4" << true << reply;
        QTest::addRow("%s, single-phase", name) << kind << "2" << true << reply;
        QTest::addRow("%s, no file", name) << kind << "0" << false << reply;
    }
}

void TestHistoryExport::clears()
{
    QFETCH(HistoryKind, kind);
    QFETCH(QString, protocol);
    QFETCH(bool, fileThere);
    QFETCH(QVariantList, reply);
    setProtocol(protocol);
    const DeviceFamily family = deviceFamily(protocol);
    const HistoryFile file = historyKindFile(kind);
    const QString period = periodText(historyPeriod(file), QDate(2026, 1, 15));
    const QString path = historyFilePath(file, family, period);
    // The file, when there, gets one row of a single field. Its content does not matter to a
    // clear.
    if (fileThere)
        QVERIFY(writeHistoryRows(file, family, period, {{"x"}}));
    // The neighbours of the file stay: another period, the other families.
    const QString otherPeriod = historyFilePath(file, family, periodText(historyPeriod(file), QDate(2025, 2, 3)));
    QVERIFY(writeHistoryRows(file, family, periodText(historyPeriod(file), QDate(2025, 2, 3)), {{"y"}}));

    QSignalSpy report(bridge.get(), &qmlobject::sigReport);
    QSignalSpy analog(bridge.get(), &qmlobject::sigAnalogDataRecord);
    QSignalSpy events(bridge.get(), &qmlobject::sigEventDataRecord);
    QSignalSpy sms(bridge.get(), &qmlobject::sigSMSDataRecord);
    bridge->handleOperReportRecord(opRequest(historyKindType(kind), "clear", period));
    // Exactly one of the four page signals fires, with the kind's empty page.
    QCOMPARE(report.count() + analog.count() + events.count() + sms.count(), 1);
    for (QSignalSpy *spy : {&report, &analog, &events, &sms}) {
        if (spy->count())
            QCOMPARE(QVariantList(spy->at(0)), reply);
    }
    // The file is gone, or was never there. Either way no box is shown.
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(QFileInfo::exists(otherPeriod));
    QCOMPARE(answers.boxes.size(), 0);
}

void TestHistoryExport::hostileClearDeletesNothing_data()
{
    QTest::addColumn<QString>("datetime");
    // The first two texts climb out of the day folder: one to the settings database made below,
    // one to a day file's own name. The last has eight digits and a trailing blank.
    QTest::newRow("climbs out") << "/../../param/smtprec";
    QTest::newRow("climbs out to a period file") << "/../threeUPSdaygen20260115";
    QTest::newRow("absolute") << "/";
    QTest::newRow("empty") << "";
    QTest::newRow("wildcard") << "*";
    QTest::newRow("eight digits and more") << "20260115 ";
}

void TestHistoryExport::hostileClearDeletesNothing()
{
    QFETCH(QString, datetime);
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, DeviceFamily::ThreePhaseUps, "20260115", {dayRow(0, 5, "6")}));
    // A database where the first text would climb to if it were joined into a path.
    QVERIFY(runRawStatements(appPaths.paramDir + "/smtprec.db", {"create table emailrec(a varchar)"}));
    const QStringList before = folderSnapshot(appPaths.dayGenDbDir) + folderSnapshot(appPaths.paramDir)
        + folderSnapshot(appPaths.appDir);
    QSignalSpy report(bridge.get(), &qmlobject::sigReport);
    bridge->handleOperReportRecord(opRequest("report_day", "clear", datetime));
    // Whatever the text, the answer is the empty page of a missing day file.
    QCOMPARE(report.count(), 1); // the page of a missing file
    QCOMPARE(QVariantList(report.at(0)), (QVariantList{"report_day", "0", "0", ""}));
    // Nothing changes in the day folder, the settings folder or the application folder.
    QCOMPARE(folderSnapshot(appPaths.dayGenDbDir) + folderSnapshot(appPaths.paramDir) + folderSnapshot(appPaths.appDir),
             before);
}

void TestHistoryExport::failedClearKeepsThePage()
{
    // Something of the file's name that cannot be deleted as a file: a folder with content.
    const QString path = historyFilePath(HistoryFile::MonthGen, DeviceFamily::ThreePhaseUps, QStringLiteral("202601"));
    // A folder with content cannot be removed as a file, so the clear must fail.
    QVERIFY(QDir().mkpath(path + "/inside"));
    setLang("0");
    QSignalSpy report(bridge.get(), &qmlobject::sigReport);
    bridge->handleOperReportRecord(opRequest("report_month", "clear", "202601"));
    // On failure the page is not sent, so the table keeps its rows.
    QCOMPARE(report.count(), 0);
    QCOMPARE(answers.boxes.size(), 1);
    QCOMPARE(answers.boxes.at(0).icon, QMessageBox::Warning);
    // The box is in Chinese, as set above, and tells that the file could not be deleted.
    QVERIFY2(answers.boxes.at(0).text.contains(QString::fromUtf8("无法删除")), qPrintable(answers.boxes.at(0).text));
    QVERIFY(QFileInfo(path).isDir());
}

void TestHistoryExport::otherOperationsDoNothing()
{
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, DeviceFamily::ThreePhaseUps, "20260115", {dayRow(0, 5, "6")}));
    const QStringList before = folderSnapshot(appPaths.dayGenDbDir);
    QSignalSpy report(bridge.get(), &qmlobject::sigReport);
    // Type and operation are matched exactly, case included. Another word, an empty operation or
    // text that is not JSON leads to nothing.
    for (const QString &text : {opRequest("report_day", "Clear", "20260115"), opRequest("Report_day", "clear", "20260115"),
                                opRequest("report_day", "delete", "20260115"), opRequest("report_day", "", "20260115"),
                                QStringLiteral("not json")})
        bridge->handleOperReportRecord(text);
    QCOMPARE(report.count(), 0);
    // No file dialog and no box of any kind.
    QCOMPARE(answers.fileDialogCount() + answers.boxes.size(), 0);
    QCOMPARE(folderSnapshot(appPaths.dayGenDbDir), before);
}

// Expands to main(), which runs every slot. The slots below it were declared in the class, so they
// run too.
QTEST_MAIN(TestHistoryExport)
void TestHistoryExport::linkedHistoryFolder_data()
{
    // When true, the link in the day folder's place belongs to user 65534. When false, it is the
    // test user's own.
    QTest::addColumn<bool>("theirs");
    QTest::newRow("a link of another user, to a folder of root's alone") << true;
    QTest::newRow("a link of the user's own, to a folder on another disk") << false;
}

// The day history moved elsewhere, a link in its folder's place: through a link of the user's
// own it is read, exported, written and cleared; through one of another user none of these,
// and each answer says why, as the page, the box and the History page's line tell.
void TestHistoryExport::linkedHistoryFolder()
{
    QFETCH(bool, theirs);
    if (theirs && ::geteuid() != 0)
        QSKIP("makes the link as another user: needs root to switch to it");
    const DeviceFamily f = DeviceFamily::ThreePhaseUps;
    const QString day = QStringLiteral("20260115");
    // The day file holds two rows before the folder is moved.
    QVERIFY(writeHistoryRows(HistoryFile::DayGen, f, day, {dayRow(0, 5, "6"), dayRow(0, 10, "7")}));
    const QString folder = appPaths.dayGenDbDir;
    const QString path = historyFilePath(HistoryFile::DayGen, f, day);
    const QString elsewhere = target("elsewhere");
    const QString stored = elsewhere + '/' + QFileInfo(path).fileName();
    // The whole day folder moves away, and its name is then taken by a link to it.
    QVERIFY(QDir().rename(folder, elsewhere));
    if (theirs) {
        // Planted while the program's folder was open to all, closed again since.
        QCOMPARE(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
        QCOMPARE(::chmod(QFile::encodeName(env->root()).constData(), 0755), 0);
        QCOMPARE(::chmod(QFile::encodeName(env->appDir()).constData(), 0777), 0);
        QVERIFY(runAsNobody({"ln", "-s", elsewhere, folder}));
        QCOMPARE(::chmod(QFile::encodeName(env->appDir()).constData(), 0755), 0);
    } else {
        QVERIFY(QFile::link(elsewhere, folder));
    }
    // The cause each refusal gives: the folder's name and who owns the link.
    const QString why = QStringLiteral("daygendb is a link of another user");
    // Problems told by earlier writes are cleared, and again at the end, so the History page's
    // line starts empty and none outlives the test.
    clearHistoryWriteProblems();
    const auto noProblems = qScopeGuard([] { clearHistoryWriteProblems(); });

    // The page of a period with a file, and of one without.
    for (const QString &period : {day, QStringLiteral("20260114")}) {
        QSignalSpy unreadable(bridge.get(), &qmlobject::sigHistoryUnreadable);
        QSignalSpy report(bridge.get(), &qmlobject::sigReport);
        if (theirs)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("history file not read"));
        bridge->handleReportRecord(QStringLiteral("{\"type\":\"report_day\",\"datetime\":\"%1\",\"page\":\"0\"}").arg(period));
        // Through the other user's link, no page comes: the unreadable signal comes instead, with
        // the type and cause. Through the user's own link, the page's third value is the row
        // count, 2 or 0.
        QCOMPARE(unreadable.count(), theirs ? 1 : 0);
        QCOMPARE(report.count(), theirs ? 0 : 1);
        if (theirs)
            QCOMPARE(unreadable.first(), (QList<QVariant>{"report_day", why}));
        else
            QCOMPARE(report.first().at(2).toString(), QString(period == day ? "2" : "0"));
    }

    answers.saveAnswer = target("out.csv");
    if (theirs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("export of .* failed"));
    bridge->handleOperReportRecord(opRequest("report_day", "save", day));
    // Refused: the box names the history file and the cause. Read through the user's own link,
    // both rows are saved.
    QCOMPARE(answers.texts(),
             QStringList{theirs ? QStringLiteral("Nothing was exported: the history file %1 could not be read: %2")
                                      .arg(QDir::toNativeSeparators(path), why)
                                : QStringLiteral("Saved 2 rows to %1.").arg(answers.saveAnswer)});
    // The CSV file exists only after a successful export.
    QCOMPARE(QFileInfo::exists(answers.saveAnswer), !theirs);
    answers.boxes.clear();

    // A save of the day's next row, and what the History page says above its table.
    if (theirs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not written"));
    // A row for 00:15 is added through the same link. The function given builds its values.
    const WriteOutcome outcome = writeHistoryRow(QStringLiteral("saveday"), HistoryFile::DayGen, f, path,
                                                 QDateTime(QDate(2026, 1, 15), QTime(0, 15)),
                                                 [] { return QVariantList{"3", "2026/01/15 00:15", "8"}; });
    QCOMPARE(outcome, theirs ? WriteOutcome::Failed : WriteOutcome::Written);
    // The History page's line names the folder and the cause when the write is refused, and stays
    // empty otherwise.
    QCOMPARE(bridge->historyWriteProblem(),
             theirs ? QStringLiteral("History is not written into %1: %2").arg(folder, why) : QString());
    // The stored file, reached by its new name, has three rows after an accepted write and still
    // two after a refused one.
    QCOMPARE(runSqlite3(stored, "select count(*) from daygen").trimmed(), QString(theirs ? "2" : "3"));

    if (theirs)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("cannot delete"));
    bridge->handleOperReportRecord(opRequest("report_day", "clear", day));
    // A refused clear tells the file and the cause in a box. A clear through the user's own link
    // shows no box.
    QCOMPARE(answers.texts(),
             theirs ? QStringList{QStringLiteral("The history file %1 could not be deleted: %2")
                                      .arg(QDir::toNativeSeparators(path), why)}
                    : QStringList());
    // The stored file is deleted only through the user's own link.
    QCOMPARE(QFileInfo::exists(stored), theirs);
    // In both cases the clear leaves the link itself in place.
    QVERIFY(QFileInfo(folder).isSymLink());
    if (theirs) {
        // After refusal, the moved folder holds the day file alone: no journal or new file was
        // made in it.
        QCOMPARE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 QStringList{QFileInfo(path).fileName()});
        QCOMPARE(runSqlite3(stored, "select count(*) from daygen").trimmed(), QStringLiteral("2"));
    }
}

#include "tst_historyexport.moc"
