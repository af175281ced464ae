#include "core/portlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// The kernel's table of file locks, one per line: "ID: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE
// START END", the device numbers in hex; a waiter's line has "->" after the id.
const char kLocksTable[] = "/proc/locks";

// Where Qt's serial port looks for lock files, in its order: the first folder that may be
// read and either holds the port's file or may be written.
const char *const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                    "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"};

// The port's lock file as Qt's serial port names it: "LCK.." and the path without "/dev/",
// its slashes made underscores; empty when no folder will do.
QString lockFilePath(const QByteArray &path)
{
    QString name = QFile::decodeName(path);
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : kLockFolders) {
        const QFileInfo info(QString::fromLatin1(folder));
        const QString file = info.filePath() + QStringLiteral("/LCK..") + name;
        if (info.isReadable() && (QFile::exists(file) || info.isWritable()))
            return file;
    }
    return QString();
}

// The lock file of a port that the flock() does not hold: null when another live process
// holds the file (*holder then names it), else the file taken, or an empty lock when no
// folder may be written (the flock() alone then keeps others out).
std::unique_ptr<QLockFile> takeLockFile(const QByteArray &path, PortHolder *holder, bool *taken)
{
    *taken = true;
    const QString file = lockFilePath(path);
    if (file.isEmpty())
        return nullptr;
    auto lock = std::make_unique<QLockFile>(file);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() != QLockFile::LockFailedError)
        return nullptr;
    qint64 pid = 0;
    QString host;
    QString app;
    const bool known = lock->getLockInfo(&pid, &host, &app) && pid > 0;
    // A file left by a process that is gone, which this user may not remove (another
    // user's, in a sticky folder), keeps no one out: no live program holds the port.
    if (known && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
        return nullptr;
    *taken = false;
    holder->port = QFile::decodeName(path);
    if (known) {
        holder->pid = pid;
        holder->name = QFileInfo(app).fileName();
    }
    return nullptr;
}

bool sameNode(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The process whose flock() holds the node, as /proc tells it (0 and "" when it does not:
// a holder in another pid namespace, a /proc mounted with hidepid).
void findHolder(const struct stat &node, PortHolder *holder)
{
    QFile table(QString::fromLatin1(kLocksTable));
    if (!table.open(QIODevice::ReadOnly))
        return;
    const QByteArray wanted = QByteArray::number(major(node.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(node.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(qulonglong(node.st_ino));
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) != "FLOCK" || f.at(5) != wanted)
            continue;
        const qint64 pid = f.at(4).toLongLong();
        if (pid <= 0)
            return;
        holder->pid = pid;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly))
            holder->name = QString::fromLocal8Bit(comm.readAll().trimmed());
        return;
    }
}

} // namespace

SerialPortLock::SerialPortLock(int fd, const QByteArray &path, std::unique_ptr<QLockFile> lockFile)
    : m_fd(fd), m_path(path), m_lockFile(std::move(lockFile))
{
}

SerialPortLock::~SerialPortLock()
{
    // The file first: a program that finds the node free then finds the file gone too.
    m_lockFile.reset();
    ::close(m_fd);
}

std::unique_ptr<SerialPortLock> SerialPortLock::take(const QByteArray &path, PortHolder *holder, int *error)
{
    *holder = PortHolder();
    *error = 0;
    // Opening a port that another process has open changes neither its settings nor its
    // modem lines; non-blocking, so that a port waiting for its carrier does not hold us.
    int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another process holds the port with TIOCEXCL, which names no one.
        if (errno == EBUSY)
            holder->port = QString::fromLocal8Bit(path);
        else
            *error = errno;
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        struct stat node{};
        if (lockError == EWOULDBLOCK) {
            holder->port = QString::fromLocal8Bit(path);
            if (::fstat(fd, &node) == 0)
                findHolder(node, holder);
        } else {
            *error = lockError;
        }
        ::close(fd);
        return nullptr;
    }
    bool lockFileTaken = false;
    std::unique_ptr<QLockFile> lockFile = takeLockFile(path, holder, &lockFileTaken);
    if (!lockFileTaken) {
        ::close(fd);
        return nullptr;
    }
    // The lock lives on the open file, not on this number: it moves above the numbers that
    // select()-based libraries can take, leaving the low one to the port's own descriptor.
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, FD_SETSIZE);
    if (high >= 0) {
        ::close(fd);
        fd = high;
    }
    return std::unique_ptr<SerialPortLock>(new SerialPortLock(fd, path, std::move(lockFile)));
}

bool SerialPortLock::holds(const QByteArray &path) const
{
    struct stat held{};
    struct stat now{};
    return path == m_path && ::fstat(m_fd, &held) == 0 && ::stat(path.constData(), &now) == 0
        && sameNode(held, now);
}

QString portInUseText(const PortHolder &holder, bool translated)
{
    auto text = [translated](const char *source) {
        return translated ? QCoreApplication::translate("SerialPortLock", source) : QString::fromLatin1(source);
    };
    if (holder.pid > 0 && !holder.name.isEmpty())
        return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: in use by another program, %2 (process %3)"))
            .arg(holder.port, holder.name)
            .arg(holder.pid);
    if (holder.pid > 0)
        return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: in use by another program (process %2)"))
            .arg(holder.port)
            .arg(holder.pid);
    return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: in use by another program")).arg(holder.port);
}
