// The device port's lock as the other programs of a machine meet it, on a real pty, each
// program a real process: the lock files other programs write, in each of the usual forms,
// met whether the port is reached by its node or through a link; our own lock file as
// another user reads it once we are gone; a port another program opened exclusively; a
// zombie, a number taken by another program, a file naming no one, a machine without /proc.
#include "core/portlock.h"
#include "tests/support/otherprogram.h"
#include "tests/support/peerprocess.h"
#include "tests/support/zombie.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <pty.h>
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
    QTest::newRow("pid name host") << QStringLiteral("%d minicom vm\n") << false;
    QTest::newRow("pid program user") << QStringLiteral("%d cu uucp\n") << false;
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
    QTest::addColumn<bool>("locked"); // some process holds the file flock()ed
    QTest::addColumn<bool>("taken");
    // A process that had this one's number before it, killed, and never cleaned up.
    QTest::newRow("this process's number, left by another") << QByteArray("PID\n") << "this" << false << true;
    // It ended, and its parent has not collected it yet.
    QTest::newRow("a zombie's number") << QByteArray("PID\n") << "zombie" << false << true;
    QTest::newRow("a zombie's number, another program's form") << QByteArray("PID minicom vm\n") << "zombie"
                                                                 << false << true;
    // Ours, left by a holder that was killed; its number is now another program's.
    QTest::newRow("our form, its number now another program's") << QByteArray("PID\nkestrava\n") << "other"
                                                                 << false << true;
    // Another program's form tells nothing of whose number it is: the program running holds it.
    QTest::newRow("another form, its number another program's") << QByteArray("PID\n") << "other" << false
                                                                 << false;
    QTest::newRow("our form, locked") << QByteArray("PID\nkestrava\n") << "other" << true << false;
    // Nothing tells whose it is: left to the user to remove.
    QTest::newRow("no number") << QByteArray("locked\n") << QString() << false << false;
    QTest::newRow("empty") << QByteArray() << QString() << false << false;
}

void TestPortLock::lockFileOfNoLiveProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, whose);
    QFETCH(bool, locked);
    QFETCH(bool, taken);
    std::optional<Zombie> zombie;
    PeerProcess other;
    qint64 named = 0;
    if (whose == QLatin1String("this")) {
        named = QCoreApplication::applicationPid();
    } else if (whose == QLatin1String("zombie")) {
        zombie.emplace();
        QVERIFY(zombie->pid() > 0);
        named = zombie->pid();
    } else if (whose == QLatin1String("other")) {
        // A program that runs until its input ends.
        QVERIFY(other.start(QStringLiteral("cat"), {}));
        named = other.pid();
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
    QCOMPARE(bool(lock), taken);
    if (taken) {
        QCOMPARE(contentOf(m_lockFile).left(11), paddedPid(QCoreApplication::applicationPid()));
        return;
    }
    QCOMPARE(contentOf(m_lockFile), content);
    const QString port = QString::fromLocal8Bit(m_node);
    if (named > 0) {
        QCOMPARE(holder, (PortHolder{port, named, QStringLiteral("cat")}));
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

void TestPortLock::portOpenedExclusively_data()
{
    QTest::addColumn<bool>("asNobody");
    QTest::newRow("root, whom the kernel lets open it") << false;
    QTest::newRow("another user, whom the kernel refuses") << true;
}

void TestPortLock::portOpenedExclusively()
{
    QFETCH(bool, asNobody);
    if (asNobody && ::geteuid() != 0)
        QSKIP("starting a process as another user needs root");
    Marker other;
    QVERIFY(other.start({QStringLiteral("exclusive"), QString::fromLocal8Bit(m_node)}));
    // Refused, though the port is neither locked nor named in a lock file: by whom, nothing tells.
    if (asNobody) {
        OtherProgram theirs;
        QVERIFY(theirs.start(QString::fromLocal8Bit(m_node), true));
        QCOMPARE(theirs.reply(),
                 QStringLiteral("refused - %1: in use by another program").arg(QString::fromLocal8Bit(m_node)));
    } else {
        PortHolder holder;
        int error = 0;
        QVERIFY(!SerialPortLock::take(m_link, &holder, &error));
        QCOMPARE(holder, (PortHolder{QString::fromLocal8Bit(m_link), 0, QString()}));
    }
    QVERIFY(!QFile::exists(m_lockFile));

    other.quit();
    PortHolder holder;
    int error = 0;
    QVERIFY(SerialPortLock::take(m_link, &holder, &error));
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
