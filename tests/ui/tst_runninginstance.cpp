// The lock and the request of a second start, in one process; two real programs are
// tests/ui/singleinstance.sh.
#include "tests/support/recordingdialogs.h"
#include "ui/runninginstance.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {
bool setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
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
    void lockBeingWrittenIsRespected();
    void nameFollowsTheFolderNotItsSpelling();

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

void TestRunningInstance::lockBeingWrittenIsRespected()
{
    // Just made by a program that is about to write its name into it.
    QFile lock(lockPath());
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();
    RunningInstance instance(m_dir->path());
    QCOMPARE(instance.claim(), RunningInstance::Claim::HeldElsewhere);
    QVERIFY(QFile::exists(lockPath()));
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

QTEST_MAIN(TestRunningInstance)
#include "tst_runninginstance.moc"
