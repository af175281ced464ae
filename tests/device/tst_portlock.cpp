// The device port's lock as the other programs of a machine meet it, on a real pty, each
// program a real process: the lock files other programs write, in each of the usual forms,
// met whether the port is reached by its node or through a link; our own lock file as
// another user reads it once we are gone; a port another program opened exclusively; a
// zombie, a number taken by another program, a file naming no one, a machine without /proc.
// A live program that holds the port open and never locks its lock file; a lock file held
// locked whatever it names; our own written whole before it has its name.
#include "core/files/portlock.h"
#include "tests/support/otherprogram.h"
#include "tests/support/peerprocess.h"
#include "tests/support/zombie.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <pty.h>
#include <sys/inotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where the lock files of ports are: the first of the folders programs look in.
const char kLockFolder[] = "/var/lock";

// The ten-character pid and its newline that every convention reads first.
QByteArray paddedPid(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(10, ' ') + '\n';
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// Another program holding the port as tools that keep to the conventions do
// (tests/device/portmarker.py), run as another user where asked.
class Marker
{
public:
    ~Marker() { kill(); }
    bool start(const QStringList &arguments, bool asNobody = false)
    {
        const QStringList script{QStringLiteral("/usr/bin/python3"),
                                 QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/device/portmarker.py")};
        const bool started = asNobody ? m_process.startAsNobody(script.first(), script.mid(1) + arguments)
                                      : m_process.start(script.first(), script.mid(1) + arguments);
        return started && m_process.reply() == QLatin1String("held");
    }
    qint64 pid() const { return m_process.pid(); }
    // As a program that closes the port.
    void quit() { m_process.quit(); }
    // As a program that crashed: what it left stays.
    void kill() { m_process.kill(); }

private:
    PeerProcess m_process;
};

} // namespace

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void lockFileOfAnotherProgram_data();
    void lockFileOfAnotherProgram();
    void lockFileOfNoLiveProgram_data();
    void lockFileOfNoLiveProgram();
    void lockFileOfAnotherUser_data();
    void lockFileOfAnotherUser();
    void lockFileWithoutProcessTable();
    void ownLockFileForAnotherUser();
    void ownLockFileIsWholeBeforeItHasItsName_data();
    void ownLockFileIsWholeBeforeItHasItsName();
    void portOpenedExclusively_data();
    void portOpenedExclusively();

private:
    std::unique_ptr<QTemporaryDir> m_scratch;
    int m_master = -1;
    QByteArray m_node; // the pty's device node, /dev/pts/N
    QByteArray m_link; // a link to it, as /dev/serial/by-id/... are
    QString m_lockFile;
};

void TestPortLock::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    int slave = -1;
    char name[64];
    QCOMPARE(::openpty(&m_master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    m_node = name;
    QVERIFY(m_node.startsWith("/dev/pts/"));
    QCOMPARE(::chmod(name, 0666), 0); // another user's program may open it too
    m_link = QFile::encodeName(m_scratch->filePath(QStringLiteral("ttyUSB-by-id")));
    QCOMPARE(::symlink(name, m_link.constData()), 0);
    // The node's name below /dev, its slash an underscore.
    m_lockFile = QStringLiteral("%1/LCK..pts_%2").arg(QLatin1String(kLockFolder), QLatin1String(m_node.mid(9)));
}

void TestPortLock::cleanup()
{
    // The lock file named after this test's own pty, which only a failed step leaves.
    QFile::remove(m_lockFile);
    ::close(m_master);
    m_master = -1;
    m_scratch.reset();
}

void TestPortLock::lockFileOfAnotherProgram_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("throughLink");
    QTest::newRow("ten-character pid") << QStringLiteral("%10d\n") << false;
    QTest::newRow("bare pid") << QStringLiteral("%d") << false;
    // The program named is the one that runs (python3 runs the marker).
    QTest::newRow("pid name host") << QStringLiteral("%d python3 vm\n") << false;
    QTest::newRow("pid program user") << QStringLiteral("%d python3 uucp\n") << false;
    QTest::newRow("pid and program on lines of their own") << QStringLiteral("%10d\npython3\n") << false;
    QTest::newRow("pid, program and host on lines of their own") << QStringLiteral("%d\npython3\nvm\n") << false;
    QTest::newRow("four-byte binary pid") << QStringLiteral("binary") << false;
    QTest::newRow("the port reached through a link") << QStringLiteral("%10d\n") << true;
}

void TestPortLock::lockFileOfAnotherProgram()
{
    QFETCH(QString, form);
    QFETCH(bool, throughLink);
    const QByteArray port = throughLink ? m_link : m_node;
    Marker other;
    QVERIFY(other.start({QStringLiteral("mark"), m_lockFile, form}));
    const QByteArray written = contentOf(m_lockFile);

    // Held while it lives, whatever time passes: named, and its file left as it was.
    PortHolder holder;
    int error = 0;
    QVERIFY(!SerialPortLock::take(port, &holder, &error));
    QCOMPARE(holder, (PortHolder{QString::fromLocal8Bit(port), other.pid(), QStringLiteral("python3")}));
    QCOMPARE(contentOf(m_lockFile), written);

    // Gone without removing its file, it holds nothing: the file goes, ours stands for as
    // long as the port is ours.
    other.kill();
    std::unique_ptr<SerialPortLock> lock = SerialPortLock::take(port, &holder, &error);
    QVERIFY(lock);
    QCOMPARE(contentOf(m_lockFile).left(11), paddedPid(QCoreApplication::applicationPid()));
    lock.reset();
    QVERIFY(!QFile::exists(m_lockFile));
}

void TestPortLock::lockFileOfNoLiveProgram_data()
{
    // Written into the file, "PID" standing for the number of the process named in "whose".
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("whose");
    QTest::addColumn<bool>("locked"); // this test holds the file flock()ed
    // What keeps the port: "" none (the file is removed and ours stands), "process" the
    // process named, "file" the file alone, "file and locker" the file and this test, which
    // holds it locked.
    QTest::addColumn<QString>("kept");
    // A process that had this one's number before it, killed, and never cleaned up.
    QTest::newRow("this process's number, left by another") << QByteArray("PID\n") << "this" << false << "";
    // It ended, and its parent has not collected it yet.
    QTest::newRow("a zombie's number") << QByteArray("PID\n") << "zombie" << false << "";
    QTest::newRow("a zombie's number, another program's form") << QByteArray("PID minicom vm\n") << "zombie"
                                                                 << false << "";
    // Ours, left by a holder that was killed; its number is now another program's.
    QTest::newRow("our form, its number now another program's") << QByteArray("PID\nkestrava\n") << "cat"
                                                                 << false << "";
    // A form without a program's name tells nothing of whose number it is: the program
    // running holds it.
    QTest::newRow("another form, its number another program's") << QByteArray("PID\n") << "cat" << false
                                                                 << "process";
    QTest::newRow("another program's form, naming another program") << QByteArray("PID minicom vm\n") << "cat"
                                                                     << false << "";
    // A live program that holds the port open and never locks its file: it keeps the port
    // for as long as it runs the program the file names.
    QTest::newRow("the live holder, named in our form") << QByteArray("PID\nsleep\n") << "sleep" << false
                                                        << "process";
    QTest::newRow("the live holder, a bare pid") << QByteArray("PID\n") << "sleep" << false << "process";
    QTest::newRow("the live holder, named in another form") << QByteArray("PID sleep uucp\n") << "sleep"
                                                            << false << "process";
    QTest::newRow("the live holder's number, another program named") << QByteArray("PID\nminicom\n") << "sleep"
                                                                     << false << "";
    // Locked by a live process, whatever it names: the file and its locker keep the port.
    QTest::newRow("our form, locked, naming another program") << QByteArray("PID\nkestrava\n") << "cat" << true
                                                              << "file and locker";
    QTest::newRow("our form, locked, naming the live program") << QByteArray("PID\ncat\n") << "cat" << true
                                                               << "process";
    // A number above any the system gives (pid_max is at most 2^22).
    QTest::newRow("locked, naming no possible process") << QByteArray("   3999999\nkestrava\n") << QString() << true
                                                        << "file and locker";
    QTest::newRow("not locked, naming no possible process") << QByteArray("   3999999\nkestrava\n") << QString()
                                                            << false << "";
    // Nothing tells whose it is: left to the user to remove.
    QTest::newRow("no number") << QByteArray("locked\n") << QString() << false << "file";
    QTest::newRow("empty") << QByteArray() << QString() << false << "file";
}

void TestPortLock::lockFileOfNoLiveProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, whose);
    QFETCH(bool, locked);
    QFETCH(QString, kept);
    std::optional<Zombie> zombie;
    PeerProcess other;
    // Ends it as a crash would; sleep does not read the input whose end would end it.
    const auto endOther = qScopeGuard([&other] { other.kill(); });
    qint64 named = 0;
    if (whose == QLatin1String("this")) {
        named = QCoreApplication::applicationPid();
    } else if (whose == QLatin1String("zombie")) {
        zombie.emplace();
        QVERIFY(zombie->pid() > 0);
        named = zombie->pid();
    } else if (whose == QLatin1String("cat")) {
        // A program that runs until its input ends.
        QVERIFY(other.start(QStringLiteral("cat"), {}));
        named = other.pid();
    } else if (whose == QLatin1String("sleep")) {
        // A program that holds the port open, as a terminal program left running does.
        QVERIFY(other.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 60 <\"$0\""),
                                                  QString::fromLocal8Bit(m_node)}));
        named = other.pid();
        QTRY_COMPARE(contentOf(QStringLiteral("/proc/%1/comm").arg(named)), QByteArray("sleep\n"));
    }
    content.replace("PID", paddedPid(named).chopped(1));
    QFile file(m_lockFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.flush();
    if (locked)
        QCOMPARE(::flock(file.handle(), LOCK_EX | LOCK_NB), 0);
    PortHolder holder;
    int error = 0;
    std::unique_ptr<SerialPortLock> lock = SerialPortLock::take(m_node, &holder, &error);
    QCOMPARE(bool(lock), kept.isEmpty());
    if (kept.isEmpty()) {
        QCOMPARE(contentOf(m_lockFile).left(11), paddedPid(QCoreApplication::applicationPid()));
        return;
    }
    QCOMPARE(contentOf(m_lockFile), content);
    const QString port = QString::fromLocal8Bit(m_node);
    if (kept == QLatin1String("process")) {
        QCOMPARE(holder, (PortHolder{port, named, whose}));
        QCOMPARE(portInUseText(holder, false),
                 QStringLiteral("%1: in use by another program, %2 (process %3)").arg(port, whose).arg(named));
        return;
    }
    if (kept == QLatin1String("file and locker")) {
        const QString self = QString::fromLocal8Bit(contentOf(QStringLiteral("/proc/self/comm")).trimmed());
        QCOMPARE(holder, (PortHolder{port, QCoreApplication::applicationPid(), self, m_lockFile}));
        QCOMPARE(portInUseText(holder, false), QStringLiteral("%1: kept by the lock file %2, which %3 (process %4) holds locked")
                                                   .arg(port, m_lockFile, self)
                                                   .arg(QCoreApplication::applicationPid()));
        return;
    }
    // The page names the file that keeps the port, for the user to remove.
    QCOMPARE(holder, (PortHolder{port, 0, QString(), m_lockFile}));
    QCOMPARE(portInUseText(holder, false),
             QStringLiteral("%1: kept by the lock file %2, which names no process; remove that file if no other "
                            "program uses the port")
                 .arg(port, m_lockFile));
}

void TestPortLock::lockFileOfAnotherUser_data()
{
    QTest::addColumn<bool>("holderIsNobody"); // else root holds the port and nobody asks for it
    // Root may signal any process; another user is refused (EPERM), though the process runs.
    QTest::newRow("root's program, met by another user") << false;
    QTest::newRow("another user's program, met by root") << true;
}

// Another user's program that holds the port by its lock file alone, the node not flock()ed:
// held while it runs, free once it has ended.
void TestPortLock::lockFileOfAnotherUser()
{
    QFETCH(bool, holderIsNobody);
    if (::geteuid() != 0)
        QSKIP("starting a process as another user needs root");
    Marker holder;
    QVERIFY(holder.start({QStringLiteral("mark"), m_lockFile, QStringLiteral("%10d\n")}, holderIsNobody));
    const QString refused =
        QStringLiteral("refused %1 %2: in use by another program, python3 (process %1)").arg(holder.pid());
    if (holderIsNobody) {
        PortHolder named;
        int error = 0;
        QVERIFY(!SerialPortLock::take(m_node, &named, &error));
        QCOMPARE(named, (PortHolder{QString::fromLocal8Bit(m_node), holder.pid(), QStringLiteral("python3")}));
        holder.kill();
        QVERIFY(SerialPortLock::take(m_node, &named, &error));
        return;
    }
    OtherProgram theirs;
    QVERIFY(theirs.start(QString::fromLocal8Bit(m_node), true));
    QCOMPARE(theirs.reply(), refused.arg(QString::fromLocal8Bit(m_node)));
    // Gone, it holds nothing, though the file it left is not theirs to remove.
    holder.kill();
    QCOMPARE(theirs.reply(QStringLiteral("reopen")), QStringLiteral("open"));
}

// Where /proc is not mounted, no process's state can be read: the signal's answer stands,
// and the live program that a lock file names keeps the port.
void TestPortLock::lockFileWithoutProcessTable()
{
    if (::geteuid() != 0)
        QSKIP("a mount namespace needs root");
    Marker holder;
    QVERIFY(holder.start({QStringLiteral("mark"), m_lockFile, QStringLiteral("%10d\n")}));
    PeerProcess theirs;
    QVERIFY(theirs.start(QStringLiteral("unshare"),
                         {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("umount -l /proc && exec \"$0\" \"$1\""),
                          QStringLiteral(KESTRAVA_BINARY_DIR "/tests/device/device-port-holder"),
                          QString::fromLocal8Bit(m_node)}));
    QCOMPARE(theirs.reply(), QStringLiteral("refused %1 %2: in use by another program (process %1)")
                                 .arg(holder.pid())
                                 .arg(QString::fromLocal8Bit(m_node)));
    // Killed: the leak checker of a sanitizer build, which runs at a normal end, cannot
    // work without /proc, nor read the options that would turn it off.
    theirs.kill();
}

void TestPortLock::ownLockFileForAnotherUser()
{
    if (::geteuid() != 0)
        QSKIP("starting a process as another user needs root");
    // Root's program, under the owner-only umask the program runs with, reaches the port
    // through a link: its lock file is named after the node, readable by all, its pid first.
    OtherProgram ours;
    QVERIFY(ours.start(QString::fromLocal8Bit(m_link), false));
    QCOMPARE(ours.reply(), QStringLiteral("open"));
    const qint64 holderPid = ours.pid();
    struct stat mark{};
    QCOMPARE(::stat(QFile::encodeName(m_lockFile).constData(), &mark), 0);
    QCOMPARE(mark.st_mode & 07777, mode_t(0644));
    QCOMPARE(contentOf(m_lockFile).left(11), paddedPid(holderPid));
    QProcess reader;
    reader.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                             QStringLiteral("--clear-groups"), QStringLiteral("head"),
                                             QStringLiteral("-c"), QStringLiteral("11"), m_lockFile});
    QVERIFY(reader.waitForFinished(5000));
    QCOMPARE(reader.readAllStandardOutput(), paddedPid(holderPid));

    // Another user's program is told who holds the port; once the holder is killed, it
    // takes the port at its next try, though it may not remove the file root left.
    OtherProgram theirs;
    QVERIFY(theirs.start(QString::fromLocal8Bit(m_node), true));
    QCOMPARE(theirs.reply(), QStringLiteral("refused %1 %2: in use by another program, device-port-hol (process %1)")
                                 .arg(holderPid)
                                 .arg(QString::fromLocal8Bit(m_node)));
    ours.kill();
    QCOMPARE(theirs.reply(QStringLiteral("reopen")), QStringLiteral("open"));
    QCOMPARE(contentOf(m_lockFile).left(11), paddedPid(holderPid));
}

void TestPortLock::ownLockFileIsWholeBeforeItHasItsName_data()
{
    QTest::addColumn<bool>("withoutProcessTable");
    QTest::newRow("an unnamed file, linked in") << false;
    // No /proc to name an unnamed file by: a file of its own name first.
    QTest::newRow("no process table") << true;
}

// A lock file that has its name before its text names no process, and keeps the port from
// every program until it is removed by hand when its writer dies in between: the file is
// never written under its name, as the lock folder's events show.
void TestPortLock::ownLockFileIsWholeBeforeItHasItsName()
{
    QFETCH(bool, withoutProcessTable);
    if (withoutProcessTable && ::geteuid() != 0)
        QSKIP("a mount namespace needs root");
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    QVERIFY(events >= 0);
    const auto closeEvents = qScopeGuard([events] { ::close(events); });
    QVERIFY(::inotify_add_watch(events, kLockFolder, IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE) >= 0);
    std::unique_ptr<SerialPortLock> lock;
    PeerProcess theirs;
    qint64 holderPid = QCoreApplication::applicationPid();
    if (withoutProcessTable) {
        QVERIFY(theirs.start(QStringLiteral("unshare"),
                             {QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("umount -l /proc && exec \"$0\" \"$1\""),
                              QStringLiteral(KESTRAVA_BINARY_DIR "/tests/device/device-port-holder"),
                              QString::fromLocal8Bit(m_node)}));
        QCOMPARE(theirs.reply(), QStringLiteral("open"));
        holderPid = theirs.pid();
    } else {
        PortHolder holder;
        int error = 0;
        lock = SerialPortLock::take(m_node, &holder, &error);
        QVERIFY(lock);
    }
    QCOMPARE(contentOf(m_lockFile).left(11), paddedPid(holderPid));
    // What happened under the lock file's name in the lock folder.
    const QByteArray name = QFile::encodeName(m_lockFile).mid(int(qstrlen(kLockFolder)) + 1);
    QStringList seen;
    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(events, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            if (event->len > 0 && name == event->name)
                seen << (event->mask & IN_CREATE ? "named" : event->mask & IN_MOVED_TO ? "moved in" : "written");
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    QCOMPARE(seen, QStringList{"named"});
    // Killed, as a crash ends it: the leak checker of a sanitizer build cannot work without /proc.
    theirs.kill();
    lock.reset();
    // Nothing of it is left under the name it was written under.
    const QDir folder(QString::fromLatin1(kLockFolder));
    for (const QString &left : folder.entryList({QStringLiteral("LTMP.*")}, QDir::Files))
        QVERIFY(!contentOf(folder.filePath(left)).startsWith(paddedPid(holderPid)));
}

void TestPortLock::portOpenedExclusively_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::addColumn<QString>("setter"); // the program that opened it exclusively: "live", or
                                         // "ended" without giving it back
    QTest::addColumn<bool>("opener");    // another program (sleep) has the port open too
    QTest::addColumn<bool>("named");     // a process that has it open is named
    QTest::newRow("root, whom the kernel lets open it") << false << "live" << false << true;
    // Another user sees no descriptor of root's programs.
    QTest::newRow("another user, whom the kernel refuses") << true << "live" << false << false;
    // The flag outlives its setter while the port's other end is open: no process has it.
    QTest::newRow("root, its setter ended") << false << "ended" << false << false;
    QTest::newRow("root, its setter ended, another program has it open") << false << "ended" << true << true;
}

// Refused, though the port is neither locked nor named in a lock file: it is said to be held
// exclusively, and by whom where a process that has it open can be seen.
void TestPortLock::portOpenedExclusively()
{
    QFETCH(bool, asNobody);
    QFETCH(QString, setter);
    QFETCH(bool, opener);
    QFETCH(bool, named);
    if (asNobody && ::geteuid() != 0)
        QSKIP("starting a process as another user needs root");
    const QString node = QString::fromLocal8Bit(m_node);
    PeerProcess sleeper;
    const auto endSleeper = qScopeGuard([&sleeper] { sleeper.kill(); });
    if (opener) {
        QVERIFY(sleeper.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("exec sleep 60 <\"$0\""), node}));
        QTRY_COMPARE(contentOf(QStringLiteral("/proc/%1/comm").arg(sleeper.pid())), QByteArray("sleep\n"));
    }
    Marker other;
    QVERIFY(other.start({QStringLiteral("exclusive"), node}));
    qint64 holderPid = other.pid();
    QString holderName = QStringLiteral("python3");
    if (setter == QLatin1String("ended")) {
        other.kill();
        holderPid = sleeper.pid();
        holderName = QStringLiteral("sleep");
    }
    const QString said = named
        ? QStringLiteral("opened exclusively by another program, %1 (process %2)").arg(holderName).arg(holderPid)
        : QStringLiteral("opened exclusively by another program, or left so by one that has ended");
    if (asNobody) {
        OtherProgram theirs;
        QVERIFY(theirs.start(node, true));
        QCOMPARE(theirs.reply(), QStringLiteral("refused - %1: %2").arg(node, said));
    } else {
        PortHolder holder;
        int error = 0;
        QVERIFY(!SerialPortLock::take(m_link, &holder, &error));
        PortHolder expected = named ? PortHolder{QString::fromLocal8Bit(m_link), holderPid, holderName}
                                    : PortHolder{QString::fromLocal8Bit(m_link), 0, QString()};
        expected.exclusive = true;
        QCOMPARE(holder, expected);
        QCOMPARE(portInUseText(holder, false), QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(m_link), said));
    }
    QVERIFY(!QFile::exists(m_lockFile));
    if (setter == QLatin1String("ended"))
        return;
    other.quit();
    PortHolder holder;
    int error = 0;
    QVERIFY(SerialPortLock::take(m_link, &holder, &error));
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
