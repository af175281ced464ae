// A file written where the user chose, on real folders: the folder written into is the one
// the path led to when it was judged, while another user's folder and link to root's own
// folder swap names under it; the mode a replaced file passes on, by whose file it was; the
// folder synced once the file is renamed in, and a sync that fails told with the file in place.
#include "core/exportfile.h"

#include "core/filefaults.h"
#include "core/keptfolder.h"
#include "tests/support/nameswapper.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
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
        return refused->fault == FileFault::ForeignLink ? QStringLiteral("refused") : QStringLiteral("failed");
    if (!writeWhole(out.device(), data) || !out.commit())
        return QStringLiteral("failed");
    return QStringLiteral("written");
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
    int written = 0, refused = 0, failed = 0;
    swapper.during(300, 3000, [&] {
        const QString outcome = exportTo(swapper.flip() + '/' + name, "exported\n");
        written += outcome == "written";
        refused += outcome == "refused";
        failed += outcome == "failed";
    }, [&] { return written > 0 && refused > 0; });
    QVERIFY(swapper.swaps() > 0);
    QCOMPARE(QDir(rootOnly).entryList(QDir::Files | QDir::Hidden), QStringList{"victim"});
    QCOMPARE(readAll(rootOnly + "/victim"), QByteArray("root's own\n"));
    QCOMPARE(failed, 0);
    // Both lookups were met: the race was run, not dodged.
    QVERIFY2(written > 0 && refused > 0, qPrintable(QStringLiteral("%1 written, %2 refused").arg(written).arg(refused)));
    // What was written is in the other user's folder, under whichever name it has now.
    QDir evil(swapper.evil());
    const QString folder = QFileInfo(evil.filePath("flip")).isSymLink() ? "flop" : "flip";
    QCOMPARE(readAll(evil.filePath(folder + '/' + name)), QByteArray("exported\n"));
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

QTEST_GUILESS_MAIN(TestExportFile)
#include "tst_exportfile.moc"
