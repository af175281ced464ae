// A file written where the user chose, on real folders: the folder written into is the one
// the path led to when it was judged, while another user's folder and link to root's own
// folder swap names under it, or their folder and an entry of root's (or of a user's, whose
// exports a process of theirs makes) that lies in their folder; the mode a replaced file passes on, by whose file it was; the
// folder synced once the file is renamed in, and a sync that fails told with the file in place.
#include "core/files/exportfile.h"

#include "core/files/filefaults.h"
#include "core/files/keptfolder.h"
#include "tests/support/nameswapper.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <cstdio>

#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Set in the environment of the copy of this test that exports as another user: the target.
constexpr char kRaceVariable[] = "KESTRAVA_EXPORT_RACE_TARGET";
// A user who is neither root nor nobody (daemon): the one who exports in that copy.
constexpr uid_t kExportingUser = 1;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// One export of data to target: "written", or the fault of a refusal, or "failed".
QString exportTo(const QString &target, const QByteArray &data, ExportFile::Mode mode = ExportFile::AsReplaced)
{
    ExportFile out(target);
    if (const std::optional<FileFailure> refused = out.open(mode))
        return refused->fault == FileFault::ForeignLink || refused->fault == FileFault::UnsafeStep
            ? QStringLiteral("refused")
            : QStringLiteral("failed");
    if (!writeWhole(out.device(), data) || !out.commit())
        return QStringLiteral("failed");
    return QStringLiteral("written");
}

// What a run of exports into a name being swapped came to, counted by outcome.
struct RaceOutcomes
{
    int written = 0, refused = 0, failed = 0;
    void tryExport(const QString &target)
    {
        const QString outcome = exportTo(target, "exported\n");
        written += outcome == "written";
        refused += outcome == "refused";
        failed += outcome == "failed";
    }
    // Both lookups were met: the race was run, not dodged.
    bool bothMet() const { return written > 0 && refused > 0; }
    QString said() const { return QStringLiteral("%1 written, %2 refused").arg(written).arg(refused); }
};

// Exports to target over and over, as the swapper runs, until both a write and a refusal
// were met (or the time is up): "written refused failed".
QString raceExports(const QString &target)
{
    RaceOutcomes seen;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 3000 && (i < 300 || !seen.bothMet()); ++i)
        seen.tryExport(target);
    return QStringLiteral("%1 %2 %3").arg(seen.written).arg(seen.refused).arg(seen.failed);
}
} // namespace

class TestExportFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void modeOfTheReplacedFile_data();
    void modeOfTheReplacedFile();
    void folderIsSyncedAfterTheRename_data();
    void folderIsSyncedAfterTheRename();
    void failedSyncIsToldWithTheFileInPlace();
    void swappedFolderIsNeverWrittenThrough_data();
    void swappedFolderIsNeverWrittenThrough();
    void ownEntryMovedIntoAnotherUsersFolderIsNotFollowed_data();
    void ownEntryMovedIntoAnotherUsersFolderIsNotFollowed();
    void ownLinkOfAUserNotRootIsNotFollowed_data();
    void ownLinkOfAUserNotRootIsNotFollowed();
    void longestNamesAndNoNameUntilComplete_data();
    void longestNamesAndNoNameUntilComplete();
    void unprivilegedUserNamesItsFile();

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString base;
};

void TestExportFile::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    base = QDir(dir->path()).canonicalPath();
}

void TestExportFile::modeOfTheReplacedFile_data()
{
    QTest::addColumn<QString>("owner"); // of the file replaced: "" for none
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("after");
    const int asReplaced = ExportFile::AsReplaced;
    QTest::newRow("a new file") << "" << 0 << asReplaced << 0600;
    QTest::newRow("the user's own file") << "mine" << 0640 << asReplaced << 0640;
    QTest::newRow("the user's own, set-id bits dropped") << "mine" << 06755 << asReplaced << 0755;
    QTest::newRow("the user's own, owner only") << "mine" << 0644 << int(ExportFile::OwnerOnly) << 0600;
    // Planted by another user in a folder all may write: its mode is not the user's choice.
    QTest::newRow("another user's file open to all") << "nobody" << 0666 << asReplaced << 0600;
    QTest::newRow("another user's file readable by all") << "nobody" << 0644 << asReplaced << 0600;
}

void TestExportFile::modeOfTheReplacedFile()
{
    QFETCH(QString, owner);
    QFETCH(int, before);
    QFETCH(int, mode);
    QFETCH(int, after);
    if (owner == "nobody" && ::geteuid() != 0)
        QSKIP("gives the file to another user: needs root");
    const QString target = base + "/out.csv";
    if (!owner.isEmpty()) {
        QVERIFY(writeFile(target, "old\n"));
        QCOMPARE(::chmod(encoded(target).constData(), mode_t(before)), 0);
        if (owner == "nobody")
            QCOMPARE(::chown(encoded(target).constData(), NameSwapper::kNobody, NameSwapper::kNobody), 0);
    }
    QCOMPARE(exportTo(target, "new\n", ExportFile::Mode(mode)), QStringLiteral("written"));
    QCOMPARE(readAll(target), QByteArray("new\n"));
    struct stat written {};
    QCOMPARE(::lstat(encoded(target).constData(), &written), 0);
    QCOMPARE(int(written.st_mode & 07777), after);
    QCOMPARE(written.st_uid, ::geteuid());
}

void TestExportFile::folderIsSyncedAfterTheRename_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("the chosen folder") << false;
    // The user's own link at the name: the folder synced is the one it leads into.
    QTest::newRow("the folder the user's link leads into") << true;
}

// A rename lasts through a power cut only once its folder is synced.
void TestExportFile::folderIsSyncedAfterTheRename()
{
    QFETCH(bool, throughLink);
    QVERIFY(QDir().mkpath(base + "/chosen") && QDir().mkpath(base + "/mine"));
    const QString written = (throughLink ? base + "/mine" : base + "/chosen") + "/out.csv";
    if (throughLink)
        QVERIFY(QFile::link(written, base + "/chosen/out.csv"));
    QStringList synced; // each folder synced, and whether the file stood in it whole then
    setFolderSyncHook([&](const QString &folder) {
        synced << folder + (readAll(written) == "new\n" ? " with the file" : " without it");
        return true;
    });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    QCOMPARE(exportTo(base + "/chosen/out.csv", "new\n"), QStringLiteral("written"));
    QCOMPARE(synced, QStringList{QFileInfo(written).path() + " with the file"});
}

// The file is in place once renamed: a sync that fails afterwards cannot take it back, and
// is told as a file that may not last, not as one that was not written.
void TestExportFile::failedSyncIsToldWithTheFileInPlace()
{
    const QString target = base + "/out.csv";
    QVERIFY(writeFile(target, "old\n"));
    setFolderSyncHook([](const QString &) { return false; });
    const auto noHook = qScopeGuard([] { setFolderSyncHook({}); });
    ExportFile out(target);
    QVERIFY(!out.open(ExportFile::AsReplaced));
    QVERIFY(writeWhole(out.device(), "new\n"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("out.csv is written, but its folder could not be synced"));
    QVERIFY(out.commit());
    QCOMPARE(readAll(target), QByteArray("new\n"));
    QCOMPARE(QDir(base).entryList(QDir::Files), QStringList{"out.csv"});
    QCOMPARE(out.notSyncedWarning("1"),
             QStringLiteral("Its folder could not be synced (Input/output error): the file may not survive a power cut."));

    setFolderSyncHook({});
    ExportFile synced(target);
    QVERIFY(!synced.open(ExportFile::AsReplaced));
    QVERIFY(synced.commit());
    QCOMPARE(synced.notSyncedWarning("1"), QString());
}

void TestExportFile::swappedFolderIsNeverWrittenThrough_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("a new file") << "out.csv";
    QTest::newRow("root's own file of that name") << "victim";
}

// Another user swaps a folder of theirs with their link to root's closed folder, at the
// name root exports into: the link is refused when it is met, the folder is written when
// it is met, and nothing ever lands in root's folder, however the two lookups fall.
void TestExportFile::swappedFolderIsNeverWrittenThrough()
{
    QFETCH(QString, name);
    if (::geteuid() != 0)
        QSKIP("gives the folder and the link to another user: needs root");
    const QString rootOnly = base + "/rootonly";
    QVERIFY(QDir().mkpath(rootOnly));
    QCOMPARE(::chmod(encoded(rootOnly).constData(), 0700), 0);
    QVERIFY(writeFile(rootOnly + "/victim", "root's own\n"));
    NameSwapper swapper;
    QVERIFY(swapper.prepare(base, rootOnly));
    RaceOutcomes seen;
    swapper.during(300, 3000, [&] { seen.tryExport(swapper.flip() + '/' + name); }, [&] { return seen.bothMet(); });
    QVERIFY(swapper.swaps() > 0);
    QCOMPARE(QDir(rootOnly).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
    QCOMPARE(readAll(rootOnly + "/victim"), QByteArray("root's own\n"));
    QCOMPARE(seen.failed, 0);
    QVERIFY2(seen.bothMet(), qPrintable(seen.said()));
    // What was written is in the other user's folder, under whichever name it has now.
    QDir evil(swapper.evil());
    const QString folder = QFileInfo(evil.filePath("flip")).isSymLink() ? "flop" : "flip";
    QCOMPARE(readAll(evil.filePath(folder + '/' + name)), QByteArray("exported\n"));
}

void TestExportFile::ownEntryMovedIntoAnotherUsersFolderIsNotFollowed_data()
{
    QTest::addColumn<int>("flop"); // root's entry that swaps names with the other user's folder
    QTest::addColumn<QString>("name");
    const int link = NameSwapper::RootsLink, folder = NameSwapper::RootsFolder;
    QTest::newRow("root's own link, a new file") << link << "sub2.csv";
    QTest::newRow("root's own link, root's own file of that name") << link << "victim";
    QTest::newRow("root's own folder, root's own file of that name") << folder << "victim";
}

// Root's own link (or folder) lies in another user's folder, who may rename it though not
// change it: swapped with a folder of theirs at the name root exports into, it is an entry of
// root's in a folder another user may change, and is not followed. The export lands in the
// other user's folder when that is met, and never in root's.
void TestExportFile::ownEntryMovedIntoAnotherUsersFolderIsNotFollowed()
{
    QFETCH(int, flop);
    QFETCH(QString, name);
    if (::geteuid() != 0)
        QSKIP("gives the folder to another user: needs root");
    QString rootOnly = base + "/rootonly";
    QVERIFY(QDir().mkpath(rootOnly));
    QCOMPARE(::chmod(encoded(rootOnly).constData(), 0700), 0);
    QVERIFY(writeFile(rootOnly + "/victim", "root's own\n"));
    NameSwapper swapper;
    QVERIFY(swapper.prepare(base, rootOnly, NameSwapper::Flop(flop)));
    RaceOutcomes seen;
    swapper.during(300, 3000, [&] { seen.tryExport(swapper.flip() + '/' + name); }, [&] { return seen.bothMet(); });
    QVERIFY(swapper.swaps() > 0);
    QDir evil(swapper.evil());
    // Root's folder, under whichever name it has now.
    QString theirs = evil.filePath("flip");
    if (flop == NameSwapper::RootsFolder) {
        struct stat flipped {};
        QCOMPARE(::lstat(encoded(theirs).constData(), &flipped), 0);
        rootOnly = flipped.st_uid == 0 ? theirs : evil.filePath("flop");
        theirs = flipped.st_uid == 0 ? evil.filePath("flop") : theirs;
    } else if (QFileInfo(theirs).isSymLink()) {
        theirs = evil.filePath("flop");
    }
    QCOMPARE(QDir(rootOnly).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
    QCOMPARE(readAll(rootOnly + "/victim"), QByteArray("root's own\n"));
    QCOMPARE(seen.failed, 0);
    QVERIFY2(seen.bothMet(), qPrintable(seen.said()));
    QCOMPARE(readAll(theirs + '/' + name), QByteArray("exported\n"));
}

void TestExportFile::ownLinkOfAUserNotRootIsNotFollowed_data()
{
    QTest::addColumn<uid_t>("linkOwner");
    QTest::newRow("the user's own link") << kExportingUser;
    // Root's links are trusted as the system's layout, though not in another user's folder.
    QTest::newRow("root's link") << uid_t(0);
}

// The same race with a user who is not root exporting (a process of theirs), the link at the
// name being that user's own or root's, leading into that user's closed folder.
void TestExportFile::ownLinkOfAUserNotRootIsNotFollowed()
{
    QFETCH(uid_t, linkOwner);
    if (::geteuid() != 0)
        QSKIP("gives folders to other users: needs root");
    QVERIFY(::chmod(encoded(base).constData(), 0755) == 0);
    const QString userOnly = base + "/useronly";
    QVERIFY(QDir().mkpath(userOnly));
    QVERIFY(writeFile(userOnly + "/victim", "the user's own\n"));
    QCOMPARE(::chmod(encoded(userOnly).constData(), 0700), 0);
    QCOMPARE(::chown(encoded(userOnly).constData(), kExportingUser, kExportingUser), 0);
    QCOMPARE(::chown(encoded(userOnly + "/victim").constData(), kExportingUser, kExportingUser), 0);
    NameSwapper swapper;
    QVERIFY(swapper.prepare(base, userOnly, NameSwapper::RootsLink));
    QCOMPARE(::lchown(encoded(swapper.evil() + "/flop").constData(), linkOwner, linkOwner), 0);
    // The other user's folder takes the user's exports.
    QCOMPARE(::chmod(encoded(swapper.evil()).constData(), 0755), 0);
    QCOMPARE(::chmod(encoded(swapper.flip()).constData(), 0777), 0);
    QProcess exporter;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kRaceVariable), swapper.flip() + "/victim");
    exporter.setProcessEnvironment(environment);
    swapper.start();
    exporter.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kExportingUser),
                                               QStringLiteral("--regid=%1").arg(kExportingUser),
                                               QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
    const bool finished = exporter.waitForFinished(30000);
    swapper.stop();
    QVERIFY(finished);
    QVERIFY(swapper.swaps() > 0);
    const QStringList counts = QString::fromUtf8(exporter.readAllStandardOutput()).trimmed().split(' ');
    QCOMPARE(counts.size(), 3);
    QCOMPARE(QDir(userOnly).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
    QCOMPARE(readAll(userOnly + "/victim"), QByteArray("the user's own\n"));
    QCOMPARE(counts.at(2), QStringLiteral("0"));
    QVERIFY2(counts.at(0).toInt() > 0 && counts.at(1).toInt() > 0,
             qPrintable(QStringLiteral("%1 written, %2 refused").arg(counts.at(0), counts.at(1))));
}

void TestExportFile::longestNamesAndNoNameUntilComplete_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("short") << "out.zip";
    QTest::newRow("249 bytes") << QString(245, 'n') + ".zip";
    QTest::newRow("255 bytes") << QString(251, 'n') + ".zip";
    // 83 characters of three bytes each and "x.zip": its first 248 bytes end inside a character.
    QTest::newRow("254 bytes of UTF-8") << QString(83, QChar(0x5BC6)) + "x.zip";
}

// Any name the folder takes is written, however close to the longest; and until the file is
// complete it has no name in the folder: an export killed before its commit leaves nothing.
void TestExportFile::longestNamesAndNoNameUntilComplete()
{
    QFETCH(QString, name);
    QVERIFY(encoded(name).size() <= NAME_MAX);
    const QString target = base + "/" + name;
    QCOMPARE(exportTo(target, "whole\n"), QStringLiteral("written"));
    QCOMPARE(readAll(target), QByteArray("whole\n"));
    QVERIFY(QFile::remove(target));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ExportFile out(target);
        if (!out.open(ExportFile::OwnerOnly) && writeWhole(out.device(), QByteArray(1 << 20, 'x')))
            ::fsync(out.device().handle());
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    QCOMPARE(QDir(base).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
}

// A user without privileges names the unnamed file too: by its descriptor where the kernel
// allows it, else through the path the kernel shows for it.
void TestExportFile::unprivilegedUserNamesItsFile()
{
    if (::geteuid() != 0)
        QSKIP("writes as another user: needs root to switch to it");
    const QString folder = base + "/theirs";
    QVERIFY(QDir().mkpath(folder));
    QCOMPARE(::chmod(encoded(base).constData(), 0711), 0);
    QCOMPARE(::chown(encoded(folder).constData(), NameSwapper::kNobody, NameSwapper::kNobody), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setgid(NameSwapper::kNobody) == 0
            && ::setuid(NameSwapper::kNobody) == 0;
        ::_exit(dropped && exportTo(folder + "/out.csv", "theirs\n") == QLatin1String("written") ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QCOMPARE(readAll(folder + "/out.csv"), QByteArray("theirs\n"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"out.csv"});
}

int main(int argc, char *argv[])
{
    const QString raced = qEnvironmentVariable(kRaceVariable);
    if (!raced.isEmpty()) {
        std::printf("%s\n", raceExports(raced).toUtf8().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestExportFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_exportfile.moc"
