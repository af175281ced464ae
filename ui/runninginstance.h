#pragma once
// One monitor per data folder. Two programs on one data folder would poll the same port
// (their frames interleaved), write the same history files and send every alarm twice; so
// the first start holds a lock file in the data folder for as long as it runs, and a second
// start asks it, over a local socket named from the data folder, to bring its window to the
// front, then ends.
//
// The lock names the process that holds it: one left by a program that crashed or was killed,
// or one that names nobody, is taken over by the next start. GUI thread only; make it after the application and keep it
// until the worker threads have stopped.
#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

class RunningInstance : public QObject
{
    Q_OBJECT
public:
    explicit RunningInstance(const QString &dataDir, QObject *parent = nullptr);
    ~RunningInstance() override;

    enum class Claim {
        Claimed,     // this program is the data folder's monitor
        HeldElsewhere, // another program on this data folder runs
        NoLock,      // the lock file could not be made (logged): nothing is prevented
    };
    // Takes the lock (a stale one included) and, when taken, answers later starts.
    Claim claim();

    // A second start: asks the running program to show its window; true once it said it did.
    bool askRunningToShow();
    // A second start whose request was not answered: says, in a box and the log, that
    // Kestrava already runs.
    void tellAlreadyRunning(const QString &lang);

    // The local socket's name: the same for every spelling of the data folder's path.
    static QString serverName(const QString &dataDir);
    // The lock file's name in the data folder.
    static const char kLockFileName[];

signals:
    // A later start asked for the window; whoever holds the window shows it.
    void showRequested();

private:
    void listen();
    // A lock file that names no process (empty or cut short: the disk lost what was written
    // just before a power cut) and is no longer being written.
    bool lockIsUnreadable() const;
    void answer(QLocalSocket *socket);

    QString m_dataDir;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
};
