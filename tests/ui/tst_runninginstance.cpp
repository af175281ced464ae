// The lock and the request of a second start, in one process or against starts run as
// processes of their own (instanceclaimer); two real programs are tests/ui/singleinstance.sh,
// other users' processes tests/ui/lockstates.sh and tests/ui/instancepeers.sh.
#include "tests/support/quicktry.h"
#include "tests/support/recordingdialogs.h"
#include "ui/runninginstance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

// The environment of a start with a test's library loaded before the system's.
QProcessEnvironment preloading(const QString &library)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), library);
    // A sanitizer's run-time then comes second, which it refuses unless told not to.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    return environment;
}
} // namespace

class TestRunningInstance : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondClaimIsRefused();
    void requestIsAnswered_data();
    void requestIsAnswered();
    void unansweredRequestEndsInABox();
    void alreadyRunningBox_data();
    void alreadyRunningBox();
    void staleLockIsTakenOver_data();
    void staleLockIsTakenOver();
    void lockStates_data();
    void lockStates();
    void showBeforeTheWindowIsKept();
    void nameFollowsTheFolderNotItsSpelling();
    void racingStartsTakeAStaleLockOnce();
    void startsBeforeTheListenerWaitForIt_data();
    void startsBeforeTheListenerWaitForIt();
    void idleConnectionsAreClosed();
    void socketFolderMustBeTheUsersAlone_data();
    void socketFolderMustBeTheUsersAlone();

private:
    QString lockPath() const { return m_dir->path() + '/' + RunningInstance::kLockFileName; }
    std::unique_ptr<QTemporaryDir> m_dir;
    RecordingDialogs m_dialogs;
};

void TestRunningInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Each test's own socket folder, as a session gives one.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->path()));
    m_dialogs = RecordingDialogs();
    setDialogs(&m_dialogs);
}

void TestRunningInstance::cleanup()
{
    setDialogs(nullptr);
    m_dir.reset();
}

void TestRunningInstance::secondClaimIsRefused()
{
    {
        RunningInstance first(m_dir->path());
        QCOMPARE(first.claim(), RunningInstance::Claim::Claimed);
        // Held for as long as the program runs, however long: no age makes it stale.
        QVERIFY(setModified(lockPath(), QDateTime::currentDateTime().addDays(-30)));
        RunningInstance second(m_dir->path());
        QCOMPARE(second.claim(), RunningInstance::Claim::HeldElsewhere);
    }
    QVERIFY(!QFile::exists(lockPath()));
    RunningInstance next(m_dir->path());
    QCOMPARE(next.claim(), RunningInstance::Claim::Claimed);
}

void TestRunningInstance::requestIsAnswered_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("shown");
    QTest::addRow("show") << QByteArray("show\n") << true;
    QTest::addRow("another word") << QByteArray("quit\n") << false;
    QTest::addRow("no line end, too long") << QByteArray(64, 's') << false;
}

void TestRunningInstance::requestIsAnswered()
{
    QFETCH(QByteArray, request);
    QFETCH(bool, shown);
    RunningInstance first(m_dir->path());
    QCOMPARE(first.claim(), RunningInstance::Claim::Claimed);
    first.windowReady();
    QSignalSpy asked(&first, &RunningInstance::showRequested);
    QLocalSocket client;
    client.connectToServer(RunningInstance::serverName(m_dir->path()));
    QVERIFY(client.waitForConnected(1000));
    client.write(request);
    QByteArray reply;
    QTRY_VERIFY(client.state() == QLocalSocket::UnconnectedState || (reply += client.readAll()).endsWith('\n'));
    reply += client.readAll();
    QCOMPARE(asked.size(), shown ? 1 : 0);
    QCOMPARE(reply, shown ? QByteArray("shown\n") : QByteArray());
}

void TestRunningInstance::unansweredRequestEndsInABox()
{
    // The running one answers from its event loop, which does not run while the second
    // start waits in this same thread: as a program that hangs.
    RunningInstance first(m_dir->path());
    QCOMPARE(first.claim(), RunningInstance::Claim::Claimed);
    RunningInstance second(m_dir->path());
    QCOMPARE(second.claim(), RunningInstance::Claim::HeldElsewhere);
    QElapsedTimer waited;
    waited.start();
    QVERIFY(!second.askRunningToShow());
    QVERIFY2(waited.elapsed() < 10000, "the wait for an answer is bounded");
    second.tellAlreadyRunning(QStringLiteral("1"));
    QCOMPARE(m_dialogs.texts(), QStringList{"Kestrava is already running."});
}

void TestRunningInstance::alreadyRunningBox_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("text");
    QTest::addRow("English") << "1" << "Kestrava is already running.";
    QTest::addRow("Chinese") << "0" << "Kestrava 已在运行。";
}

void TestRunningInstance::alreadyRunningBox()
{
    QFETCH(QString, lang);
    QFETCH(QString, text);
    RunningInstance second(m_dir->path());
    second.tellAlreadyRunning(lang);
    QCOMPARE(m_dialogs.texts(), QStringList{text});
    QCOMPARE(m_dialogs.boxes.first().buttons.size(), 1);
}

void TestRunningInstance::staleLockIsTakenOver_data()
{
    QTest::addColumn<QByteArray>("content");
    // What a program killed outright leaves: its process id (gone now), name and host.
    QTest::addRow("killed program") << QByteArray("2147483646\nkestrava\n") + QSysInfo::machineHostName().toUtf8()
                                           + '\n';
    // What a power cut may leave: the file made, its content lost.
    QTest::addRow("empty file") << QByteArray();
    QTest::addRow("cut short") << QByteArray("21");
}

void TestRunningInstance::staleLockIsTakenOver()
{
    QFETCH(QByteArray, content);
    {
        QFile lock(lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(content);
    }
    QVERIFY(setModified(lockPath(), QDateTime::currentDateTime().addSecs(-60)));
    RunningInstance instance(m_dir->path());
    QCOMPARE(instance.claim(), RunningInstance::Claim::Claimed);
    QFile lock(lockPath());
    QVERIFY(lock.open(QIODevice::ReadOnly));
    QCOMPARE(lock.readLine().trimmed(), QByteArray::number(qint64(::getpid())));
}

void TestRunningInstance::lockStates_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<RunningInstance::Claim>("claim");
    QTest::addColumn<QString>("box"); // %1 the lock file's path
    QTest::addColumn<QString>("lang");
    using Claim = RunningInstance::Claim;
    QTest::addRow("none") << "none" << Claim::Claimed << "" << "1";
    // Made by a program about to write its name into it, and holding it already.
    QTest::addRow("held, not yet written") << "held empty" << Claim::HeldElsewhere << "" << "1";
    QTest::addRow("held by a program") << "held by a program" << Claim::HeldElsewhere << "" << "1";
    QTest::addRow("folder") << "folder" << Claim::Refused
                            << "Kestrava cannot start: %1 is a folder where its lock file belongs. Remove the "
                               "folder, then start Kestrava again."
                            << "1";
    QTest::addRow("folder, Chinese") << "folder" << Claim::Refused
                                     << "Kestrava 无法启动：%1 是一个文件夹，而此处应是它的锁文件。请删除该文件夹，"
                                        "然后重新启动 Kestrava。"
                                     << "0";
    const QString link = "Kestrava cannot start: %1 is a link where its lock file belongs. Remove the link, then "
                         "start Kestrava again.";
    QTest::addRow("dangling link") << "dangling link" << Claim::Refused << link << "1";
    QTest::addRow("link to a file") << "link to a file" << Claim::Refused << link << "1";
    QTest::addRow("pipe") << "pipe" << Claim::Refused
                          << "Kestrava cannot start: %1 is no plain file where its lock file belongs. Remove it, "
                             "then start Kestrava again."
                          << "1";
}

// Each state the lock file's place can be in, and what a start makes of it: a lock nobody
// holds is taken, one held is left to its holder, anything else is told and left alone.
// The states only a user without root's rights meets are in tests/ui/lockstates.sh.
void TestRunningInstance::lockStates()
{
    QFETCH(QString, state);
    QFETCH(RunningInstance::Claim, claim);
    QFETCH(QString, box);
    QFETCH(QString, lang);
    const QString target = m_dir->path() + "/target";
    QProcess holder;
    if (state == "folder")
        QVERIFY(QDir().mkdir(lockPath()));
    if (state == "dangling link")
        QVERIFY(QFile::link(target, lockPath()));
    if (state == "link to a file") {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        QVERIFY(QFile::link(target, lockPath()));
    }
    if (state == "pipe")
        QCOMPARE(::mkfifo(QFile::encodeName(lockPath()).constData(), 0600), 0);
    if (state.startsWith("held")) {
        if (state == "held empty")
            holder.start("flock", {"-n", lockPath(), "-c", "echo held; exec sleep 60"});
        else
            holder.start(CLAIMER, {m_dir->path()});
        QVERIFY(holder.waitForReadyRead(10000));
        QVERIFY(holder.readLine().startsWith(state == "held empty" ? "held" : "claimed"));
    }
    QDir(m_dir->path()).mkdir("untouched");
    const QStringList before = QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    {
        RunningInstance instance(m_dir->path());
        if (claim == RunningInstance::Claim::Refused)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Kestrava cannot start"));
        QCOMPARE(instance.claim(), claim);
        struct stat made {};
        // It names its holder: for the user's eyes only.
        if (claim == RunningInstance::Claim::Claimed)
            QVERIFY(::stat(QFile::encodeName(lockPath()).constData(), &made) == 0 && (made.st_mode & 0777) == 0600);
        if (claim == RunningInstance::Claim::Refused) {
            instance.tellCannotLock(lang);
            QCOMPARE(m_dialogs.texts(), QStringList{box.arg(lockPath())});
            QCOMPARE(m_dialogs.boxes.first().icon, QMessageBox::Warning);
        }
    }
    if (claim != RunningInstance::Claim::Claimed) {
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        QVERIFY(!QFileInfo(lockPath()).isSymLink() || !QFile::exists(target) || QFileInfo(target).size() == 4);
    }
    if (holder.state() != QProcess::NotRunning) {
        holder.kill();
        holder.waitForFinished();
    }
}

// A second start while the first still shows a box of its start-up, before its window exists.
void TestRunningInstance::showBeforeTheWindowIsKept()
{
    RunningInstance first(m_dir->path());
    QCOMPARE(first.claim(), RunningInstance::Claim::Claimed);
    QSignalSpy asked(&first, &RunningInstance::showRequested);
    QProcess second;
    second.start(CLAIMER, {m_dir->path(), "--ask"});
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 10000);
    QCOMPARE(second.readAll().trimmed(), QByteArray("held asked"));
    QCOMPARE(asked.size(), 0);
    first.windowReady();
    QCOMPARE(asked.size(), 1);
    first.windowReady();
    QCOMPARE(asked.size(), 1);
}

void TestRunningInstance::nameFollowsTheFolderNotItsSpelling()
{
    const QString name = RunningInstance::serverName(m_dir->path());
    QCOMPARE(RunningInstance::serverName(m_dir->path() + "/."), name);
    QCOMPARE(RunningInstance::serverName(m_dir->path() + "//"), name);
    QVERIFY(QDir(m_dir->path()).mkdir("other"));
    QVERIFY(RunningInstance::serverName(m_dir->path() + "/other") != name);
    // A socket's path is short: the name stays well within it.
    QVERIFY(QFile::encodeName(name).size() < 100);
}

// Starts that find the same stale lock at once, as after a power cut with the program in
// the session's autostart: however they interleave, one monitors and the others give way.
void TestRunningInstance::racingStartsTakeAStaleLockOnce()
{
    // Enough rounds that the starts meet in every order; each costs a few process starts.
    constexpr int kRounds = 40;
    constexpr int kRacers = 4;
    // Each racer's flock() waits a random few milliseconds, so the starts' steps interleave.
    const QProcessEnvironment environment = preloading(QStringLiteral(SLOWLOCKS));
    for (int round = 0; round < kRounds; ++round) {
        {
            QFile lock(lockPath());
            QVERIFY(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
        }
        QVERIFY(setModified(lockPath(), QDateTime::currentDateTime().addSecs(-60)));
        std::vector<std::unique_ptr<QProcess>> racers;
        for (int i = 0; i < kRacers; ++i) {
            racers.push_back(std::make_unique<QProcess>());
            racers.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            racers.back()->setProcessEnvironment(environment);
            racers.back()->start(QStringLiteral(CLAIMER), {m_dir->path()});
        }
        QStringList outcomes;
        for (auto &racer : racers) {
            QVERIFY(racer->waitForStarted());
            while (!racer->canReadLine() && racer->waitForReadyRead(10000)) {
            }
            outcomes << QString::fromLatin1(racer->readLine().trimmed());
        }
        QVERIFY2(outcomes.count(QStringLiteral("claimed")) == 1,
                 qPrintable(QStringLiteral("round %1: %2").arg(round).arg(outcomes.join(QLatin1Char(' ')))));
        for (auto &racer : racers) {
            racer->closeWriteChannel();
            QVERIFY(racer->waitForFinished());
            QCOMPARE(racer->exitCode(), 0);
        }
    }
}

void TestRunningInstance::startsBeforeTheListenerWaitForIt_data()
{
    QTest::addColumn<bool>("session"); // a session folder is given for the socket
    QTest::addRow("in the session folder") << true;
    QTest::addRow("no session folder, its own not made yet") << false;
}

// Second starts at once, while the first holds the lock and has named itself in it but does
// not listen yet: each waits for the listener and hands over, none says it cannot.
void TestRunningInstance::startsBeforeTheListenerWaitForIt()
{
    QFETCH(bool, session);
    constexpr int kSecondStarts = 10;
    // The shared temporary folder, where the socket's folder is then made, is the test's own.
    const QByteArray tmp = qgetenv("TMPDIR");
    const auto restore = qScopeGuard([tmp] {
        tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
    });
    if (!session) {
        qunsetenv("XDG_RUNTIME_DIR");
        QVERIFY(QDir(m_dir->path()).mkdir("tmp"));
        qputenv("TMPDIR", QFile::encodeName(m_dir->filePath("tmp")));
        QVERIFY(!QFileInfo::exists(RunningInstance::socketFolder()));
    }
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.setProcessEnvironment(preloading(QStringLiteral(SLOWLISTEN)));
    first.start(QStringLiteral(CLAIMER), {m_dir->path()});
    QVERIFY(first.waitForStarted());
    const auto named = [this, &first] {
        QFile lock(lockPath());
        return lock.open(QIODevice::ReadOnly) && lock.readLine().trimmed().toLongLong() == first.processId();
    };
    QTRY_VERIFY_WITH_TIMEOUT(named(), 10000);
    std::vector<std::unique_ptr<QProcess>> seconds;
    for (int i = 0; i < kSecondStarts; ++i) {
        seconds.push_back(std::make_unique<QProcess>());
        seconds.back()->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        seconds.back()->start(QStringLiteral(CLAIMER), {m_dir->path(), QStringLiteral("--ask")});
    }
    // They all came while the first does not listen yet.
    QLocalSocket probe;
    probe.connectToServer(RunningInstance::serverName(m_dir->path()));
    QVERIFY(!probe.waitForConnected(0));
    for (auto &second : seconds) {
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->readAll().trimmed(), QByteArray("held asked"));
    }
    first.closeWriteChannel();
    QVERIFY(first.waitForFinished());
    QCOMPARE(first.readAll().trimmed(), QByteArray("claimed"));
}

// A client that connects and sends nothing, many times over: each connection beyond a few
// is closed at once, and each of those few within a couple of seconds on the running clock.
void TestRunningInstance::idleConnectionsAreClosed()
{
    // More than the server keeps open at once.
    constexpr int kClients = 20;
    RunningInstance first(m_dir->path());
    QCOMPARE(first.claim(), RunningInstance::Claim::Claimed);
    first.windowReady();
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<QLocalSocket>());
        clients.back()->connectToServer(RunningInstance::serverName(m_dir->path()));
        QVERIFY(clients.back()->waitForConnected(1000));
    }
    const auto open = [&clients] {
        return std::count_if(clients.begin(), clients.end(), [](const auto &c) {
            return c->state() == QLocalSocket::ConnectedState;
        });
    };
    QElapsedTimer clock;
    clock.start();
    QTRY_VERIFY(open() < kClients / 2);
    QVERIFY(open() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(open() == 0, 4000);
    QVERIFY2(clock.elapsed() > 1000, "a start is given time to send its line");
    QLocalSocket client;
    client.connectToServer(RunningInstance::serverName(m_dir->path()));
    QVERIFY(client.waitForConnected(1000));
    client.write("show\n");
    QByteArray reply;
    QTRY_VERIFY((reply += client.readAll()).endsWith('\n'));
    QCOMPARE(reply, QByteArray("shown\n"));
}

void TestRunningInstance::socketFolderMustBeTheUsersAlone_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("problem"); // %1 the folder
    QTest::addRow("the user's alone") << "0700" << "";
    QTest::addRow("open to others") << "0777" << "other users may enter the folder %1 for its socket";
    QTest::addRow("open to the group") << "0750" << "other users may enter the folder %1 for its socket";
    QTest::addRow("another user's") << "nobody" << "the folder %1 for its socket belongs to another user";
    QTest::addRow("a link to the user's") << "link" << "%1, where its socket belongs, is no folder";
}

// The session's folder as it is given: the first start answers only from a folder that is
// the user's alone, and a second start asks nobody in another.
void TestRunningInstance::socketFolderMustBeTheUsersAlone()
{
    QFETCH(QString, state);
    QFETCH(QString, problem);
    const QString folder = m_dir->path() + "/runtime";
    if (state == "nobody" && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    if (state == "link") {
        QVERIFY(QDir().mkdir(m_dir->path() + "/real"));
        QVERIFY(QFile::link(m_dir->path() + "/real", folder));
    } else {
        QVERIFY(QDir().mkdir(folder));
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), state == "nobody" ? 0700 : state.toUInt(nullptr, 8)), 0);
        if (state == "nobody")
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    }
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    RunningInstance first(m_dir->path());
    if (!problem.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(problem.arg(folder))));
    QCOMPARE(first.claim(), RunningInstance::Claim::Claimed);
    QCOMPARE(QFile::exists(RunningInstance::serverName(m_dir->path())), problem.isEmpty());
    if (problem.isEmpty())
        return;
    RunningInstance second(m_dir->path());
    QCOMPARE(second.claim(), RunningInstance::Claim::HeldElsewhere);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(problem.arg(folder))));
    QVERIFY(!second.askRunningToShow());
}

QTEST_MAIN(TestRunningInstance)
#include "tst_runninginstance.moc"
