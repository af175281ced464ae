#pragma once
// One monitor per data folder. Two programs on one data folder would poll the same port
// (their frames interleaved), write the same history files and send every alarm twice; so
// the first start holds a lock in the data folder for as long as it runs, and a second
// start asks it, over a local socket named from the data folder, to bring its window to the
// front, then ends.
//
// The lock is an flock() on the open lock file: the system lets it go when the holder ends,
// however it ends, so a lock file left by a crash or a power cut is taken by the next start
// as it is, and of starts that race for it exactly one gets it; nobody judges a lock stale
// or removes another's file. The file names its holder (process id, program, host). A start
// that cannot hold the lock (a folder or a link in its place, no access) runs no monitor.
// The lock is taken only beneath the data folder the start judged (core/files/datafolder), and
// only on a file of the user's own: another user's file in its place is named as such, never
// taken for a running Kestrava, and left as it is.
// GUI thread only; make it after the application and keep it until the worker threads have
// stopped.
#include <QObject>
#include <QString>

#include <sys/socket.h>

class QLocalServer;
class QLocalSocket;

class RunningInstance : public QObject
{
    Q_OBJECT
public:
    explicit RunningInstance(const QString &dataDir, QObject *parent = nullptr);
    ~RunningInstance() override;

    enum class Claim {
        Claimed,       // this program is the data folder's monitor
        HeldElsewhere, // another program on this data folder runs
        Refused,       // the lock cannot be held (logged): tellCannotLock says why
    };
    // Takes the lock (one nobody holds included) and, when taken, answers later starts.
    Claim claim();

    // A second start: asks the running program to show its window; true once it said it
    // did, or that it keeps the request until its window exists. A holder that does not
    // listen yet (it has only just taken the lock) is waited for, a few seconds at most.
    bool askRunningToShow();
    // A second start whose request was not answered: says, in a box and the log, that
    // Kestrava already runs.
    void tellAlreadyRunning(const QString &lang);
    // A start whose claim was refused: says in a box what stands in the lock's way and where.
    void tellCannotLock(const QString &lang);

    // The window exists and shows itself on showRequested: a request that came before is
    // passed on now, later ones at once.
    void windowReady();

    // The local socket's path: the same for every spelling of the data folder's path, in a
    // folder that must be the user's alone.
    static QString serverName(const QString &dataDir);
    static QString socketFolder();
    // The lock file's name in the data folder.
    static const char kLockFileName[];

signals:
    // A later start asked for the window; whoever holds the window shows it.
    void showRequested();

private:
    enum class LockProblem { None, DataFolder, Folder, Link, NotAFile, NotOwn, CannotOpen, CannotLock };
    Claim takeLock();
    Claim refuse(LockProblem problem, int error);
    void writeHolder();
    QString lockProblemText() const;
    // Why the socket's folder is not the user's alone ("" when it is); made when missing and make.
    static QString socketFolderProblem(bool make);
    static ucred peerOf(const QLocalSocket *socket);
    // The process id the lock file names (0 when none).
    qint64 lockHolder() const;
    void listen();
    void answer(QLocalSocket *socket);

    QString m_dataDir;
    QString m_lockPath;
    int m_lockFd = -1;
    LockProblem m_problem = LockProblem::None;
    QString m_problemError; // the system's reason, for CannotOpen and CannotLock; the owner, for NotOwn
    // The judged data folder (a descriptor of its own, core/files/datafolder): the lock is opened
    // and removed beneath it alone.
    int m_folderFd = -1;
    bool m_windowReady = false;
    bool m_showPending = false;
    QString m_socketProblem; // why a second start asked nobody (the log's words)
    QLocalServer *m_server = nullptr;
    int m_connections = 0; // open connections of later starts
};
