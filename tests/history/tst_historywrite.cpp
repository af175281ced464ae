// What becomes of a history write that cannot be made: a file that is no database is set
// aside and a new one takes the rows, a file held locked is only retried, and history that
// cannot be written (a folder of another user, a folder that cannot be made) is told on the
// warning list and kept for the window until writing works again. A folder, link or file
// that another user put in the way is neither followed nor written; a folder the user moved
// elsewhere behind a link of their own keeps its history. Every kind of history file the
// program writes, real files in temporary folders, read back with the sqlite3 tool.
#include "tests/history/historyfixture.h"
#include "tests/support/otheruser.h"
#include "tests/support/sqlitelock.h"

#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "history/historyio.h"
#include "history/historyshared.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The writers of the program, one per kind of history file.
enum class Writer { Snapshot, Events, UpsDay, UpsMonth, UpsYear, UpsTotal, Counter, DayEnergy, InverterTotal, Sms };

// A run of the test binary as another user does the writes there and says what came of them.
constexpr char kChildRootVariable[] = "KESTRAVA_TEST_WRITER_ROOT";
// The user a folder of another user is tried by: the system's "nobody".
constexpr int kNobodyId = 65534;

const QDateTime kNow = QDateTime(QDate(2026, 1, 15), QTime(10, 5));

struct LoggedLine
{
    QtMsgType type;
    QString text;
};
QList<LoggedLine> loggedLines;

void recordLine(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (QLatin1String(context.category) == QLatin1String("kestrava.history"))
        loggedLines.append({type, text});
}

int warningsNaming(const QString &text)
{
    int count = 0;
    for (const LoggedLine &line : std::as_const(loggedLines))
        count += line.type == QtWarningMsg && line.text.contains(text);
    return count;
}

QList<EventItem> notices(int code)
{
    QList<EventItem> found;
    QReadLocker locker(&warningListLock);
    for (const EventItem &item : std::as_const(warningList)) {
        if (item.code == code)
            found << item;
    }
    return found;
}

QString protocolOf(Writer writer)
{
    switch (writer) {
    case Writer::Counter:
    case Writer::DayEnergy:
    case Writer::InverterTotal:
        return QStringLiteral("3"); // the inverter on a serial link
    default:
        return QStringLiteral("0");
    }
}

HistoryFile fileOf(Writer writer)
{
    switch (writer) {
    case Writer::Snapshot: return HistoryFile::AnalogData;
    case Writer::Events: return HistoryFile::EventLog;
    case Writer::UpsDay: return HistoryFile::DayGen;
    case Writer::UpsMonth: return HistoryFile::MonthGen;
    case Writer::UpsYear: return HistoryFile::YearGen;
    case Writer::UpsTotal: return HistoryFile::TotalGen;
    case Writer::Counter: return HistoryFile::TotalGenByDay;
    case Writer::DayEnergy: return HistoryFile::DayEnergy;
    case Writer::InverterTotal: return HistoryFile::TotalGen;
    case Writer::Sms: return HistoryFile::SmsLog;
    }
    return HistoryFile::AnalogData;
}

QString pathOf(Writer writer, const QDateTime &now = kNow)
{
    return historyFilePath(fileOf(writer), deviceFamily(protocolOf(writer)), now.date());
}

// One write of the kind; true when its row is in the file (or was already).
bool write(data_thread &thread, Writer writer, const QDateTime &now = kNow)
{
    const QString protocol = protocolOf(writer);
    setProtocol(protocol);
    const auto stored = [](WriteOutcome o) { return o == WriteOutcome::Written || o == WriteOutcome::AlreadySaved; };
    switch (writer) {
    case Writer::Snapshot: return stored(thread.saveAnalogData(now, protocol));
    case Writer::Events:
        queueDbEvent(now, 7);
        thread.saveEventLog(now, protocol);
        return queuedDbEvents() == 0;
    case Writer::UpsDay: return stored(thread.saveDay(now, protocol));
    case Writer::UpsMonth: return stored(thread.saveMonth(now, protocol));
    case Writer::UpsYear: return stored(thread.saveYear(now, protocol));
    case Writer::UpsTotal: return stored(thread.saveTotal(now, protocol));
    case Writer::Counter: return stored(thread.saveTotalGenByDay(now));
    case Writer::DayEnergy: return stored(thread.saveDayGen(now));
    case Writer::InverterTotal: return stored(thread.saveTotalGen(now));
    case Writer::Sms:
        return appendSmsLogRows({{now, QStringLiteral("+8613800000000"), QStringLiteral("text"), true}}).written == 1;
    }
    return false;
}

QByteArray junk(quint32 seed)
{
    QByteArray bytes(4096, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char &b : bytes)
        b = char(generator.bounded(256));
    return bytes;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

bool putFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool setMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// The mode bits as the file system holds them, a link not followed; -1 when missing.
int modeOf(const QString &path)
{
    struct stat entry {};
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 ? int(entry.st_mode & 07777) : -1;
}

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
}

const QList<Writer> kAllWriters = {Writer::Snapshot, Writer::Events,  Writer::UpsDay,    Writer::UpsMonth,
                                   Writer::UpsYear,  Writer::UpsTotal, Writer::Counter,  Writer::DayEnergy,
                                   Writer::InverterTotal, Writer::Sms};
const char *const kWriterNames[] = {"snapshot", "event log", "UPS day curve", "UPS month", "UPS year",
                                    "UPS total", "inverter counter", "inverter day energy", "inverter total",
                                    "SMS log"};

// In the child: the writes of a few kinds into the history folders under root, as the user
// the child runs as, and what came of them, a line each.
int runWritesAsChild(const QString &root)
{
    placeHistoryFolders(root);
    assignGenTableNames();
    FixedClock clock(kNow);
    setAppClock(&clock);
    data_thread thread;
    QTextStream out(stdout);
    for (Writer writer : {Writer::Events, Writer::Snapshot, Writer::UpsDay, Writer::Sms})
        out << "written\t" << int(writer) << '\t' << write(thread, writer) << '\n';
    out << "queued\t" << queuedDbEvents() << '\n';
    for (const HistoryWriteProblem &p : historyWriteProblems())
        out << "problem\t" << p.folder << '\t' << failureReason(p.failure, QString()) << '\n';
    for (const EventItem &item : notices(kHistoryNotWrittenCode))
        out << "notice\t" << item.file << '\t' << failureReason(item.failure, QString()) << '\n';
    setAppClock(nullptr);
    return 0;
}

} // namespace

class TestHistoryWrite : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void damagedFileIsSetAside_data();
    void damagedFileIsSetAside();
    void lockedFileIsOnlyRetried_data();
    void lockedFileIsOnlyRetried();
    void smsLogRowsWaitInOrder();
    void unwritableFolderIsToldUntilItWorks_data();
    void unwritableFolderIsToldUntilItWorks();
    void folderOfAnotherUser_data();
    void folderOfAnotherUser();
    void plantedFolderIsNeitherFollowedNorWritten_data();
    void plantedFolderIsNeitherFollowedNorWritten();
    void ownLinkedFoldersKeepHistory();
    void folderMadeInARaceIsJudgedAsMade();
    void nonRegularFileIsNeverWrittenInto_data();
    void nonRegularFileIsNeverWrittenInto();

private:
    void addWriterRows();
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<data_thread> thread;
    QtMessageHandler previousHandler = nullptr;
};

void TestHistoryWrite::init()
{
    env = std::make_unique<TestEnv>(kNow);
    thread = std::make_unique<data_thread>();
    setCommState(CommOk);
    setUpsValues(QStringLiteral("1.5"));
    setInverterValue(InverterInfo::kLifetimeEnergyIndex, QStringLiteral("1000"));
    clearHistoryWriteProblems();
    loggedLines.clear();
    previousHandler = qInstallMessageHandler(recordLine);
}

void TestHistoryWrite::cleanup()
{
    qInstallMessageHandler(previousHandler);
    thread.reset();
    env.reset();
    clearHistoryWriteProblems();
}

void TestHistoryWrite::addWriterRows()
{
    QTest::addColumn<int>("writerCode");
    for (int i = 0; i < kAllWriters.size(); ++i)
        QTest::newRow(kWriterNames[i]) << int(kAllWriters[i]);
}

void TestHistoryWrite::damagedFileIsSetAside_data()
{
    addWriterRows();
}

void TestHistoryWrite::damagedFileIsSetAside()
{
    QFETCH(int, writerCode);
    const Writer writer = Writer(writerCode);
    const QString path = pathOf(writer);
    const QString table = historyTableName(fileOf(writer));
    const QByteArray first = junk(1);
    QVERIFY(putFile(path, first));
    const QString copy = path + ".damaged";
    // The folder is synced once the file has its new name, before a new file takes the old.
    QStringList synced;
    setFolderSyncHook([&](const QString &folder) {
        if (QFileInfo::exists(copy) && !QFileInfo::exists(path))
            synced << folder;
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });

    QVERIFY(write(*thread, writer));
    QCOMPARE(synced, QStringList{QFileInfo(path).path()});
    // The damaged bytes kept beside the file, and a new file with the row in it.
    QCOMPARE(contentOf(copy), first);
    QCOMPARE(sqliteRows(path, "select count(*) from " + table), QStringList{"1"});
    QCOMPARE(notices(kHistoryFileSetAsideCode).size(), 1);
    QCOMPARE(notices(kHistoryFileSetAsideCode).first().file, path);
    QCOMPARE(notices(kHistoryFileSetAsideCode).first().reason, copy);
    QCOMPARE(warningsNaming(path), 1);
    QVERIFY(historyWriteProblems().isEmpty());

    // The next save goes into the new file without a further word.
    const QDateTime later = kNow.addSecs(5 * 60);
    QVERIFY(write(*thread, writer, later));
    QCOMPARE(notices(kHistoryFileSetAsideCode).size(), 1);
    QCOMPARE(warningsNaming(path), 1);

    // Damaged again: the first copy stays, the second gets a name of its own.
    const QByteArray second = junk(2);
    QVERIFY(putFile(path, second));
    QVERIFY(write(*thread, writer, later.addSecs(5 * 60)));
    QCOMPARE(contentOf(copy), first);
    QCOMPARE(contentOf(copy + ".2"), second);
    QCOMPARE(sqliteRows(path, "select count(*) from " + table), QStringList{"1"});
    QCOMPARE(notices(kHistoryFileSetAsideCode).size(), 2);
}

void TestHistoryWrite::lockedFileIsOnlyRetried_data()
{
    addWriterRows();
}

void TestHistoryWrite::lockedFileIsOnlyRetried()
{
    QFETCH(int, writerCode);
    const Writer writer = Writer(writerCode);
    const QString path = pathOf(writer);
    const QString table = historyTableName(fileOf(writer));
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(runRawStatements(path, {historyCreateSql(fileOf(writer), deviceFamily(protocolOf(writer)))}));
    const ShortBusyWait shortWait;
    {
        SqliteLockHolder holder;
        QVERIFY(holder.start({path}, SqliteLockHolder::kUntilReleased));
        QVERIFY(!write(*thread, writer));
        QVERIFY(holder.release());
    }
    QVERIFY(!QFileInfo::exists(path + ".damaged"));
    QVERIFY(notices(kHistoryFileSetAsideCode).isEmpty());
    QVERIFY(notices(kHistoryNotWrittenCode).isEmpty());
    QVERIFY(historyWriteProblems().isEmpty());
    // Free again: the write goes in (the events kept meanwhile with it).
    QVERIFY(write(*thread, writer));
    const int expected = writer == Writer::Events ? 2 : 1;
    QCOMPARE(sqliteRows(path, "select count(*) from " + table), QStringList{QString::number(expected)});
}

// SMS log rows that waited span a change of month: each goes to the log of its own month,
// and a log held locked keeps its rows and every later one, in order, for the next write.
void TestHistoryWrite::smsLogRowsWaitInOrder()
{
    const QDateTime january(QDate(2026, 1, 31), QTime(23, 59, 58));
    const QDateTime february(QDate(2026, 2, 1), QTime(0, 0, 1));
    const QList<SmsLogRow> rows{{january, QStringLiteral("1"), QStringLiteral("a"), true},
                                {january, QStringLiteral("2"), QStringLiteral("a"), false},
                                {february, QStringLiteral("1"), QStringLiteral("b"), true}};
    const QString janLog = historyFilePath(HistoryFile::SmsLog, DeviceFamily::ThreePhaseUps, january.date());
    const QString febLog = historyFilePath(HistoryFile::SmsLog, DeviceFamily::ThreePhaseUps, february.date());
    QVERIFY(QDir().mkpath(QFileInfo(febLog).absolutePath()));
    const ShortBusyWait shortWait;
    SmsLogWrite write;
    {
        SqliteLockHolder holder;
        QVERIFY(holder.start({febLog}, SqliteLockHolder::kUntilReleased));
        write = appendSmsLogRows(rows);
        QVERIFY(holder.release());
    }
    QCOMPARE(write.written, 2);
    QCOMPARE(write.outcome, WriteOutcome::Busy);
    QVERIFY(write.failure.startsWith(febLog));
    QCOMPARE(appendSmsLogRows(rows.mid(write.written)).written, 1);
    QCOMPARE(sqliteRows(janLog, QStringLiteral("select user, event, flag from smslog")),
             (QStringList{"1|a|1", "2|a|0"}));
    QCOMPARE(sqliteRows(febLog, QStringLiteral("select DateTime, user, event, flag from smslog")),
             QStringList{"2026-02-01 00:00:01|1|b|1"});
}

void TestHistoryWrite::unwritableFolderIsToldUntilItWorks_data()
{
    addWriterRows();
}

void TestHistoryWrite::unwritableFolderIsToldUntilItWorks()
{
    // A plain file where the folder should be: no user, root included, can make the folder.
    QFETCH(int, writerCode);
    const Writer writer = Writer(writerCode);
    const QString folder = historyFolder(fileOf(writer));
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(putFile(folder, "not a folder"));

    QVERIFY(!write(*thread, writer));
    QVERIFY(!write(*thread, writer, kNow.addSecs(5 * 60)));
    const QList<HistoryWriteProblem> problems = historyWriteProblems();
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().folder, folder);
    QCOMPARE(problems.first().failure.fault, FileFault::NoFolder);
    QCOMPARE(failureReason(problems.first().failure, QString()), QStringLiteral("the folder is missing and cannot be made"));
    const QList<EventItem> told = notices(kHistoryNotWrittenCode);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().file, folder);
    QCOMPARE(warningsNaming(pathOf(writer)), 1);
    if (writer == Writer::Events)
        QCOMPARE(queuedDbEvents(), 2); // kept for the next try

    QVERIFY(QFile::remove(folder));
    QVERIFY(write(*thread, writer, kNow.addSecs(10 * 60)));
    QVERIFY(historyWriteProblems().isEmpty());
    QCOMPARE(notices(kHistoryNotWrittenCode).size(), 1);
    if (writer == Writer::Events)
        QCOMPARE(sqliteRows(pathOf(writer), "select count(*) from alarmdata"), QStringList{"3"});
}

void TestHistoryWrite::folderOfAnotherUser_data()
{
    QTest::addColumn<bool>("fileOnly");
    QTest::addColumn<QString>("reason");
    // Folders of root, readable by all: the user "nobody" may not write into them, nor take them
    // for their own.
    QTest::newRow("folder of another user") << false << "%1 belongs to another user";
    // Folders of "nobody", with this month's files already there, root's and read-only to others.
    QTest::newRow("file of another user") << true << "permission denied";
}

void TestHistoryWrite::folderOfAnotherUser()
{
    QFETCH(bool, fileOnly);
    QFETCH(QString, reason);
    if (geteuid() != 0)
        QSKIP("runs the writes as another user: needs root to switch to it");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString root = base.path() + "/history";
    placeHistoryFolders(root);
    const QList<Writer> tried = {Writer::Events, Writer::Snapshot, Writer::UpsDay, Writer::Sms};
    QVERIFY(QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                   | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
    QVERIFY(QDir().mkpath(root));
    for (Writer writer : tried) {
        const QString folder = historyFolder(fileOf(writer));
        QVERIFY(QDir().mkpath(folder));
        if (fileOnly) {
            QVERIFY(runRawStatements(pathOf(writer), {historyCreateSql(fileOf(writer), deviceFamily(protocolOf(writer)))}));
            QVERIFY(QFile::setPermissions(pathOf(writer), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), kNobodyId, kNobodyId), 0);
        }
    }

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildRootVariable), root);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNobodyId),
                                           QStringLiteral("--regid=%1").arg(kNobodyId), QStringLiteral("--clear-groups"),
                                           QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(30000));
    const QString said = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(child.exitCode() == 0, qPrintable(said + QString::fromUtf8(child.readAllStandardError())));
    const QStringList lines = said.split('\n', Qt::SkipEmptyParts);

    QStringList expectedProblems;
    for (Writer writer : tried) {
        QVERIFY2(lines.contains(QStringLiteral("written\t%1\t0").arg(int(writer))), qPrintable(said));
        const QString folder = historyFolder(fileOf(writer));
        expectedProblems << "problem\t" + folder + '\t' + QString(reason).replace("%1", QFileInfo(folder).fileName());
        if (!fileOnly)
            QVERIFY(QDir(historyFolder(fileOf(writer))).isEmpty());
        else
            QCOMPARE(rowCount(pathOf(writer), historyTableName(fileOf(writer))), 0);
    }
    QStringList problems = lines.filter(QRegularExpression("^problem\t"));
    problems.sort();
    expectedProblems.sort();
    QCOMPARE(problems, expectedProblems);
    // One notice on the warning list per folder, and the events kept for a later try.
    QCOMPARE(lines.filter(QRegularExpression("^notice\t")).size(), tried.size());
    QVERIFY2(lines.contains("queued\t1"), qPrintable(said));
}

void TestHistoryWrite::plantedFolderIsNeitherFollowedNorWritten_data()
{
    // What "nobody" planted in a history folder left open to all (as an earlier run could
    // leave the data folder), the start having closed it again where the row says so; and
    // the reason told, %1 the history folder's name, %2 the file's.
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("closedAgain");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder, a link of another user") << "folder link" << true << "%1 is a link of another user";
    QTest::newRow("folder of another user") << "their folder" << true << "%1 belongs to another user";
    QTest::newRow("folder others may change") << "open folder" << true << "other users may change %1";
    QTest::newRow("beneath a folder others may change") << "own folder" << false << "other users may change history";
    QTest::newRow("file, a link of another user") << "file link" << true << "%2 is a link";
    QTest::newRow("journal of another user") << "journal" << true << "%2-journal belongs to another user";
}

void TestHistoryWrite::plantedFolderIsNeitherFollowedNorWritten()
{
    QFETCH(QString, planted);
    QFETCH(bool, closedAgain);
    QFETCH(QString, reason);
    if (geteuid() != 0)
        QSKIP("plants as another user: needs root to switch to it");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QVERIFY(setMode(base.path(), 0755));
    // Where the links lead: a folder of root's alone, which nobody may even look into.
    const QString rootOnly = base.path() + "/rootonly";
    QVERIFY(QDir().mkdir(rootOnly));
    QVERIFY(setMode(rootOnly, 0700));
    const QString root = base.path() + "/history";
    QVERIFY(QDir().mkdir(root));
    QVERIFY(setMode(root, 0777));
    placeHistoryFolders(root);
    for (Writer writer : kAllWriters) {
        const QString folder = historyFolder(fileOf(writer));
        const QString file = pathOf(writer);
        if (QFileInfo(folder).isSymLink() || QFileInfo::exists(folder)) {
            if (planted != "file link" && planted != "journal")
                continue; // a folder of two kinds of file, planted already
        } else if (planted == "folder link") {
            QVERIFY(runAsNobody({"ln", "-s", rootOnly, folder}));
        } else if (planted == "their folder") {
            QVERIFY(runAsNobody({"mkdir", "-m", "0755", folder}));
        } else {
            QVERIFY(QDir().mkdir(folder));
            QVERIFY(setMode(folder, planted == "open folder" ? 0777 : 0700));
        }
        if (planted == "file link" || planted == "journal") {
            QVERIFY(setMode(folder, 0777));
            if (planted == "file link")
                QVERIFY(runAsNobody({"ln", "-s", rootOnly + '/' + QFileInfo(file).fileName(), file}));
            else
                QVERIFY(runAsNobody({"touch", file + "-journal"}));
            QVERIFY(setMode(folder, 0700));
        }
    }
    if (closedAgain)
        QVERIFY(setMode(root, 0700));

    for (Writer writer : kAllWriters) {
        const QString folder = historyFolder(fileOf(writer));
        const QString expected = QString(reason)
                                     .replace("%1", QFileInfo(folder).fileName())
                                     .replace("%2", QFileInfo(pathOf(writer)).fileName());
        QVERIFY2(!write(*thread, writer), qPrintable(pathOf(writer)));
        const QList<HistoryWriteProblem> problems = historyWriteProblems();
        const auto problem = std::find_if(problems.cbegin(), problems.cend(), [&](const HistoryWriteProblem &p) {
            return p.folder == folder && failureReason(p.failure) == expected;
        });
        QVERIFY2(problem != problems.cend(), qPrintable(folder + ": " + expected));
        // Told on the warning list, in the words the History page shows.
        const QList<EventItem> told = notices(kHistoryNotWrittenCode);
        QVERIFY2(std::any_of(told.cbegin(), told.cend(),
                             [&](const EventItem &item) { return item.file == folder && failureReason(item.failure) == expected; }),
                 qPrintable(folder + ": " + expected));
        QCOMPARE(historyNotWrittenText(folder, problem->failure),
                 QStringLiteral("History is not written into %1: %2").arg(folder, expected));
    }
    // Nothing went where the links lead, nor into what was planted; nothing was changed.
    QCOMPARE(entriesOf(rootOnly), QStringList());
    QCOMPARE(modeOf(rootOnly), 0700);
    for (Writer writer : kAllWriters) {
        const QString folder = historyFolder(fileOf(writer));
        if (planted == "their folder" || planted == "open folder" || planted == "own folder") {
            QCOMPARE(entriesOf(folder), QStringList());
            QCOMPARE(modeOf(folder), planted == "open folder" ? 0777 : planted == "their folder" ? 0755 : 0700);
        }
        if (planted == "journal") {
            QVERIFY(!QFileInfo::exists(pathOf(writer)));
            QCOMPARE(QFileInfo(pathOf(writer) + "-journal").size(), 0);
        }
    }
    QCOMPARE(queuedDbEvents(), 1); // the events kept for a later try
}

// Every history folder moved to another disk, a link of the user's own in its place: written,
// kept through a restart, and read back there.
void TestHistoryWrite::ownLinkedFoldersKeepHistory()
{
    const QString elsewhere = env->root() + "/otherdisk";
    QStringList moved;
    for (Writer writer : kAllWriters) {
        const QString folder = historyFolder(fileOf(writer));
        if (moved.contains(folder))
            continue;
        moved << folder;
        const QString target = elsewhere + '/' + QFileInfo(folder).fileName();
        QVERIFY(QDir().mkpath(target));
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QFile::link(target, folder));
    }
    for (Writer writer : kAllWriters)
        QVERIFY2(write(*thread, writer), qPrintable(pathOf(writer)));

    // A restart: the start's look at the folders, a new history thread, the next save.
    thread.reset();
    createAppFolders();
    thread = std::make_unique<data_thread>();
    const QDateTime later = kNow.addSecs(5 * 60);
    for (Writer writer : kAllWriters)
        QVERIFY2(write(*thread, writer, later), qPrintable(pathOf(writer)));
    QVERIFY(historyWriteProblems().isEmpty());
    QVERIFY(notices(kHistoryNotWrittenCode).isEmpty());

    for (const QString &folder : std::as_const(moved))
        QVERIFY2(QFileInfo(folder).isSymLink(), qPrintable(folder));
    for (Writer writer : kAllWriters) {
        // A period row is replaced by the next save of its period; the rest get a row a save.
        const bool periodRow = writer == Writer::UpsMonth || writer == Writer::UpsYear || writer == Writer::UpsTotal
            || writer == Writer::InverterTotal;
        const QString stored = elsewhere + '/' + QFileInfo(historyFolder(fileOf(writer))).fileName() + '/'
            + QFileInfo(pathOf(writer)).fileName();
        QCOMPARE(sqliteRows(stored, "select count(*) from " + historyTableName(fileOf(writer))),
                 QStringList{periodRow ? "1" : "2"});
    }
    // The program's own readers find it through the links.
    const std::optional<QList<QStringList>> day = readReportRows(HistoryFile::DayGen, DeviceFamily::ThreePhaseUps, kNow.date());
    QVERIFY(day);
    QCOMPARE(day->size(), 2);
    QCOMPARE(sumGenColumn(HistoryFile::MonthGen, DeviceFamily::ThreePhaseUps, "202601").state, GenSum::Summed);
    QCOMPARE(readFirstTotal(kNow.date()).state, FirstRow::Found);
    QVERIFY(!readLatestDayEnergy(kNow.date()).isNull());
}

void TestHistoryWrite::folderMadeInARaceIsJudgedAsMade()
{
    if (geteuid() != 0)
        QSKIP("races another user: needs root to switch to it");
    QTemporaryDir base;
    QVERIFY(base.isValid());
    QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
    // A folder every user may add to, as the system's temporary folder: the history's folder
    // above its own is missing there, and another user may make it, or a link, at any moment.
    const QString shared = base.path() + "/shared";
    const QString rootOnly = base.path() + "/rootonly";
    const QString stop = base.path() + "/stop";
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(rootOnly));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    const QString above = shared + "/hist";
    placeHistoryFolders(above);
    // Makes the folder as its own, or a link to root's, and takes it away again, until told to
    // stop; counts its folders that it found written into.
    QProcess racer;
    racer.start(QStringLiteral("setpriv"),
                setprivAsNobody({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                 QStringLiteral("import os, shutil, sys\n"
                                "d, target, stop = sys.argv[1:4]\n"
                                "written = rounds = 0\n"
                                "while not os.path.exists(stop):\n"
                                "    rounds += 1\n"
                                "    try:\n"
                                "        os.mkdir(d, 0o777)\n"
                                "        if os.listdir(d):\n"
                                "            written += 1\n"
                                "        shutil.rmtree(d, ignore_errors=True)\n"
                                "    except OSError:\n"
                                "        pass\n"
                                "    try:\n"
                                "        os.symlink(target, d)\n"
                                "        os.unlink(d)\n"
                                "    except OSError:\n"
                                "        pass\n"
                                "print(written, rounds)\n"),
                 above, rootOnly, stop}));
    QVERIFY(racer.waitForStarted());
    const auto endRacer = qScopeGuard([&] {
        QFile(stop).open(QIODevice::WriteOnly);
        racer.waitForFinished(30000);
    });
    const QString path = historyFilePath(HistoryFile::AnalogData, DeviceFamily::ThreePhaseUps, kNow.date());
    const auto body = [](DbConnection &db) {
        return db.exec(QStringLiteral("create table if not exists t(a)")) && db.exec(QStringLiteral("insert into t values(1)"));
    };
    int written = 0;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        // The user's own folder from the round before goes, so that each round makes it anew.
        struct stat entry {};
        if (::lstat(QFile::encodeName(above).constData(), &entry) == 0 && S_ISDIR(entry.st_mode) && entry.st_uid == 0)
            QDir(above).removeRecursively();
        written += writeHistoryFile(QStringLiteral("race"), HistoryFile::AnalogData, path, body) == WriteOutcome::Written;
    }
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(racer.waitForFinished(30000));
    const QStringList said = QString::fromUtf8(racer.readAllStandardOutput()).trimmed().split(' ');
    QVERIFY2(said.size() == 2, racer.readAllStandardError().constData());
    qInfo() << written << "of" << kRounds << "writes made their folders; the other user tried" << said.at(1) << "times";
    QCOMPARE(said.at(0), QStringLiteral("0"));
    QCOMPARE(QDir(rootOnly).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    // With nobody in the way, the folders are made and the history written.
    if (QFileInfo(above).isDir() && !QFileInfo(above).isSymLink())
        QDir(above).removeRecursively();
    QCOMPARE(writeHistoryFile(QStringLiteral("race"), HistoryFile::AnalogData, path, body), WriteOutcome::Written);
    QCOMPARE(rowCount(path, QStringLiteral("t")), 1);
}

void TestHistoryWrite::nonRegularFileIsNeverWrittenInto_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("character device") << "device";
    QTest::newRow("pipe") << "pipe";
}

// SQLite opens the file by name, and would write into a device (and leave its journal beside
// it) or wait on a pipe: neither is handed to it, and the write is told as one into no file.
void TestHistoryWrite::nonRegularFileIsNeverWrittenInto()
{
    QFETCH(QString, kind);
    const QString path = pathOf(Writer::Events);
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    const QByteArray name = QFile::encodeName(path);
    if (kind == "pipe")
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else if (::mknod(name.constData(), S_IFCHR | 0600, makedev(1, 3)) != 0) // as /dev/null
        QSKIP("no device can be made here");

    QVERIFY(!write(*thread, Writer::Events));
    const QList<HistoryWriteProblem> problems = historyWriteProblems();
    QCOMPARE(problems.size(), 1);
    QCOMPARE(failureReason(problems.first().failure, QString()), QFileInfo(path).fileName() + " is not a regular file");
    QCOMPARE(queuedDbEvents(), 1); // kept for the next try
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(path).fileName()});
}

int main(int argc, char *argv[])
{
    const QString childRoot = qEnvironmentVariable(kChildRootVariable);
    QCoreApplication app(argc, argv);
    if (!childRoot.isEmpty())
        return runWritesAsChild(childRoot);
    TestHistoryWrite test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historywrite.moc"
