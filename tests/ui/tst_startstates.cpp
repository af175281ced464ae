// What a start does with its data folder by the state it finds it in, as real processes: root
// and "nobody" start (tests/ui/startstate), "nobody" plants and holds what another user could.
// Each row says what the claim gives, what loads, what the start tells, and that no mode, file
// or lock changed where it must not.
#include "tests/support/otheruser.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// "lang=0" and a port and self-test type of another user's choosing: what loads shows whether
// the file was taken.
constexpr char kStoredSettings[] = "[General]\nlang=0\ninverterSelectName=/dev/ttyPLANTED\nselftestType=1\n";
constexpr char kDefaultsLoaded[] = "loaded: lang=1 port=None selftestType=0";
constexpr char kStoredLoaded[] = "loaded: lang=0 port=/dev/ttyPLANTED selftestType=1";

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

// Mode, owner, kind and content of each entry, links not followed: what must stay as it was.
QString stateOf(const QStringList &paths)
{
    QStringList lines;
    for (const QString &path : paths) {
        struct stat entry {};
        if (::lstat(encoded(path).constData(), &entry) != 0) {
            lines << path + QStringLiteral(" missing");
            continue;
        }
        QByteArray content;
        QFile file(path);
        if (S_ISREG(entry.st_mode) && file.open(QIODevice::ReadOnly))
            content = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().left(12);
        lines << QStringLiteral("%1 %2 uid=%3 %4").arg(path).arg(entry.st_mode, 0, 8).arg(entry.st_uid).arg(QString::fromLatin1(content));
    }
    return lines.join(QLatin1Char('\n'));
}

int modeOf(const QString &path)
{
    struct stat entry {};
    return ::lstat(encoded(path).constData(), &entry) == 0 ? int(entry.st_mode & 07777) : -1;
}

void makeFolder(const QString &path, int mode, uid_t owner = 0)
{
    QVERIFY2(QDir().mkpath(path), qPrintable(path));
    QCOMPARE(::chmod(encoded(path).constData(), mode_t(mode)), 0);
    QCOMPARE(::chown(encoded(path).constData(), owner, owner), 0);
}

void makeFile(const QString &path, const QByteArray &content, int mode, uid_t owner = 0)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
    file.close();
    QCOMPARE(::chmod(encoded(path).constData(), mode_t(mode)), 0);
    QCOMPARE(::chown(encoded(path).constData(), owner, owner), 0);
}

void makeLink(const QString &target, const QString &path, uid_t owner)
{
    QVERIFY(QFile::link(target, path));
    QCOMPARE(::lchown(encoded(path).constData(), owner, owner), 0);
}

QStringList asUser(bool nobody, const QString &program, const QStringList &args)
{
    if (!nobody)
        return QStringList{program} + args;
    return QStringList{QStringLiteral("setpriv")} + setprivAsNobody(QStringList{program} + args);
}
} // namespace

class TestStartStates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startStates_data();
    void startStates();

private:
    QTemporaryDir m_base;
};

void TestStartStates::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("starts as another user and plants as one: needs root to switch to it");
    QVERIFY(m_base.isValid());
    // Every user may pass through it, as through /tmp.
    QCOMPARE(::chmod(encoded(m_base.path()).constData(), 0755), 0);
}

void TestStartStates::startStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("asNobody"); // the start is nobody's (else root's)
    QTest::addColumn<QString>("claim");
    QTest::addColumn<QString>("loaded"); // "" when the start went no further than its claim
    QTest::addColumn<QStringList>("told"); // in what the start prints or logs, each
    // Root's data folder and "param" open to all (as a start under umask 000 left them), its
    // "param.ini" rewritten by nobody: not loaded, named, then closed to others.
    QTest::addRow("folder open to all") << "open" << false << "claimed" << kDefaultsLoaded
                                        << QStringList{"found open: %data", "found open: %data/param",
                                                       "found open: %data/param/param.ini",
                                                       "unread: cannot read param.ini: other users may change "};
    // Beneath a folder of nobody's, through root's own link to root's own folder: refused
    // before anything is made, tightened or locked there.
    QTest::addRow("data folder beneath another user's folder")
        << "beneath" << false << "refused" << ""
        << QStringList{"Kestrava cannot start: its data folder %data is not used", "belongs to another user"};
    // The user's own link to the user's folder on another disk: used where it leads.
    QTest::addRow("through a link of the user's") << "own link" << false << "claimed" << kStoredLoaded
                                                  << QStringList{};
    // Root's link, as the system's layout, in nobody's own data location to nobody's folder.
    QTest::addRow("through a link of root's") << "root link" << true << "claimed" << kStoredLoaded << QStringList{};
    // Nobody's link in a shared sticky folder, to a folder of root's alone: not followed.
    QTest::addRow("through a link of nobody's")
        << "their link" << false << "refused" << ""
        << QStringList{"Kestrava cannot start: its data folder %data is not used", "is a link of another user"};
    // In root's data folder left open to all, nobody made the lock file and holds it locked.
    QTest::addRow("another user's lock file")
        << "their lock" << false << "refused" << ""
        << QStringList{"its lock file %data/kestrava.lock belongs to another user (nobody)"};
}

void TestStartStates::startStates()
{
    QFETCH(QString, state);
    QFETCH(bool, asNobody);
    QFETCH(QString, claim);
    QFETCH(QString, loaded);
    QFETCH(QStringList, told);
    const QString base = m_base.path() + QLatin1Char('/') + QString(state).replace(' ', '-');
    makeFolder(base, 0755);
    const uid_t user = asNobody ? kNobodyUserId : 0;
    const QString program = base + "/program"; // installed: no build-tree marker beside it
    makeFolder(program, 0755);
    QString location = base + "/home";
    QString data = location + "/Kestrava";
    // Where the data folder leads, and what must not change there.
    QString target = data;
    QStringList untouched;
    QProcess holder;

    if (state == "open") {
        makeFolder(location, 0755);
        makeFolder(data, 0777);
        makeFolder(data + "/param", 0777);
        makeFile(data + "/param/param.ini", QByteArray(), 0666);
        // Written by nobody into root's file: root still owns it.
        QVERIFY(runAsNobody({"sh", "-c", QStringLiteral("printf '%1' > %2").arg(QString::fromLatin1(kStoredSettings).replace("\n", "\\n"), data + "/param/param.ini")}));
    } else if (state == "beneath") {
        makeFolder(location, 0755, kNobodyUserId);
        target = base + "/rootdata";
        makeFolder(target + "/param", 0755);
        makeFolder(target + "/analogdb", 0755);
        QCOMPARE(::chmod(encoded(target).constData(), 0755), 0);
        makeFile(target + "/param/param.ini", kStoredSettings, 0644);
        makeFile(target + "/analogdb/202601analog.db", "history", 0644);
        makeLink(target, data, 0);
        untouched << target << target + "/param" << target + "/param/param.ini" << target + "/analogdb"
                  << target + "/analogdb/202601analog.db" << target + "/kestrava.lock" << data << location;
    } else if (state == "own link") {
        makeFolder(location, 0755);
        target = base + "/disk/Kestrava";
        makeFolder(target + "/param", 0700);
        makeFile(target + "/param/param.ini", kStoredSettings, 0600);
        makeLink(target, data, 0);
        untouched << target + "/param/param.ini";
    } else if (state == "root link") {
        makeFolder(location, 0755, kNobodyUserId);
        target = base + "/nobodydisk";
        makeFolder(target, 0700, kNobodyUserId);
        makeFolder(target + "/param", 0700, kNobodyUserId);
        makeFile(target + "/param/param.ini", kStoredSettings, 0600, kNobodyUserId);
        makeLink(target, data, 0);
        untouched << target + "/param/param.ini" << data;
    } else if (state == "their link") {
        makeFolder(location, 01777);
        target = base + "/rootonly";
        makeFolder(target + "/param", 0700);
        makeFile(target + "/param/param.ini", kStoredSettings, 0600);
        QCOMPARE(::chmod(encoded(target).constData(), 0700), 0);
        QVERIFY(runAsNobody({"ln", "-s", target, data}));
        untouched << target << target + "/param" << target + "/param/param.ini" << target + "/kestrava.lock" << data;
    } else if (state == "their lock") {
        makeFolder(location, 0755);
        makeFolder(data, 0777);
        makeFolder(data + "/param", 0700);
        makeFile(data + "/param/param.ini", kStoredSettings, 0600);
        // Holds flock on a file of its own making until its input closes.
        holder.setProgram("setpriv");
        holder.setArguments(asUser(true, "flock", {data + "/kestrava.lock", "sh", "-c", "echo held; exec cat"}).mid(1));
        holder.start();
        QVERIFY(holder.waitForStarted());
        QByteArray held;
        while (!held.contains("held") && holder.waitForReadyRead(10000))
            held += holder.readAllStandardOutput();
        QVERIFY2(held.contains("held"), holder.readAllStandardError().constData());
        untouched << data << data + "/kestrava.lock" << data + "/param" << data + "/param/param.ini";
    }
    const QString runtime = base + "/runtime";
    makeFolder(runtime, 0700, user);
    const QString before = stateOf(untouched);

    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    start.setProcessEnvironment(environment);
    const QStringList command = asUser(asNobody, QStringLiteral(STARTSTATE), {location, program});
    start.start(command.first(), command.mid(1));
    QVERIFY(start.waitForFinished(60000));
    const QString out = QString::fromUtf8(start.readAllStandardOutput());
    const QString said = out + QString::fromUtf8(start.readAllStandardError());
    QVERIFY2(start.exitCode() == 0, qPrintable(said));
    holder.closeWriteChannel();
    QVERIFY(holder.state() == QProcess::NotRunning || holder.waitForFinished(10000));

    QVERIFY2(out.contains("claim: " + claim + "\n"), qPrintable(said));
    if (loaded.isEmpty())
        QVERIFY2(!out.contains("loaded:"), qPrintable(said));
    else
        QVERIFY2(out.contains(loaded + "\n"), qPrintable(said));
    for (const QString &line : told)
        QVERIFY2(said.contains(QString(line).replace("%data", data)), qPrintable(line + "\n---\n" + said));
    QVERIFY2(!said.contains("already running"), qPrintable(said));
    // Nothing else told: a row with nothing to tell finds nothing open and nothing unread.
    if (told.isEmpty())
        QVERIFY2(!out.contains("found open") && !out.contains("unread"), qPrintable(said));
    QCOMPARE(stateOf(untouched), before);
    if (claim == "claimed") {
        // Where the data folder leads is the user's alone now, and its lock went with the start.
        QCOMPARE(modeOf(target), 0700);
        QCOMPARE(modeOf(target + "/param"), 0700);
        QCOMPARE(modeOf(target + "/param/param.ini"), 0600);
        QVERIFY(!QFile::exists(target + "/kestrava.lock"));
    }
    if (state == "open") {
        // Closed, but kept as found: the file is not rewritten.
        QFile file(data + "/param/param.ini");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray(kStoredSettings));
    }
}

QTEST_GUILESS_MAIN(TestStartStates)
#include "tst_startstates.moc"
