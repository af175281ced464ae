// Paths, first-run folders, what each protocol code means and the start-up placeholders.
#include "core/base/protocolcode.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingssave.h"
#include "core/state/devicestate.h"
#include "core/state/startup.h"
#include "tests/core/dbfixture.h"
#include "tests/support/otheruser.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Each private slot runs as one Qt Test case, and a slot ending in _data supplies rows that the
// slot of the same name reads with QFETCH. The cases share the global appPaths and settings
// records, so each one sets its own environment up again through TestEnv, initAppPaths or
// runStartup before it checks anything.
class TestPaths : public QObject
{
    Q_OBJECT

private slots:
    void pathRules_data();
    void pathRules();
    void everyPathField();
    void firstRunCreatesFolders();
    void laterRunLeavesFoldersAlone();
    void startupCreatesNoSettingsFile();
    void historyFolderFollowsBuildTree_data();
    void historyFolderFollowsBuildTree();
    void settingsOwnerOnly_data();
    void settingsOwnerOnly();
    void dataFolderOwnerOnlyUnderOpenUmask_data();
    void dataFolderOwnerOnlyUnderOpenUmask();
    void startupLoadsEveryStore();
    void folderIsMadeOnlyWhereNoOtherUserCanChangeIt_data();
    void folderIsMadeOnlyWhereNoOtherUserCanChangeIt();
    void nothingIsMadeOrChangedThroughAnotherUsersLink_data();
    void nothingIsMadeOrChangedThroughAnotherUsersLink();
    void placeholdersByProtocol_data();
    void placeholdersByProtocol();
    void familyByProtocol_data();
    void familyByProtocol();
};

// Each row pairs a data location in some separator style with the data folder expected from it.
// That folder is the location rewritten with forward slashes and the program's folder name
// appended, so "D:\data/share\x" becomes "D:/data/share/x/" plus that name.
void TestPaths::pathRules_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("dataDir");
    QTest::addRow("windows backslashes") << "C:\\Users\\me\\AppData\\Local" << "C:/Users/me/AppData/Local/Kestrava";
    QTest::addRow("mixed separators") << "D:\\data/share\\x" << "D:/data/share/x/Kestrava";
    QTest::addRow("unix") << "/home/me/.local/share" << "/home/me/.local/share/Kestrava";
}

void TestPaths::pathRules()
{
    QFETCH(QString, location);
    QFETCH(QString, dataDir);
    // The second argument is the program folder, which only matters for the history folders and
    // plays no part in this check.
    initAppPaths(location, QStringLiteral("/opt/kestrava"));
    QCOMPARE(appPaths.dataDir, dataDir);
    // Ruling out every backslash catches a separator that is left unconverted anywhere in the
    // path, not only in the part the comparison above happens to cover.
    QVERIFY(!appPaths.dataDir.contains(QLatin1Char('\\')));
    QCOMPARE(appPaths.paramDir, dataDir + "/param");
    QCOMPARE(appPaths.paramIniPath, dataDir + "/param" + "/param.ini");
}

// Called on its own, initAppPaths puts the settings files under <data folder>/param and the seven
// history folders directly under the program folder. For example, "/opt/k" gives "/opt/k/alarmdb".
// runStartup can move the history folders later, as historyFolderFollowsBuildTree shows.
void TestPaths::everyPathField()
{
    initAppPaths(QStringLiteral("/u/share"), QStringLiteral("/opt/k"));
    const AppPaths &p = appPaths;
    QCOMPARE(p.paramIniPath, QStringLiteral("/u/share/Kestrava/param/param.ini"));
    QCOMPARE(p.dataDir, QStringLiteral("/u/share/Kestrava"));
    QCOMPARE(p.smtpRecDbPath, QStringLiteral("/u/share/Kestrava/param/smtprec.db"));
    QCOMPARE(p.smsRecDbPath, QStringLiteral("/u/share/Kestrava/param/smsrec.db"));
    QCOMPARE(p.scheduleDbPath, QStringLiteral("/u/share/Kestrava/param/schedule.db"));
    QCOMPARE(p.paramDir, QStringLiteral("/u/share/Kestrava/param"));
    QCOMPARE(p.alarmDbDir, QStringLiteral("/opt/k/alarmdb"));
    QCOMPARE(p.analogDbDir, QStringLiteral("/opt/k/analogdb"));
    QCOMPARE(p.smsDbDir, QStringLiteral("/opt/k/smsdatadb"));
    QCOMPARE(p.dayGenDbDir, QStringLiteral("/opt/k/daygendb"));
    QCOMPARE(p.monthGenDbDir, QStringLiteral("/opt/k/monthgendb"));
    QCOMPARE(p.yearGenDbDir, QStringLiteral("/opt/k/yeargendb"));
    QCOMPARE(p.totalGenDbDir, QStringLiteral("/opt/k/totalgendb"));
    QCOMPARE(p.appDir, QStringLiteral("/opt/k"));
}

void TestPaths::firstRunCreatesFolders()
{
    // Built with false, the environment is expected to leave the data folder unmade, and the next
    // check depends on that. This lets the test see createAppFolders make every folder from
    // nothing.
    TestEnv env(QDateTime(QDate(2026, 1, 15), QTime(12, 0)), false);
    QVERIFY(!QDir(appPaths.dataDir).exists());
    createAppFolders();
    for (const QString &dir : {appPaths.dataDir, appPaths.paramDir, appPaths.analogDbDir, appPaths.dayGenDbDir,
                               appPaths.monthGenDbDir, appPaths.yearGenDbDir, appPaths.totalGenDbDir,
                               appPaths.alarmDbDir, appPaths.smsDbDir})
        QVERIFY2(QDir(dir).exists(), qPrintable(dir));
    // The folders are made, but no settings file or database is written beside them, so the param
    // folder stays empty.
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestPaths::laterRunLeavesFoldersAlone()
{
    // The default environment already has the folders in place, so a history file can be written
    // straight into alarmDbDir.
    TestEnv env;
    const QString kept = appPaths.alarmDbDir + "/202601alarm.db";
    {
        QFile f(kept);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("history");
    }
    createAppFolders();
    QFile f(kept);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("history"));
}

void TestPaths::startupCreatesNoSettingsFile()
{
    TestEnv env(QDateTime(QDate(2026, 1, 15), QTime(12, 0)), false);
    // Setting the flag true first makes the check after runStartup meaningful, because only
    // startup itself can have cleared it. With no param.ini present, startup is expected to mark
    // the settings invalid and fall back to protocol "0".
    settingsValid = true;
    runStartup(env.dataLocation(), env.appDir());
    QVERIFY(!settingsValid);
    QVERIFY(QDir(appPaths.smsDbDir).exists());
    QCOMPARE(QDir(appPaths.paramDir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(deviceSettings.comProtocol, QStringLiteral("0"));
}

namespace {
// The mode bits as the file system holds them, links not followed; -1 when missing.
int modeOf(const QString &path)
{
    struct stat st = {};
    // lstat reports on a symlink itself rather than its target, so the link tests can tell a
    // planted link apart from the folder it points to.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Masking with 07777 drops the file-type bits and keeps the permission, setuid, setgid and
    // sticky bits. For example, a folder whose st_mode is 040700 gives 0700.
    return int(st.st_mode & 07777);
}

void writeFileWithMode(const QString &path, const QByteArray &content, int mode)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(content);
    f.close();
    // The mode is set after the write, so the file ends up with exactly this mode whatever the
    // process umask was when it was created.
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}
} // namespace

// A build-tree row needs a writable program folder, because the marker file has to be created in
// it.
void TestPaths::historyFolderFollowsBuildTree_data()
{
    QTest::addColumn<bool>("buildTree");
    QTest::addColumn<bool>("programFolderWritable");
    QTest::addRow("build tree: history beside the program") << true << true;
    // Root, or a user who owns the prefix: the folder can be written, yet it is no build tree.
    QTest::addRow("installed, its folder writable: history in the data folder") << false << true;
    // /proc refuses every new file, even root's, as an installed program's folder would.
    QTest::addRow("installed, its folder read-only: history in the data folder") << false << false;
}

void TestPaths::historyFolderFollowsBuildTree()
{
    QFETCH(bool, buildTree);
    QFETCH(bool, programFolderWritable);
    TestEnv env(QDateTime(QDate(2026, 1, 15), QTime(12, 0)), false);
    // /proc stands in as a folder where nothing can be created, as the row comment says.
    const QString programFolder = programFolderWritable ? env.appDir() : QStringLiteral("/proc");
    if (buildTree) {
        // Creating the marker file is the only thing that makes isBuildTree return true for this
        // folder.
        QFile marker(programFolder + QLatin1Char('/') + QLatin1String(kBuildTreeMarker));
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    QCOMPARE(isBuildTree(programFolder), buildTree);
    runStartup(env.dataLocation(), programFolder);
    // A build tree keeps its history beside the program; any other folder sends it to the data
    // folder.
    const QString root = buildTree ? env.appDir() : appPaths.dataDir;
    // The names and the folder fields are paired by position, so the two lists must stay in the
    // same order.
    const QStringList names{"analogdb", "alarmdb", "daygendb", "monthgendb", "yeargendb", "totalgendb", "smsdatadb"};
    const QStringList folders{appPaths.analogDbDir,   appPaths.alarmDbDir,    appPaths.dayGenDbDir,
                              appPaths.monthGenDbDir, appPaths.yearGenDbDir, appPaths.totalGenDbDir,
                              appPaths.smsDbDir};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(folders.at(i), root + QLatin1Char('/') + names.at(i));
        QVERIFY2(QDir(folders.at(i)).exists(), qPrintable(folders.at(i)));
    }
    // Nothing of the program's own beside an installed program.
    if (!buildTree)
        QCOMPARE(QDir(env.appDir()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
}

void TestPaths::settingsOwnerOnly_data()
{
    QTest::addColumn<bool>("earlierVersion");
    QTest::addRow("fresh start") << false;
    // As an earlier version left them: readable by every local user.
    QTest::addRow("start over a 0755 folder of 0644 files") << true;
}

void TestPaths::settingsOwnerOnly()
{
    QFETCH(bool, earlierVersion);
    // The process's mode for new files is the usual one, which leaves them readable by others.
    const mode_t savedMask = ::umask(022);
    const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });
    TestEnv env(QDateTime(QDate(2026, 1, 15), QTime(12, 0)), false);
    const QStringList names{"param.ini", "smtprec.db", "smsrec.db", "schedule.db"};
    if (earlierVersion) {
        // Rebuilds the layout that an earlier version left behind, then checks at the end of the
        // block that every file really starts at 0644.
        QVERIFY(QDir().mkpath(appPaths.paramDir));
        QCOMPARE(::chmod(QFile::encodeName(appPaths.paramDir).constData(), 0755), 0);
        writeFileWithMode(appPaths.paramIniPath, "[General]\nsenderUserName=me@example.org\n", 0644);
        QVERIFY(runRawStatements(appPaths.smtpRecDbPath, {"create table emailrec(recipient varchar,eventflag varchar)",
                                                          "insert into emailrec values('a@example.org','3')"}));
        QVERIFY(runRawStatements(appPaths.smsRecDbPath, {"create table smsrec(recnumber varchar,eventflag varchar)"}));
        QVERIFY(runRawStatements(appPaths.scheduleDbPath,
                                 {"create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar,"
                                  "tasksettime varchar)"}));
        for (const QString &name : names)
            QCOMPARE(modeOf(appPaths.paramDir + '/' + name), 0644);
    }
    runStartup(env.dataLocation(), env.appDir());
    // Startup is expected to close the param folder to its owner even though it already existed at
    // 0755.
    QCOMPARE(modeOf(appPaths.paramDir), 0700);
    if (earlierVersion) {
        for (const QString &name : names)
            QVERIFY2(modeOf(appPaths.paramDir + '/' + name) == 0600, qPrintable(name));
        // Tightened, not rewritten.
        QCOMPARE(emailSettings.mailRecipients, QStringList{"a@example.org"});
    }

    // Every save: a first one creates the file, a later one replaces it through a copy that
    // is renamed over it. Both must leave the file its owner's alone.
    for (int round = 0; round < 2; ++round) {
        QString failure;
        QVERIFY2(writeParamKeys({{QStringLiteral("senderUserName"), QStringLiteral("user%1").arg(round)}}, &failure),
                 qPrintable(failure));
        QVERIFY2(saveEmailRecipients({"b@example.org"}, {"7"}, &failure), qPrintable(failure));
        QVERIFY2(saveSmsRecipients({"13800000000"}, {"5"}, &failure), qPrintable(failure));
        QVERIFY2(saveSchedule(ScheduleCallerHistory, &failure), qPrintable(failure));
        for (const QString &name : names)
            QVERIFY2(modeOf(appPaths.paramDir + '/' + name) == 0600, qPrintable(QStringLiteral("%1 after save %2").arg(name).arg(round)));
        QCOMPARE(modeOf(appPaths.paramDir), 0700);
    }
    // And nothing else in the folder is left readable by others (copies, journals).
    const QFileInfoList files = QDir(appPaths.paramDir).entryInfoList(QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : files)
        QVERIFY2(modeOf(file.filePath()) == 0600, qPrintable(file.fileName()));
    QSettings ini(appPaths.paramIniPath, QSettings::IniFormat);
    QCOMPARE(ini.value("senderUserName").toString(), QStringLiteral("user1"));
}

void TestPaths::dataFolderOwnerOnlyUnderOpenUmask_data()
{
    QTest::addColumn<bool>("leftOpen");
    QTest::addColumn<bool>("linked"); // the data folder a link to a folder of the user's own
    QTest::addRow("fresh start") << false << false;
    QTest::addRow("start over folders and files an open umask left") << true << false;
    QTest::addRow("the same behind a link to another disk") << true << true;
}

void TestPaths::dataFolderOwnerOnlyUnderOpenUmask()
{
    QFETCH(bool, leftOpen);
    QFETCH(bool, linked);
    // With a umask of 0, anything made without an explicit mode would come out 0777 or 0666. The
    // checks below therefore see only what the program sets itself.
    const mode_t savedMask = ::umask(0);
    const auto restoreMask = qScopeGuard([savedMask] { ::umask(savedMask); });
    TestEnv env(QDateTime(QDate(2026, 1, 15), QTime(12, 0)), false);
    // The path is built through the data location, so in the linked row it goes through the link
    // and is not resolved.
    const QString history = env.dataLocation() + "/Kestrava/alarmdb";
    // Where the data folder lies: behind the link, on the other disk.
    const QString dataFolder = linked ? env.root() + "/disk/Kestrava" : env.dataLocation() + "/Kestrava";
    if (linked) {
        QVERIFY(QDir().mkpath(dataFolder + "/alarmdb"));
        QCOMPARE(::chmod(QFile::encodeName(env.root() + "/disk").constData(), 0755), 0);
        // QFile::link creates a symbolic link named by its second argument that points at the
        // first.
        QVERIFY(QDir().mkpath(env.dataLocation()) && QFile::link(dataFolder, env.dataLocation() + "/Kestrava"));
    }
    if (leftOpen) {
        QVERIFY(QDir().mkpath(history));
        // The user's data location is the user's, closed to others' writes as usual; what an
        // open umask left inside the data folder is the program's to tighten.
        QCOMPARE(::chmod(QFile::encodeName(env.dataLocation()).constData(), 0755), 0);
        for (const QString &folder : {dataFolder, history})
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        // An empty history file is left at 0666, and startup must tighten it to 0600 like the
        // rest.
        writeFileWithMode(history + "/202601alarm.db", QByteArray(), 0666);
    }
    // An installed program: its history lies in the data folder.
    runStartup(env.dataLocation(), env.appDir());
    // A program folder with no marker counts as installed, so the history folders land in the data
    // folder.
    QCOMPARE(appPaths.alarmDbDir, history);
    QString failure;
    QVERIFY2(writeParamKeys({{QStringLiteral("senderAccount"), QStringLiteral("me")}}, &failure), qPrintable(failure));
    QVERIFY2(saveEmailRecipients({"b@example.org"}, {"7"}, &failure), qPrintable(failure));
    // A history file as the program makes it, with its journal kept after the write.
    {
        // A persist journal keeps the -journal file after the write, which gives the walk below
        // one more file whose mode must be 0600.
        DbConnection db(QStringLiteral("history"), appPaths.alarmDbDir + "/202602alarm.db", DbConnection::CreateIfMissing);
        QVERIFY(db.exec("pragma journal_mode=persist") && db.exec("create table t(a)")
                && db.exec("insert into t values(1)"));
    }
    QVERIFY(QFileInfo::exists(appPaths.alarmDbDir + "/202602alarm.db-journal"));
    // The process's own umask is left as it was started: libraries write with it.
    QCOMPARE(::umask(0), mode_t(0));

    QDirIterator it(appPaths.dataDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        const QFileInfo entry(it.next());
        // Folders must be 0700 and files 0600. On failure, the message prints the actual mode in
        // octal next to the path.
        QVERIFY2(modeOf(entry.filePath()) == (entry.isDir() ? 0700 : 0600),
                 qPrintable(QStringLiteral("%1 %2").arg(modeOf(entry.filePath()), 0, 8).arg(entry.filePath())));
        ++checked;
    }
    // Twelve is the smallest number of entries expected. That is the param folder, the seven
    // history folders, param.ini, smtprec.db, 202602alarm.db and its journal, so an empty or
    // misdirected walk cannot pass.
    QVERIFY(checked >= 12);
    // In the linked row this is the real folder on the other disk. lstat on the link's own path
    // would report the link and not the folder.
    QCOMPARE(modeOf(dataFolder), 0700);
}

// Each row names how "above" is set up, whether creating "new/folder" below it should succeed, and
// the errno expected when it does not.
void TestPaths::folderIsMadeOnlyWhereNoOtherUserCanChangeIt_data()
{
    // BASE/above/new/folder is asked for; "above" as the row says.
    QTest::addColumn<QString>("above");
    QTest::addColumn<bool>("made");
    QTest::addColumn<int>("error");
    QTest::addRow("the user's folder") << "own" << true << 0;
    QTest::addRow("a sticky folder open to all") << "sticky" << true << 0;
    QTest::addRow("a folder open to all") << "open" << false << EACCES;
    QTest::addRow("a link of the user's own to a folder of theirs") << "own link" << true << 0;
    QTest::addRow("a link of another user to a folder of the user's") << "their link" << false << ELOOP;
    // In a sticky folder open to all, another user made the missing folder first: not taken for
    // the one made, and nothing made in it.
    QTest::addRow("a folder another user made first") << "theirs first" << false << EACCES;
}

void TestPaths::folderIsMadeOnlyWhereNoOtherUserCanChangeIt()
{
    QFETCH(QString, above);
    QFETCH(bool, made);
    QFETCH(int, error);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString folder = base.path() + "/above/new/folder";
    const QString elsewhere = base.path() + "/elsewhere";
    QVERIFY(QDir().mkpath(elsewhere));
    // The two rows whose names end in "link" make "above" a symbolic link to the folder
    // "elsewhere".
    if (above.endsWith("link")) {
        QVERIFY(QFile::link(elsewhere, base.path() + "/above"));
        // lchown gives the link itself to another user without touching its target. Only root may
        // do this, so the row is skipped when the call fails.
        if (above == "their link" && ::lchown(QFile::encodeName(base.path() + "/above").constData(), kNobodyUserId, kNobodyUserId) != 0)
            QSKIP("gives a link to another user: needs root");
    } else {
        QVERIFY(QDir().mkpath(base.path() + "/above"));
        // "sticky" and "theirs first" get 01777, "open" gets 0777 and "own" gets 0700.
        QCOMPARE(::chmod(QFile::encodeName(base.path() + "/above").constData(),
                         above == "sticky" || above == "theirs first" ? 01777 : above == "open" ? 0777 : 0700),
                 0);
    }
    if (above == "theirs first") {
        if (::geteuid() != 0)
            QSKIP("makes a folder as another user: needs root to switch to it");
        // Opening the base folder to 0755 lets the other user get through it to "above".
        QCOMPARE(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        QVERIFY(runAsNobody({"mkdir", "-m", "0777", base.path() + "/above/new"}));
    }
    // Clearing errno first means any value read after a failure was set during
    // makeFolderOwnerOnly.
    errno = 0;
    QCOMPARE(makeFolderOwnerOnly(folder), made);
    if (!made)
        QCOMPARE(errno, error);
    // "reached" is the intermediate folder "new". Through a link it lands inside "elsewhere".
    const QString reached = above.endsWith("link") ? elsewhere + "/new" : base.path() + "/above/new";
    if (above == "theirs first") {
        QVERIFY(!QFileInfo::exists(reached + "/folder"));
        // The other user's folder keeps its 0777 mode, which shows it was neither tightened nor
        // used.
        QCOMPARE(modeOf(reached), 0777);
        return;
    }
    // In the failing rows, even the intermediate folder must not exist. For example, under an
    // "open" parent nothing at all is made.
    QCOMPARE(QFileInfo::exists(reached), made);
    if (made) {
        QCOMPARE(modeOf(reached), 0700);
        QCOMPARE(modeOf(reached + "/folder"), 0700);
        // Asked again, the folder that stands is taken as it is.
        QVERIFY(makeFolderOwnerOnly(folder));
    }
}

// Each row names what the other user planted. Every plant points at a folder only root can use, or
// is a folder of that user's own.
void TestPaths::nothingIsMadeOrChangedThroughAnotherUsersLink_data()
{
    // What "nobody" planted in a folder left open to all, pointing at a folder of root's alone.
    QTest::addColumn<QString>("planted");
    QTest::addRow("data folder, a link of another user") << "data link";
    QTest::addRow("history folders, links of another user") << "history links";
    QTest::addRow("history folder of another user") << "their folder";
}

void TestPaths::nothingIsMadeOrChangedThroughAnotherUsersLink()
{
    QFETCH(QString, planted);
    // Planting files as another user needs root, because only root can switch to that user.
    if (::geteuid() != 0)
        QSKIP("plants as another user: needs root to switch to it");
    TestEnv env(QDateTime(QDate(2026, 1, 15), QTime(12, 0)), false);
    // An installed program: its history lies in the data folder.
    placeHistoryFolders(appPaths.dataDir);
    // Opening the root folder to 0755 lets the other user reach the folder left open to all.
    QCOMPARE(::chmod(QFile::encodeName(env.root()).constData(), 0755), 0);
    const QString rootOnly = env.root() + "/rootonly";
    QVERIFY(QDir().mkpath(rootOnly));
    QCOMPARE(::chmod(QFile::encodeName(rootOnly).constData(), 0700), 0);
    // Open to all, as an earlier run could leave it.
    const QString open = planted == "data link" ? env.dataLocation() : appPaths.dataDir;
    QVERIFY(QDir().mkpath(open));
    QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    if (planted == "data link") {
        QVERIFY(runAsNobody({"ln", "-s", rootOnly, appPaths.dataDir}));
    } else if (planted == "history links") {
        QVERIFY(runAsNobody({"ln", "-s", rootOnly, appPaths.alarmDbDir}));
        QVERIFY(runAsNobody({"ln", "-s", rootOnly, appPaths.analogDbDir}));
    } else {
        QVERIFY(runAsNobody({"mkdir", "-m", "0777", appPaths.analogDbDir}));
    }

    createAppFolders();
    // Nothing made where the links lead, and no mode changed there or in another's folder.
    QCOMPARE(QDir(rootOnly).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
    QCOMPARE(modeOf(rootOnly), 0700);
    if (planted == "data link") {
        // The planted link is left in place and is not replaced by a real folder.
        QVERIFY(QFileInfo(appPaths.dataDir).isSymLink());
        return;
    }
    // The data folder itself still belongs to the user, so it is tightened to 0700 even though an
    // earlier run left it open to all.
    QCOMPARE(modeOf(appPaths.dataDir), 0700);
    if (planted == "history links") {
        QVERIFY(QFileInfo(appPaths.alarmDbDir).isSymLink());
        QVERIFY(QFileInfo(appPaths.analogDbDir).isSymLink());
    } else {
        // The other user's folder keeps its 0777 mode.
        QCOMPARE(modeOf(appPaths.analogDbDir), 0777);
    }
    // The others, the user's own, are made as ever.
    QCOMPARE(modeOf(appPaths.dayGenDbDir), 0700);
    QCOMPARE(modeOf(appPaths.smsDbDir), 0700);
}

void TestPaths::startupLoadsEveryStore()
{
    // 2026-01-15 12:00: the stored self-test and schedule times lie in the past.
    TestEnv env;
    // The stored next self-test time lies before the test clock. Startup is expected to move it on
    // to "2026-01-21 08:00", seven days later and past 2026-01-15 12:00.
    env.writeParamIni(QStringLiteral("lang=0\nmsg_boudrate=7\ncomProtocol=3\ntestInterval=1\n"
                                     "strNextTestTime=2026-01-14 08:00\nserverHostPort=465\nsmsFlag=1\n"));
    QVERIFY(runRawStatements(appPaths.smtpRecDbPath, {"create table emailrec(recipient varchar,eventflag varchar)",
                                                      "insert into emailrec values('a@example.org','3')"}));
    QVERIFY(runRawStatements(appPaths.smsRecDbPath, {"create table smsrec(recnumber varchar,eventflag varchar)",
                                                     "insert into smsrec values('13800000000','5')"}));
    QVERIFY(runRawStatements(appPaths.scheduleDbPath,
                             {"create table schedtable(tasktime varchar,taskfreq varchar,tasktype varchar,"
                              "tasksettime varchar)",
                              "insert into schedtable values('2026-01-14 22:00','1','shutdown','22:00')"}));
    runStartup(env.dataLocation(), env.appDir());
    QCOMPARE(systemSettings.lang, QStringLiteral("0"));
    QCOMPARE(systemSettings.msg_boudrate, QStringLiteral("7"));
    QCOMPARE(deviceSettings.comProtocol, QStringLiteral("3"));
    QCOMPARE(deviceSettings.strNextTestTime, QStringLiteral("2026-01-21 08:00"));
    QCOMPARE(emailSettings.serverHostPort, QStringLiteral("465"));
    QCOMPARE(emailSettings.mailRecipients, QStringList{"a@example.org"});
    QCOMPARE(emailSettings.mailEventFlags, QStringList{"3"});
    QCOMPARE(smsSettings.smsFlag, QStringLiteral("1"));
    QCOMPARE(smsSettings.smsPhones, QStringList{"13800000000"});
    QCOMPARE(scheduleList.size(), 1);
    // The stored shutdown time "2026-01-14 22:00" is expected to move to "2026-01-15 22:00", one
    // day later and after the clock. nextShutdownTime shows that same time.
    QCOMPARE(scheduleList.first().tasktime, QStringLiteral("2026-01-15 22:00"));
    QCOMPARE(nextShutdownTime, QStringLiteral("2026-01-15 22:00"));
    // upsInfo is shared with other threads through its lock, so it is read here under a read lock.
    QReadLocker l(&upsInfo.lock);
    QCOMPARE(upsInfo.values[InputVolt], QStringLiteral("0.0"));
}

// Only a missing key or the exact string "0" gives three-phase placeholders. An empty value or
// "00" does not count as "0".
void TestPaths::placeholdersByProtocol_data()
{
    QTest::addColumn<QString>("iniLines");
    QTest::addColumn<bool>("threePhase");
    QTest::addRow("no key") << "" << true;
    QTest::addRow("0") << "comProtocol=0" << true;
    QTest::addRow("1") << "comProtocol=1" << false;
    QTest::addRow("2") << "comProtocol=2" << false;
    QTest::addRow("3") << "comProtocol=3" << false;
    QTest::addRow("4") << "comProtocol=4" << false;
    QTest::addRow("empty") << "comProtocol=" << false;
    QTest::addRow("other") << "comProtocol=00" << false;
}

void TestPaths::placeholdersByProtocol()
{
    QFETCH(QString, iniLines);
    QFETCH(bool, threePhase);
    TestEnv env;
    env.writeParamIni(iniLines);
    {
        // Leftovers of an earlier run of the record must all be replaced.
        QWriteLocker l(&upsInfo.lock);
        // These fields are set to non-zero values first, so the checks below can show that startup
        // reset them.
        upsInfo.statusBits[5] = upsInfo.statusBitsPrev[31] = 1;
        upsInfo.pvInputCount = 4;
        upsInfo.pvPowerSampleCount = 9;
    }
    runStartup(env.dataLocation(), env.appDir());

    // In three-phase form, each measured value has one "0.0" per phase joined by '/'.
    const QString phase = threePhase ? QStringLiteral("0.0/0.0/0.0") : QStringLiteral("0.0");
    QReadLocker l(&upsInfo.lock);
    for (int i : {InputFreq, InputVolt, InputCurr, InputActPower, InputAppPower, InputWattPower, OutputVolt,
                  OutputCurr, OutputActivePower, OutputAppPower, OutputWattPower, OutputLoadPercent, BypassVol,
                  BypassCurr, BypassActPower})
        QCOMPARE(upsInfo.values[i], phase);
    for (int i : {BatteryDischageTime, BatteryRemainTime, BatteryRemmainCap, BatteryVolt, BatteryCurr, BatteryTemp,
                  InputPowerFac, InputGenC, OutputFrq, OutputPowerFac, OutputGen, BypassFreq, PVVolt, PVCurr,
                  PVPower, PVDayGen, PVTotalGen})
        QCOMPARE(upsInfo.values[i], QStringLiteral("0"));
    QCOMPARE(upsInfo.sysTemp, QStringLiteral("0"));
    // Both modes start at "-1", which sets them apart from the zeros used for the measured values.
    QCOMPARE(upsInfo.workMode, QStringLiteral("-1"));
    QCOMPARE(upsInfo.batMode, QStringLiteral("-1"));
    QCOMPARE(upsInfo.pvTotalGenScaled, QStringLiteral("0"));
    QCOMPARE(upsInfo.deviceTime, QString());
    QCOMPARE(upsInfo.pvMode, QString());
    QCOMPARE(upsInfo.deviceName, QString());
    QCOMPARE(upsInfo.statusBits[5], uint8_t(0));
    QCOMPARE(upsInfo.statusBitsPrev[31], uint8_t(0));
    QCOMPARE(upsInfo.pvInputCount, uint8_t(0));
    QCOMPARE(upsInfo.pvPowerSampleCount, 0);
    // commState is atomic and is read with load; after startup it is expected to be
    // CommConnecting.
    QCOMPARE(upsInfo.commState.load(), int(CommConnecting));
    // The PV input rows are numbered from 1, and every value in each row starts at "0".
    for (int i = 0; i < ThreePhaseUPSInfo::kPvInputRows; ++i) {
        const UnitRecord &r = upsInfo.pvInputTable[i];
        QCOMPARE(r.inputNo, QString::number(i + 1));
        for (const QString &v : {r.voltage, r.current, r.fault, r.dayGen, r.totalGen})
            QCOMPARE(v, QStringLiteral("0"));
    }
}

// Codes "3" and "4" belong to the inverter family, "0" to three-phase, and "1" and "2" to
// single-phase. Any other code, including "" and "34", falls back to single-phase over HID. The
// page family is "2" for the inverter codes, "0" for "0" and "1" for "1" and "2", while an unknown
// code is passed through as it is.
void TestPaths::familyByProtocol_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("family");
    QTest::addColumn<QString>("dayStem");
    QTest::addColumn<QString>("totalStem");
    QTest::addColumn<int>("transport");
    QTest::addColumn<QString>("pageFamily");
    const int inv = int(DeviceFamily::Inverter), three = int(DeviceFamily::ThreePhaseUps),
              single = int(DeviceFamily::SinglePhaseUps);
    const int serial = int(DeviceTransport::Serial), hid = int(DeviceTransport::Hid);
    QTest::addRow("3") << "3" << inv << "zq700_4000kxdaygen" << "zq700_4000kxtotalgen" << serial << "2";
    QTest::addRow("4") << "4" << inv << "zq700_4000kxdaygen" << "zq700_4000kxtotalgen" << hid << "2";
    QTest::addRow("0") << "0" << three << "threeUPSdaygen" << "threeUPStotalgen" << serial << "0";
    QTest::addRow("1") << "1" << single << "singleUPSdaygen" << "singleUPStotalgen" << serial << "1";
    QTest::addRow("2") << "2" << single << "singleUPSdaygen" << "singleUPStotalgen" << hid << "1";
    QTest::addRow("empty") << "" << single << "singleUPSdaygen" << "singleUPStotalgen" << hid << "";
    QTest::addRow("34") << "34" << single << "singleUPSdaygen" << "singleUPStotalgen" << hid << "34";
}

void TestPaths::familyByProtocol()
{
    QFETCH(QString, code);
    QFETCH(int, family);
    QFETCH(QString, dayStem);
    QFETCH(QString, totalStem);
    QFETCH(int, transport);
    QFETCH(QString, pageFamily);
    // The global table-name sets are filled here, so they must be assigned before genTablesFor is
    // called or the sets are read.
    assignGenTableNames();
    QCOMPARE(int(deviceFamily(code)), family);
    QCOMPARE(int(deviceTransport(code)), transport);
    QCOMPARE(familyOfProtocol(code), pageFamily);
    QCOMPARE(genTablesFor(code).day, dayStem);
    QCOMPARE(genTablesFor(code).total, totalStem);
    // The month and year names are fixed for each family and do not depend on the code in the row.
    QCOMPARE(inverterGenTables.month, QStringLiteral("zq700_4000kxmonthgen"));
    QCOMPARE(threeUpsGenTables.year, QStringLiteral("threeUPSyeargen"));
    QCOMPARE(singleUpsGenTables.month, QStringLiteral("singleUPSmonthgen"));
}

// QTEST_GUILESS_MAIN provides main with a QCoreApplication, since none of these tests needs a GUI.
QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
