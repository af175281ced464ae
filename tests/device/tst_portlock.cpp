// The device port's lock as the other programs of a machine meet it, on a real pty, each
// program a real process: the lock files other programs write, in each of the usual forms,
// met whether the port is reached by its node or through a link; our own lock file as
// another user reads it once we are gone; a port another program opened exclusively.
#include "core/portlock.h"
#include "tests/support/otherprogram.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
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
// (tests/device/portmarker.py).
class Marker
{
public:
    ~Marker() { kill(); }
    bool start(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        QStringList{QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/device/portmarker.py")} + arguments);
        if (!m_process.waitForStarted(5000))
            return false;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
        }
        return m_process.readLine() == "held\n";
    }
    qint64 pid() const { return m_process.processId(); }
    // As a program that closes the port.
    void quit()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    // As a program that crashed: what it left stays.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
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
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("taken");
    // A process that had this one's number before it, killed, and never cleaned up.
    QTest::newRow("this process's number, left by another") << paddedPid(QCoreApplication::applicationPid()) << true;
    // Nothing tells whose it is: left to the user to remove.
    QTest::newRow("no number") << QByteArray("locked\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestPortLock::lockFileOfNoLiveProgram()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, taken);
    QFile file(m_lockFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    file.close();
    PortHolder holder;
    int error = 0;
    std::unique_ptr<SerialPortLock> lock = SerialPortLock::take(m_node, &holder, &error);
    QCOMPARE(bool(lock), taken);
    if (!taken) {
        QCOMPARE(holder, (PortHolder{QString::fromLocal8Bit(m_node), 0, QString()}));
        QCOMPARE(contentOf(m_lockFile), content);
    }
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
