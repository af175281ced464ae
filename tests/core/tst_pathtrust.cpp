// The judge of a path's safety on real folders: who owns each folder on the way, who may
// write it, sticky folders, the user's private group, links on the way and at the end, each
// step with the folder it is taken in. The rule for folders of root is asked of a process of
// another user's. Folders made by the walk, where another user takes the name first or
// plants and removes a link at it meanwhile. And why a write failed, told to that user, whom
// the folders refuse as they do not refuse root.
#include "core/files/pathtrust.h"

#include "core/files/filefaults.h"
#include "core/files/paths.h"
#include "tests/support/otheruser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;
// Set in the environment of the copy of this test that judges as another user: the path.
constexpr char kJudgeVariable[] = "KESTRAVA_JUDGE_PATH";
// The same, for the copy that follows the links to a path as another user.
constexpr char kFollowVariable[] = "KESTRAVA_FOLLOW_PATH";
// The same, for the copy that tells why a write failed as another user.
constexpr char kWriteVariable[] = "KESTRAVA_FAILED_WRITE_PATH";
// A user who is neither root nor nobody (daemon).
constexpr uid_t kThirdUser = 1;

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

bool toNobody(const QString &path, gid_t group = kNobody)
{
    return ::lchown(encoded(path).constData(), kNobody, group) == 0;
}

bool modeOf(const QString &path, mode_t mode)
{
    return ::chmod(encoded(path).constData(), mode) == 0;
}

// The verdict of followOwnLinks: "to <where it leads>", or the fault and the link.
QString followed(const QString &path)
{
    QString resolved;
    const std::optional<PathFault> fault = ::followOwnLinks(path, &resolved);
    return fault ? QStringLiteral("%1 %2").arg(int(fault->fault)).arg(fault->culprit) : "to " + resolved;
}

// Runs this test's copy as user nobody, with variable set to value; what it printed.
QString asNobody(const char *variable, const QString &value, const QProcessEnvironment &extra = {})
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    environment.insert(extra);
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                           QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()});
    if (!child.waitForFinished(30000))
        return QStringLiteral("the child did not finish");
    return QString::fromUtf8(child.readAllStandardOutput()).trimmed();
}

QString said(const std::optional<PathFault> &fault, const QString &base)
{
    if (!fault)
        return QStringLiteral("trusted");
    QString culprit = fault->culprit;
    culprit.replace(base, QStringLiteral("BASE"));
    return QStringLiteral("%1 %2").arg(int(fault->fault)).arg(culprit);
}

// The user's primary group, when nobody else is in it.
bool rootGroupIsPrivate()
{
    const struct group *root = ::getgrgid(0);
    return root && (!root->gr_mem || !root->gr_mem[0]) && qstrcmp(root->gr_name, "root") == 0;
}
} // namespace

class TestPathTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void judge_data();
    void judge();
    void linkedFolder_data();
    void linkedFolder();
    void foldersOfRootForAnotherUser_data();
    void foldersOfRootForAnotherUser();
    void followOwnLinks_data();
    void followOwnLinks();
    void writeFailureForAnotherUser_data();
    void writeFailureForAnotherUser();
    void madeFolder_data();
    void madeFolder();
    void folderMadeWhileAnotherUserPlantsALink();
};

void TestPathTrust::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("gives folders to another user: needs root");
}

void TestPathTrust::judge_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("trust");
    QTest::addColumn<QString>("verdict"); // "trusted", or the fault and its culprit
    const int own = int(Trust::Own);
    const auto fault = [](FileFault f, const char *culprit) { return QStringLiteral("%1 %2").arg(int(f)).arg(culprit); };
    QTest::addRow("all the user's") << "" << own << "trusted";
    QTest::addRow("a folder above of another user") << "mid of other" << own << fault(FileFault::NotOwn, "BASE/top/mid");
    QTest::addRow("a folder above others may write") << "mid open" << own << fault(FileFault::OthersWrite, "BASE/top/mid");
    QTest::addRow("a sticky folder above others may write") << "mid sticky" << own << "trusted";
    QTest::addRow("a folder above open to a shared group")
        << "mid shared group" << own << fault(FileFault::OthersWrite, "BASE/top/mid");
    QTest::addRow("a link above to a folder of the user") << "top link" << own << "trusted";
    QTest::addRow("a link above to a folder of another user")
        << "top link to other" << own << fault(FileFault::NotOwn, "BASE/real");
    QTest::addRow("a link above of another user") << "top link of other" << own << fault(FileFault::ForeignLink, "BASE/top");
    QTest::addRow("links above in a loop") << "top loop" << own << fault(FileFault::Link, "BASE/top");
    QTest::addRow("the entry a link") << "entry link" << own << fault(FileFault::Link, "BASE/top/mid/entry");
    QTest::addRow("the entry of another user") << "entry of other" << own << fault(FileFault::NotOwn, "BASE/top/mid/entry");
    QTest::addRow("the entry others may write") << "entry open" << own << fault(FileFault::OthersWrite, "BASE/top/mid/entry");
    QTest::addRow("the entry others may read") << "entry readable" << own << "trusted";
    QTest::addRow("the entry others may read, closed asked")
        << "entry readable" << int(Trust::OwnClosed) << fault(FileFault::OthersOpen, "BASE/top/mid/entry");
    QTest::addRow("the entry missing in a folder of another user")
        << "entry missing, mid of other" << own << fault(FileFault::NotOwn, "BASE/top/mid");
    QTest::addRow("a folder missing") << "mid missing" << own << "trusted";
    if (rootGroupIsPrivate()) {
        QTest::addRow("a folder above open to the user's own group") << "mid own group" << own << "trusted";
        QTest::addRow("the entry open to the user's own group, own asked")
            << "entry own group" << own << fault(FileFault::OthersWrite, "BASE/top/mid/entry");
        QTest::addRow("the entry open to the user's own group, kept asked")
            << "entry own group" << int(Trust::Kept) << "trusted";
    }
}

void TestPathTrust::judge()
{
    QFETCH(QString, setup);
    QFETCH(int, trust);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The scratch folder as the judge sees it, links on the way to it resolved.
    const QString base = QDir(dir.path()).canonicalPath();
    const QString top = base + "/top", mid = top + "/mid", entry = mid + "/entry", real = base + "/real";
    QVERIFY(QDir().mkpath(mid) && QDir().mkpath(real));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(modeOf(entry, 0600));
    const auto topIsLink = [&](const QString &to) {
        return QDir(top).removeRecursively() && QDir().mkpath(real + "/mid") && QFile(real + "/mid/entry").open(QIODevice::WriteOnly)
            && QFile::link(to, top);
    };
    if (setup == "mid of other")
        QVERIFY(toNobody(mid));
    else if (setup == "mid open")
        QVERIFY(modeOf(mid, 0777));
    else if (setup == "mid sticky")
        QVERIFY(modeOf(mid, 01777));
    else if (setup == "mid shared group")
        QVERIFY(::chown(encoded(mid).constData(), 0, kNobody) == 0 && modeOf(mid, 0770));
    else if (setup == "mid own group")
        QVERIFY(::chown(encoded(mid).constData(), 0, 0) == 0 && modeOf(mid, 0770));
    else if (setup == "top link")
        QVERIFY(topIsLink(real));
    else if (setup == "top link to other")
        QVERIFY(topIsLink(real) && toNobody(real));
    else if (setup == "top link of other")
        QVERIFY(topIsLink(real) && toNobody(top));
    else if (setup == "top loop")
        QVERIFY(QDir(top).removeRecursively() && QFile::link(top, top));
    else if (setup == "entry link")
        QVERIFY(QFile::remove(entry) && QFile::link(real, entry));
    else if (setup == "entry of other")
        QVERIFY(toNobody(entry));
    else if (setup == "entry open")
        QVERIFY(modeOf(entry, 0666));
    else if (setup == "entry readable")
        QVERIFY(modeOf(entry, 0644));
    else if (setup == "entry own group")
        QVERIFY(::chown(encoded(entry).constData(), 0, 0) == 0 && modeOf(entry, 0660));
    else if (setup == "entry missing, mid of other")
        QVERIFY(QFile::remove(entry) && toNobody(mid));
    else if (setup == "mid missing")
        QVERIFY(QDir(mid).removeRecursively());
    else
        QVERIFY(setup.isEmpty());
    QCOMPARE(said(pathFault(entry, Trust(trust)), base), verdict);
    // The same path, given relative to the working folder.
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(base));
    const std::optional<PathFault> relative = pathFault(QStringLiteral("top/mid/../mid/entry"), Trust(trust));
    QVERIFY(QDir::setCurrent(saved));
    if (!setup.startsWith("top"))
        QCOMPARE(said(relative, base), verdict);
}

void TestPathTrust::linkedFolder_data()
{
    // A folder the program keeps files in, BASE/open/kept, which the user may have moved
    // elsewhere (BASE/real) behind a link of their own.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("verdict"); // "to <where it leads>", or the fault and its culprit
    const auto fault = [](FileFault f, const char *culprit) { return QStringLiteral("%1 %2").arg(int(f)).arg(culprit); };
    QTest::addRow("the user's folder") << "" << "to BASE/open/kept";
    QTest::addRow("a link of the user's own to a folder of theirs") << "link" << "to BASE/real";
    QTest::addRow("a link of the user's own to a missing folder") << "link to missing" << "to BASE/gone";
    QTest::addRow("a link of the user's own to a folder of another user")
        << "link to other" << fault(FileFault::NotOwn, "BASE/real");
    QTest::addRow("a link of the user's own to a folder others may write")
        << "link to open" << fault(FileFault::OthersWrite, "BASE/real");
    QTest::addRow("a link of another user") << "link of other" << fault(FileFault::ForeignLink, "BASE/open/kept");
    QTest::addRow("a folder of another user") << "of other" << fault(FileFault::NotOwn, "BASE/open/kept");
    QTest::addRow("a folder others may write") << "open" << fault(FileFault::OthersWrite, "BASE/open/kept");
    QTest::addRow("beneath a folder others may write") << "beneath open" << fault(FileFault::OthersWrite, "BASE/open");
}

void TestPathTrust::linkedFolder()
{
    QFETCH(QString, setup);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QDir(dir.path()).canonicalPath();
    const QString kept = base + "/open/kept", real = base + "/real";
    QVERIFY(QDir().mkpath(kept) && QDir().mkpath(real));
    if (setup.startsWith("link"))
        QVERIFY(QDir(kept).removeRecursively() && QFile::link(setup == "link to missing" ? base + "/gone" : real, kept));
    if (setup == "link to other")
        QVERIFY(toNobody(real));
    else if (setup == "link to open")
        QVERIFY(modeOf(real, 0777));
    else if (setup == "link of other")
        QVERIFY(toNobody(kept));
    else if (setup == "of other")
        QVERIFY(toNobody(kept));
    else if (setup == "open")
        QVERIFY(modeOf(kept, 0777));
    else if (setup == "beneath open")
        QVERIFY(modeOf(base + "/open", 0777));
    QString resolved;
    const std::optional<PathFault> fault = linkedFolderFault(kept, Trust::Own, &resolved);
    QCOMPARE(fault ? said(fault, base) : "to " + QString(resolved).replace(base, "BASE"), verdict);
}

void TestPathTrust::foldersOfRootForAnotherUser_data()
{
    QTest::addColumn<int>("trust");
    QTest::addColumn<QString>("verdict");
    QTest::addRow("kept: root's may be trusted") << int(Trust::Kept) << "trusted";
    QTest::addRow("own: root's is another user's") << int(Trust::Own) << QString::number(int(FileFault::NotOwn));
}

void TestPathTrust::foldersOfRootForAnotherUser()
{
    QFETCH(int, trust);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(modeOf(dir.path(), 0755));
    const QString entry = dir.path() + "/qml/page.qml";
    QVERIFY(QDir().mkpath(dir.path() + "/qml"));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(modeOf(entry, 0644));
    QProcessEnvironment trustSet;
    trustSet.insert(QStringLiteral("KESTRAVA_JUDGE_TRUST"), QString::number(trust));
    QCOMPARE(asNobody(kJudgeVariable, entry, trustSet), verdict);
}

void TestPathTrust::followOwnLinks_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("shared"); // BASE/shared: "" root's, as made; else its owner and mode
    QTest::addColumn<QString>("verdict"); // "to <where it leads>", or the fault and the link
    const auto fault = [](FileFault f, const char *culprit) { return QStringLiteral("%1 %2").arg(int(f)).arg(culprit); };
    QTest::addRow("no link") << "" << "" << "to BASE/shared/out.csv";
    QTest::addRow("the name the user's link") << "name mine" << "" << "to BASE/mine/out.csv";
    QTest::addRow("the name another user's link") << "name theirs" << "" << fault(FileFault::ForeignLink, "BASE/shared/out.csv");
    QTest::addRow("a folder on the way another user's link")
        << "folder theirs" << "" << fault(FileFault::ForeignLink, "BASE/shared/dir");
    QTest::addRow("the user's link to another user's link")
        << "name mine to theirs" << "" << fault(FileFault::ForeignLink, "BASE/shared/theirs");
    QTest::addRow("the user's link leading nowhere yet") << "name mine, missing" << "" << "to BASE/mine/later/out.csv";
    // Root's links are the system's layout (/home leading to another disk, /var/run).
    QTest::addRow("another user's path through root's link")
        << "folder root's, as nobody" << "" << "to BASE/mine/out.csv";
    QTest::addRow("another user's path through a third user's link")
        << "folder third's, as nobody" << "" << fault(FileFault::ForeignLink, "BASE/shared/dir");
    // The user's own entry in a folder another user may change is where that user may have
    // renamed it: not followed, nor entered.
    QTest::addRow("the user's link on the way, in another user's folder")
        << "folder root's" << "nobody" << fault(FileFault::UnsafeStep, "BASE/shared/dir");
    QTest::addRow("the user's link at the name, in another user's folder")
        << "name mine" << "nobody" << fault(FileFault::UnsafeStep, "BASE/shared/out.csv");
    QTest::addRow("the user's folder on the way, in another user's folder")
        << "folder real" << "nobody" << fault(FileFault::UnsafeStep, "BASE/shared/dir");
    QTest::addRow("the user's link on the way, in another user's sticky folder")
        << "folder root's" << "nobody sticky" << fault(FileFault::UnsafeStep, "BASE/shared/dir");
    QTest::addRow("the user's link on the way, in a folder open to all")
        << "folder root's" << "open" << fault(FileFault::UnsafeStep, "BASE/shared/dir");
    // In a sticky folder of root's only the link's owner may rename it.
    QTest::addRow("the user's link on the way, in root's sticky folder open to all")
        << "folder root's" << "sticky" << "to BASE/mine/out.csv";
    // What is theirs in their own folder is theirs to lay out: the user may write there.
    QTest::addRow("another user's folder on the way, in their folder")
        << "folder real of nobody" << "nobody" << "to BASE/shared/dir/out.csv";
    QTest::addRow("root's link on the way, in a third user's folder, as nobody")
        << "folder root's, as nobody" << "third" << fault(FileFault::UnsafeStep, "BASE/shared/dir");
    QTest::addRow("the user's own link on the way, in a third user's folder, as nobody")
        << "folder nobody's, as nobody" << "third" << fault(FileFault::UnsafeStep, "BASE/shared/dir");
    QTest::addRow("root's link on the way, in root's sticky folder, as nobody")
        << "folder root's, as nobody" << "sticky" << "to BASE/mine/out.csv";
}

void TestPathTrust::followOwnLinks()
{
    QFETCH(QString, setup);
    QFETCH(QString, shared);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QDir(dir.path()).canonicalPath();
    const QString sharedPath = base + "/shared", mine = base + "/mine";
    QVERIFY(QDir().mkpath(sharedPath) && QDir().mkpath(mine));
    QString path = sharedPath + "/out.csv";
    if (setup.startsWith("folder real")) {
        QVERIFY(QDir().mkpath(sharedPath + "/dir"));
        QVERIFY(!setup.endsWith("of nobody") || toNobody(sharedPath + "/dir"));
        path = sharedPath + "/dir/out.csv";
    } else if (setup.startsWith("folder")) {
        QVERIFY(QFile::link(mine, sharedPath + "/dir"));
        path = sharedPath + "/dir/out.csv";
    }
    if (setup == "name mine") {
        QVERIFY(QFile::link(mine + "/out.csv", path));
    } else if (setup == "name theirs") {
        QVERIFY(QFile::link(mine + "/out.csv", path) && toNobody(path));
    } else if (setup == "folder theirs" || setup == "folder nobody's, as nobody") {
        QVERIFY(toNobody(sharedPath + "/dir"));
    } else if (setup == "folder third's, as nobody") {
        QVERIFY(::lchown(encoded(sharedPath + "/dir").constData(), kThirdUser, kThirdUser) == 0);
    } else if (setup == "name mine to theirs") {
        QVERIFY(QFile::link(mine + "/out.csv", sharedPath + "/theirs") && toNobody(sharedPath + "/theirs"));
        QVERIFY(QFile::link(sharedPath + "/theirs", path));
    } else if (setup == "name mine, missing") {
        QVERIFY(QFile::link(mine + "/later/out.csv", path));
    }
    if (shared.startsWith("nobody"))
        QVERIFY(toNobody(sharedPath));
    else if (shared == "third")
        QVERIFY(::chown(encoded(sharedPath).constData(), kThirdUser, kThirdUser) == 0);
    if (!shared.isEmpty())
        QVERIFY(modeOf(sharedPath, shared.endsWith("sticky") ? 01777 : shared == "open" ? 0777 : 0755));
    // Another user must reach the scratch folder to follow the path.
    const bool nobody = setup.endsWith("as nobody");
    QVERIFY(!nobody || modeOf(base, 0755));
    QCOMPARE((nobody ? asNobody(kFollowVariable, path) : followed(path)).replace(base, "BASE"), verdict);
}

void TestPathTrust::writeFailureForAnotherUser_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("verdict"); // the fault and its culprit
    const auto fault = [](FileFault f, const char *culprit) { return QStringLiteral("%1 %2").arg(int(f)).arg(culprit); };
    QTest::addRow("a folder above closed to the user")
        << "closed/sub/out.csv" << fault(FileFault::Permission, "BASE/closed/sub");
    QTest::addRow("the folder closed to the user's writes") << "root/out.csv" << fault(FileFault::Permission, "BASE/root");
    QTest::addRow("the folder missing") << "missing/out.csv" << fault(FileFault::NoFolder, "BASE/missing");
    QTest::addRow("a file where the folder should be") << "file/out.csv" << fault(FileFault::NoFolder, "BASE/file");
}

// A folder above that the user may not enter was told as a missing folder.
void TestPathTrust::writeFailureForAnotherUser()
{
    QFETCH(QString, where);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QDir(dir.path()).canonicalPath();
    QVERIFY(modeOf(base, 0755));
    QVERIFY(QDir().mkpath(base + "/closed/sub") && QDir().mkpath(base + "/root"));
    QVERIFY(modeOf(base + "/closed", 0700) && modeOf(base + "/root", 0755));
    QVERIFY(QFile(base + "/file").open(QIODevice::WriteOnly));
    QCOMPARE(asNobody(kWriteVariable, base + '/' + where).replace(base, "BASE"), verdict);
}

void TestPathTrust::madeFolder_data()
{
    // BASE/above/new/folder is asked for, new missing; "above" and what stands at "new" as
    // the row says.
    QTest::addColumn<QString>("above");
    QTest::addColumn<QString>("atNew");
    QTest::addColumn<QString>("verdict"); // "made", "found", or the fault and its culprit
    const auto fault = [](FileFault f, const char *culprit) { return QStringLiteral("%1 %2").arg(int(f)).arg(culprit); };
    QTest::addRow("beneath the user's folder") << "own" << "" << "made";
    QTest::addRow("beneath a sticky folder open to all") << "sticky" << "" << "made";
    QTest::addRow("there already, the user's") << "own" << "own" << "found";
    QTest::addRow("beneath a folder open to all") << "open" << "" << fault(FileFault::OthersWrite, "BASE/above");
    QTest::addRow("beneath another user's folder") << "of other" << "" << fault(FileFault::NotOwn, "BASE/above");
    // Another user was first at the name in a folder all may add to.
    QTest::addRow("another user's folder at the name") << "sticky" << "their folder" << fault(FileFault::NotOwn, "BASE/above/new");
    QTest::addRow("another user's link at the name") << "sticky" << "their link" << fault(FileFault::ForeignLink, "BASE/above/new");
    QTest::addRow("a file in the folder's place") << "own" << "file" << fault(FileFault::NoFolder, "BASE/above/new/folder");
}

// The walk that makes what is missing: each folder made beneath the one held before it, the
// user's alone whatever the umask, and nothing made beneath a folder it refuses or through a
// name another user took first.
void TestPathTrust::madeFolder()
{
    QFETCH(QString, above);
    QFETCH(QString, atNew);
    QFETCH(QString, verdict);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QDir(dir.path()).canonicalPath();
    const QString aboveFolder = base + "/above", rootOnly = base + "/rootonly";
    QVERIFY(QDir().mkpath(aboveFolder) && QDir().mkpath(rootOnly));
    if (atNew == "own")
        QVERIFY(QDir().mkpath(aboveFolder + "/new/folder") && modeOf(aboveFolder + "/new/folder", 0750));
    else if (atNew == "their folder")
        QVERIFY(QDir().mkpath(aboveFolder + "/new") && toNobody(aboveFolder + "/new"));
    else if (atNew == "file")
        QVERIFY(QDir().mkpath(aboveFolder + "/new") && QFile(aboveFolder + "/new/folder").open(QIODevice::WriteOnly));
    else if (atNew == "their link")
        QVERIFY(QFile::link(rootOnly, aboveFolder + "/new") && toNobody(aboveFolder + "/new"));
    if (above == "of other")
        QVERIFY(toNobody(aboveFolder));
    QVERIFY(modeOf(aboveFolder, above == "sticky" ? 01777 : above == "open" ? 0777 : 0755));
    const mode_t umask = ::umask(0);
    HeldFolder held;
    const std::optional<PathFault> fault = openJudgedFolder(aboveFolder + "/new/folder", Trust::Own, true, &held);
    ::umask(umask);
    const auto closeHeld = qScopeGuard([&held] {
        if (held.fd >= 0)
            ::close(held.fd);
    });
    QCOMPARE(QDir(rootOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    if (fault) {
        QCOMPARE(said(fault, base), verdict);
        QCOMPARE(held.fd, -1);
        QVERIFY(!QFileInfo(aboveFolder + "/new/folder").isDir());
        return;
    }
    QCOMPARE(held.path, aboveFolder + "/new/folder");
    QVERIFY(held.fd >= 0);
    // The descriptor given is the folder at the name.
    struct stat opened {}, named {};
    QCOMPARE(::fstat(held.fd, &opened), 0);
    QCOMPARE(::lstat(encoded(held.path).constData(), &named), 0);
    QVERIFY(opened.st_ino == named.st_ino && opened.st_dev == named.st_dev);
    QCOMPARE(verdict, atNew.isEmpty() ? QStringLiteral("made") : QStringLiteral("found"));
    // Made the user's alone; one that stood there keeps its mode.
    QCOMPARE(int(named.st_mode & 07777), atNew.isEmpty() ? 0700 : 0750);
    struct stat made {};
    QCOMPARE(::lstat(encoded(aboveFolder + "/new").constData(), &made), 0);
    QCOMPARE(int(made.st_mode & 07777), atNew.isEmpty() ? 0700 : 0755);
}

// In a sticky folder all may add to, another user (a process of theirs) plants a link of
// theirs to root's folder at the name root is about to make, and removes it, over and over:
// root's folder is made in the shared folder, or refused, and nothing is ever made through
// the link.
void TestPathTrust::folderMadeWhileAnotherUserPlantsALink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString base = QDir(dir.path()).canonicalPath();
    const QString shared = base + "/shared", rootOnly = base + "/rootonly";
    QVERIFY(QDir().mkpath(shared) && QDir().mkpath(rootOnly));
    QVERIFY(modeOf(base, 0755) && modeOf(shared, 01777) && modeOf(rootOnly, 0700));
    QProcess planter;
    planter.start(QStringLiteral("setpriv"),
                  setprivAsNobody({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                   // The link stands about as long as it does not, so that a writer that
                   // the other process interrupts meets both on a single processor too.
                   QStringLiteral("import os, sys\n"
                                  "print('planting', flush=True)\n"
                                  "while True:\n"
                                  "    try:\n"
                                  "        os.symlink(sys.argv[1], sys.argv[2])\n"
                                  "        for _ in range(100): pass\n"
                                  "        os.unlink(sys.argv[2])\n"
                                  "        for _ in range(100): pass\n"
                                  "    except OSError:\n"
                                  "        pass\n"),
                   rootOnly, shared + "/new"}));
    const auto stopPlanter = qScopeGuard([&planter] {
        planter.kill();
        planter.waitForFinished();
    });
    QVERIFY(planter.waitForReadyRead(10000));
    const int sharedFd = ::open(encoded(shared).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(sharedFd >= 0);
    const auto closeShared = qScopeGuard([sharedFd] { ::close(sharedFd); });
    int made = 0, refused = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; clock.elapsed() < 5000 && (i < 2000 || made == 0 || refused == 0); ++i) {
        if (!makeFolderOwnerOnly(shared + "/new/folder")) {
            ++refused;
            continue;
        }
        ++made;
        QCOMPARE(QDir(rootOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        struct stat entry {};
        QCOMPARE(::fstatat(sharedFd, "new", &entry, AT_SYMLINK_NOFOLLOW), 0);
        QVERIFY(S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid());
        QCOMPARE(::unlinkat(sharedFd, "new/folder", AT_REMOVEDIR), 0);
        QCOMPARE(::unlinkat(sharedFd, "new", AT_REMOVEDIR), 0);
    }
    QCOMPARE(QDir(rootOnly).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY2(made > 0 && refused > 0, qPrintable(QStringLiteral("%1 made, %2 refused").arg(made).arg(refused)));
}

int main(int argc, char *argv[])
{
    const QString judged = qEnvironmentVariable(kJudgeVariable);
    if (!judged.isEmpty()) {
        const std::optional<PathFault> fault =
            pathFault(judged, Trust(qEnvironmentVariableIntValue("KESTRAVA_JUDGE_TRUST")));
        std::printf("%s\n", fault ? QByteArray::number(int(fault->fault)).constData() : "trusted");
        return 0;
    }
    const QString written = qEnvironmentVariable(kWriteVariable);
    if (!written.isEmpty()) {
        const FileFailure failure = diagnoseWriteFailure(written, QStringLiteral("no words"));
        std::printf("%d %s\n", int(failure.fault), failure.culprit.toUtf8().constData());
        return 0;
    }
    const QString toFollow = qEnvironmentVariable(kFollowVariable);
    if (!toFollow.isEmpty()) {
        std::printf("%s\n", followed(toFollow).toUtf8().constData());
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestPathTrust test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_pathtrust.moc"
