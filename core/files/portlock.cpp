#include "core/files/portlock.h"

#include "core/base/logging.h"
#include "core/files/fileidentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The kernel's table of file locks, one per line: "ID: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE
// START END", the device numbers in hex; a waiter's line has "->" after the id.
const char kLocksTable[] = "/proc/locks";

// Where Qt's serial port looks for lock files, in its order: the first folder that may be
// read and either holds the port's file or may be written.
const char *const kLockFolders[] = {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
                                    "/tmp", "/var/tmp", "/var/lock/lockdev", "/run/lock"};
const char kLockFilePrefix[] = "LCK..";
// A node's lock file is named by its path below this folder.
const char kDeviceFolder[] = "/dev/";

// Every program that honours the lock file reads it, whatever user it runs as; only its
// holder writes it. Set on the file itself, whatever umask the process was started with.
constexpr mode_t kLockFileMode = 0644;
// The form every convention reads: the pid right-aligned in ten characters, a newline.
constexpr int kPidWidth = 10;
// A lock file's text is a pid and a few words; what lies beyond this names nothing more.
constexpr int kLockFileReadLimit = 256;
// The older binary form: the pid as the four bytes of a C int, in the host's order. A pid
// stays below 2^22 (the kernel's PID_MAX_LIMIT), so its high byte is zero, a byte that no
// text form holds.
constexpr int kBinaryPidSize = 4;
// A process's /proc stat line up to its state letter: the pid, the command name of at most
// 15 bytes with its parentheses, the blanks.
constexpr int kProcStatReadLimit = 64;
// The states of a process that has ended: a zombie waiting for its parent, and one being
// taken down.
constexpr char kZombieState = 'Z';
constexpr char kDeadState = 'X';
// Stale lock files removed in a row before one of ours stands: another program that makes
// its own in between each time is left the port.
constexpr int kLockFileAttempts = 3;
// The kernel keeps a process's command name to this many bytes (TASK_COMM_LEN less its end).
constexpr int kCommandNameBytes = 15;
// A process's first argument is read this far: a program's path fits.
constexpr int kArgumentReadLimit = PATH_MAX;
// The descriptors of other processes looked at for one that has an exclusive port open: the
// processes of a busy machine hold some tens of thousands; beyond this the search gives up.
constexpr int kOpenerScanLimit = 1 << 18;
// Our fallback lock file's name while it is written, before it takes the lock file's: the
// prefix UUCP's own lock files were written under, which no program takes for a port's.
const char kTempLockTemplate[] = "/LTMP.XXXXXX";

// The open descriptor closed when the scope ends.
struct FdCloser
{
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The lock file of the device node at nodePath: "LCK.." and the node's path below /dev,
// each slash in it an underscore. A node straight in /dev gets the name every convention
// gives it (/dev/ttyUSB0: LCK..ttyUSB0). A node in a subfolder keeps its folder in the name
// (/dev/pts/3: LCK..pts_3): the bare "3" would name no port and would meet the "3" of
// another folder, and Qt's serial port names such a node so, so that this program and a
// program on Qt's serial port that opens the node meet. A node outside /dev keeps its whole
// path, in the same way. Empty when no lock folder will do.
QByteArray lockFileFor(const QByteArray &nodePath)
{
    QByteArray name = nodePath;
    if (name.startsWith(kDeviceFolder))
        name.remove(0, int(sizeof kDeviceFolder) - 1);
    name.replace('/', '_');
    for (const char *folder : kLockFolders) {
        const QByteArray file = QByteArray(folder) + '/' + kLockFilePrefix + name;
        if (::access(folder, R_OK) == 0 && (::access(file.constData(), F_OK) == 0 || ::access(folder, W_OK) == 0))
            return file;
    }
    return QByteArray();
}

// The device node that path leads to, as the kernel names the node open on fd (or, with no
// descriptor, as path resolves): a link's target, not the link.
QByteArray nodePathOf(const QByteArray &path, int fd)
{
    if (fd >= 0) {
        char target[PATH_MAX];
        const ssize_t n = ::readlink(openFilePath(fd).constData(), target, sizeof target);
        if (n > 0 && n < ssize_t(sizeof target) && target[0] == '/')
            return QByteArray(target, int(n));
    }
    char resolved[PATH_MAX];
    return ::realpath(path.constData(), resolved) ? QByteArray(resolved) : path;
}

// Up to limit bytes of /proc/PID/entry; empty when it cannot be read (no /proc, one
// mounted with hidepid, a process gone).
QByteArray procEntry(qint64 pid, const char *entry, int limit)
{
    const FdCloser file{::open(QByteArray("/proc/" + QByteArray::number(pid) + '/' + entry).constData(),
                               O_RDONLY | O_CLOEXEC)};
    QByteArray text(limit, Qt::Uninitialized);
    const ssize_t size = file.fd >= 0 ? ::read(file.fd, text.data(), size_t(limit)) : -1;
    text.resize(size > 0 ? int(size) : 0);
    return text;
}

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The holder's command name from the process table (none from another pid namespace or a
// /proc mounted with hidepid).
void nameHolder(qint64 pid, PortHolder *holder)
{
    holder->pid = pid;
    holder->name = QString::fromLocal8Bit(procEntry(pid, "comm", kCommandNameBytes + 1).trimmed());
}

enum class Runs { Named, Other, Unknown };

// Whether process pid runs program, as a lock file names it: its command name (as the kernel
// cuts it), its first argument's file name or its executable's. Unknown where /proc shows
// none of them: the process runs, and is taken for the program named.
Runs runsProgram(qint64 pid, const QByteArray &program)
{
    const QByteArray command = procEntry(pid, "comm", kCommandNameBytes + 1).trimmed();
    const QByteArray arguments = procEntry(pid, "cmdline", kArgumentReadLimit);
    const QByteArray first = fileNameOf(arguments.left(arguments.indexOf('\0')));
    char target[PATH_MAX];
    const ssize_t n = ::readlink(QByteArray("/proc/" + QByteArray::number(pid) + "/exe").constData(), target,
                                 sizeof target);
    const QByteArray executable =
        n > 0 && n < ssize_t(sizeof target) ? fileNameOf(QByteArray(target, int(n))) : QByteArray();
    if (command.isEmpty() && first.isEmpty() && executable.isEmpty())
        return Runs::Unknown;
    const bool named = (!command.isEmpty() && command == program.left(kCommandNameBytes)) || first == program
        || executable == program;
    return named ? Runs::Named : Runs::Other;
}

// The state letter /proc gives the process ("R", "S", "Z", ...), or 0 when it shows none:
// no /proc, one mounted with hidepid, a process just gone. The command name in
// parentheses may hold any byte, a ")" too: the state follows the last one.
char processState(qint64 pid)
{
    const QByteArray line = procEntry(pid, "stat", kProcStatReadLimit);
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() && line.at(close + 1) == ' ' ? line.at(close + 2) : 0;
}

// Whether the process runs: one of another user's is not ours to signal, yet runs. One that
// has ended and waits for its parent to collect it still answers the signal, yet holds
// nothing. Where /proc does not show the state, the signal's answer stands: a port kept
// wrongly is told and freed by hand, a port two programs drive garbles both.
bool processRuns(qint64 pid)
{
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    const char state = processState(pid);
    return state != kZombieState && state != kDeadState;
}

QByteArray paddedPid(qint64 pid)
{
    return QByteArray::number(pid).rightJustified(kPidWidth, ' ');
}

// Whether content is our own lock file's text (lockFileText) naming pid: its holder keeps
// that file flock()ed for as long as it holds the port, from before the text can be read.
bool inOurForm(const QByteArray &content, qint64 pid)
{
    return content.size() > kPidWidth + 2 && content.startsWith(paddedPid(pid) + '\n') && content.endsWith('\n')
        && content.indexOf('\n', kPidWidth + 1) == content.size() - 1;
}

// The pid a lock file names, in the forms programs write: the four bytes of a binary pid,
// or a text whose first word is the pid, blanks before it (the ten-character form pads
// it) and words after it (a program's name, a user, a host) allowed. 0 when it names none.
qint64 namedPid(const QByteArray &content)
{
    if (content.size() == kBinaryPidSize && content.contains('\0')) {
        qint32 pid = 0;
        std::memcpy(&pid, content.constData(), sizeof pid);
        return pid > 0 ? pid : 0;
    }
    bool ok = false;
    const qint64 pid = content.simplified().split(' ').value(0).toLongLong(&ok);
    return ok && pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

// The program a lock file names after its pid, where its form names one: the line after a
// line of the pid alone ("%10d\nkestrava\n", Qt's "pid\napp\nhost\n"), else the word after
// the pid ("%d minicom vm\n", "%d cu uucp\n"); a path cut to its file name. Empty for the
// bare pid and the binary form.
QByteArray namedProgram(const QByteArray &content)
{
    if (content.size() == kBinaryPidSize && content.contains('\0'))
        return QByteArray();
    const QList<QByteArray> lines = content.split('\n');
    const bool pidAlone = lines.size() > 1 && !lines.at(0).trimmed().contains(' ');
    const QByteArray program = pidAlone ? lines.at(1).trimmed() : content.simplified().split(' ').value(1);
    return fileNameOf(program);
}

// The process that holds the open file entry (a port's node, a lock file) flock()ed, as /proc
// tells it (0 and "" when it does not: a holder in another pid namespace, a /proc mounted
// with hidepid).
void findHolder(const struct stat &entry, PortHolder *holder)
{
    QFile table(QString::fromLatin1(kLocksTable));
    if (!table.open(QIODevice::ReadOnly))
        return;
    const QByteArray wanted = QByteArray::number(major(entry.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(minor(entry.st_dev), 16).rightJustified(2, '0') + ':'
        + QByteArray::number(qulonglong(entry.st_ino));
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 6 || f.at(1) != "FLOCK" || f.at(5) != wanted)
            continue;
        const qint64 pid = f.at(4).toLongLong();
        if (pid > 0)
            nameHolder(pid, holder);
        return;
    }
}

// What a lock file found where the port's belongs says.
enum class LockFileState {
    Gone, // none stands there (any more): the port's may be made
    Held, // it holds the port: it names a live process, or none that can be read
    Left, // its process is gone, but this user may not remove it (another user's, in a
          // sticky folder): it keeps no one out
};

// This process's executable's file name, as the process table shows it.
QByteArray executableName()
{
    char target[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", target, sizeof target);
    QByteArray path = n > 0 && n < ssize_t(sizeof target) ? QByteArray(target, int(n)) : QByteArray();
    // The file replaced by an update while the program runs.
    const QByteArray deleted = " (deleted)";
    if (path.endsWith(deleted))
        path.chop(deleted.size());
    return fileNameOf(path);
}

// Judges the lock file at file. Held: by the live process it names (keeper's pid and name),
// which runs the program the file names where it names one; or by the file itself
// (keeper's lockFile), which names no process that runs, or none at all, yet another process
// holds it flock()ed (keeper's pid and name, where /proc/locks tells) or nothing tells that
// it is left. Left: its process is gone, is a zombie, or runs another program than the one
// named; it is then removed when removeStale, and told in the log.
LockFileState judgeLockFile(const QByteArray &file, bool removeStale, PortHolder *keeper)
{
    *keeper = PortHolder();
    const FdCloser found{::open(file.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (found.fd < 0) {
        if (errno == ENOENT)
            return LockFileState::Gone;
        keeper->lockFile = QFile::decodeName(file);
        return LockFileState::Held;
    }
    struct stat judged{};
    char content[kLockFileReadLimit];
    const ssize_t size = ::fstat(found.fd, &judged) == 0 && S_ISREG(judged.st_mode)
        ? ::read(found.fd, content, sizeof content)
        : -1;
    const QByteArray text = size >= 0 ? QByteArray(content, int(size)) : QByteArray();
    const qint64 named = namedPid(text);
    const QByteArray program = namedProgram(text);
    const auto runs = [named, &program] {
        return processRuns(named) && (program.isEmpty() || runsProgram(named, program) != Runs::Other);
    };
    // A process that has the file open and locked holds it, whatever number it wrote: ours
    // locks it before its text can be read. The probe's own lock goes when found is closed.
    if (::flock(found.fd, LOCK_EX | LOCK_NB) != 0) {
        if (named > 0 && runs()) {
            nameHolder(named, keeper);
            return LockFileState::Held;
        }
        keeper->lockFile = QFile::decodeName(file);
        findHolder(judged, keeper);
        return LockFileState::Held;
    }
    if (named == 0) {
        qCDebug(lcDevice, "%s names no process that can be read: it keeps the port until it is removed", file.constData());
        keeper->lockFile = QFile::decodeName(file);
        return LockFileState::Held;
    }
    // A lock file naming this very process, not locked by it, was left by an earlier process
    // that had this number. One of our own form naming our program is locked for as long as
    // its holder lives: one that is not was left by a holder that ended, whatever runs under
    // its number now.
    const bool leftByOurs = named == ::getpid() || (inOurForm(text, named) && program == executableName());
    if (!leftByOurs && runs()) {
        nameHolder(named, keeper);
        return LockFileState::Held;
    }
    if (!removeStale)
        return LockFileState::Left;
    // The name is removed only while it still leads to the file judged.
    struct stat now{};
    if (::lstat(file.constData(), &now) != 0)
        return errno == ENOENT ? LockFileState::Gone : LockFileState::Held;
    if (!sameFile(judged, now))
        return LockFileState::Gone;
    if (::unlink(file.constData()) == 0 || errno == ENOENT) {
        const char *why = !processRuns(named)   ? "has ended"
            : named == ::getpid()               ? "is this process, which did not write it"
            : leftByOurs                        ? "does not hold it locked as its writer did"
                                                : "runs another program than the one it names";
        qCInfo(lcDevice, "removed the lock file %s left behind: process %lld, which it names, %s", file.constData(),
               named, why);
        return LockFileState::Gone;
    }
    return LockFileState::Left;
}

// Our lock file's text: the ten-character pid and its newline, which every convention
// reads, and the executable's name on the next line, which Qt's serial port compares with
// the named process's before it believes the file (a file without it is stale to it).
QByteArray lockFileText()
{
    return paddedPid(::getpid()) + '\n' + executableName() + '\n';
}

// Readies our lock file on fd: its mode, whatever the umask; locked before its text is
// written, so that a file of our form that is not locked is stale; its text.
bool fillLockFile(int fd)
{
    return ::fchmod(fd, kLockFileMode) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && writeAll(fd, lockFileText());
}

// Makes our lock file at file, whole before it has its name, so that no program reads it
// half written, and locked while open: Qt's serial port removes a lock file older than
// half a minute that no process holds locked. Its descriptor, or -1 with errno (EEXIST:
// another's stands there).
int makeLockFile(const QByteArray &file)
{
    const QByteArray folder = file.left(file.lastIndexOf('/'));
    const int unnamed = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kLockFileMode);
    if (unnamed >= 0) {
        if (fillLockFile(unnamed)
            && ::linkat(AT_FDCWD, openFilePath(unnamed).constData(), AT_FDCWD, file.constData(), AT_SYMLINK_FOLLOW)
                == 0)
            return unnamed;
        const int error = errno;
        ::close(unnamed);
        errno = error;
        if (error == EEXIST)
            return -1;
    }
    // A file system without unnamed files, or no /proc to name one by: the file is written
    // whole under a name of its own, then given the lock file's by a link, which fails when
    // another's stands there. A crash between leaves no lock file that names no process.
    QByteArray written = folder + kTempLockTemplate;
    const int fd = ::mkostemp(written.data(), O_CLOEXEC);
    if (fd < 0)
        return -1;
    const bool named = fillLockFile(fd) && ::link(written.constData(), file.constData()) == 0;
    const int error = errno;
    ::unlink(written.constData());
    if (named)
        return fd;
    ::close(fd);
    errno = error;
    return -1;
}

// Takes the port's lock file, once the node's flock() is ours: true with *fd our file's
// descriptor, or -1 when no lock folder may be written or a file left by a gone process
// may not be removed (the flock() alone keeps other programs of ours out then). False,
// *holder naming the process where the file does, when another's holds the port.
bool takeLockFile(const QByteArray &file, PortHolder *holder, int *fd)
{
    *fd = -1;
    if (file.isEmpty())
        return true;
    for (int attempt = 0; attempt < kLockFileAttempts; ++attempt) {
        *fd = makeLockFile(file);
        if (*fd >= 0)
            return true;
        if (errno != EEXIST) {
            qCDebug(lcDevice, "cannot write %s: %s", file.constData(), std::strerror(errno));
            return true;
        }
        PortHolder keeper;
        switch (judgeLockFile(file, true, &keeper)) {
        case LockFileState::Gone:
            continue;
        case LockFileState::Left:
            return true;
        case LockFileState::Held:
            holder->pid = keeper.pid;
            holder->name = keeper.name;
            holder->lockFile = keeper.lockFile;
            return false;
        }
    }
    return false;
}

struct DirCloser
{
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using HeldDir = std::unique_ptr<DIR, DirCloser>;

// Another process that has the node at nodePath open, as the descriptors /proc shows of the
// processes this user may look into (root: all of its pid namespace).
void findOpener(const QByteArray &nodePath, PortHolder *holder)
{
    const HeldDir processes(::opendir("/proc"));
    if (!processes)
        return;
    const qint64 self = ::getpid();
    int looked = 0;
    while (const dirent *process = ::readdir(processes.get())) {
        bool isPid = false;
        const qint64 pid = QByteArray(process->d_name).toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == self)
            continue;
        const HeldDir descriptors(::opendir(QByteArray("/proc/" + QByteArray(process->d_name) + "/fd").constData()));
        if (!descriptors)
            continue;
        while (const dirent *descriptor = ::readdir(descriptors.get())) {
            if (++looked > kOpenerScanLimit)
                return;
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(::dirfd(descriptors.get()), descriptor->d_name, target, sizeof target);
            if (n == nodePath.size() && std::memcmp(target, nodePath.constData(), size_t(n)) == 0) {
                nameHolder(pid, holder);
                return;
            }
        }
    }
}

// A port opened exclusively names no one itself: its lock file may, or a process that has
// it open. The program that set the flag may have ended, the port's other end still open.
void findExclusiveHolder(const QByteArray &nodePath, PortHolder *holder)
{
    holder->exclusive = true;
    const QByteArray file = lockFileFor(nodePath);
    PortHolder keeper;
    if (!file.isEmpty() && judgeLockFile(file, false, &keeper) == LockFileState::Held && keeper.lockFile.isEmpty()) {
        nameHolder(keeper.pid, holder);
        return;
    }
    findOpener(nodePath, holder);
}

// The lock lives on the open file, not on this number: it moves above the numbers that
// select()-based libraries can take, leaving the low ones to the port's own descriptor.
int aboveSelectLimit(int fd)
{
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, FD_SETSIZE);
    if (high < 0)
        return fd;
    ::close(fd);
    return high;
}

} // namespace

SerialPortLock::SerialPortLock(int fd, const QByteArray &path, int markFd, const QByteArray &markPath)
    : m_fd(fd), m_path(path), m_markFd(markFd), m_markPath(markPath)
{
}

SerialPortLock::~SerialPortLock()
{
    // The file first: a program that finds the node free then finds the file gone too. Only
    // while its name still leads to ours: another user may have removed it and made one.
    if (m_markFd >= 0) {
        unlinkIfStillOurs(m_markFd, m_markPath);
        ::close(m_markFd);
    }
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
        // EBUSY: another process holds the port with TIOCEXCL.
        if (errno == EBUSY) {
            holder->port = QFile::decodeName(path);
            findExclusiveHolder(nodePathOf(path, -1), holder);
        } else {
            *error = errno;
        }
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        struct stat node{};
        if (lockError == EWOULDBLOCK) {
            holder->port = QFile::decodeName(path);
            if (::fstat(fd, &node) == 0)
                findHolder(node, holder);
        } else {
            *error = lockError;
        }
        ::close(fd);
        return nullptr;
    }
    const QByteArray node = nodePathOf(path, fd);
    // The kernel lets root through TIOCEXCL; root keeps off such a port all the same, as two
    // masters on one line garble each other's frames.
    int exclusive = 0;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive) {
        holder->port = QFile::decodeName(path);
        findExclusiveHolder(node, holder);
        ::close(fd);
        return nullptr;
    }
    const QByteArray markPath = lockFileFor(node);
    int markFd = -1;
    if (!takeLockFile(markPath, holder, &markFd)) {
        holder->port = QFile::decodeName(path);
        ::close(fd);
        return nullptr;
    }
    if (markFd >= 0)
        markFd = aboveSelectLimit(markFd);
    return std::unique_ptr<SerialPortLock>(new SerialPortLock(aboveSelectLimit(fd), path, markFd, markPath));
}

bool SerialPortLock::holds(const QByteArray &path) const
{
    struct stat held{};
    struct stat now{};
    return path == m_path && ::fstat(m_fd, &held) == 0 && ::stat(path.constData(), &now) == 0
        && sameFile(held, now);
}

QString portInUseText(const PortHolder &holder, bool translated)
{
    auto text = [translated](const char *source) {
        return translated ? QCoreApplication::translate("SerialPortLock", source) : QString::fromLatin1(source);
    };
    if (holder.exclusive && holder.pid > 0 && !holder.name.isEmpty())
        return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: opened exclusively by another program, %2 (process %3)"))
            .arg(holder.port, holder.name)
            .arg(holder.pid);
    if (holder.exclusive)
        return text(QT_TRANSLATE_NOOP("SerialPortLock",
                                      "%1: opened exclusively by another program, or left so by one that has ended"))
            .arg(holder.port);
    if (!holder.lockFile.isEmpty() && holder.pid > 0 && !holder.name.isEmpty())
        return text(QT_TRANSLATE_NOOP("SerialPortLock",
                                      "%1: kept by the lock file %2, which %3 (process %4) holds locked"))
            .arg(holder.port, holder.lockFile, holder.name)
            .arg(holder.pid);
    if (holder.pid > 0 && !holder.name.isEmpty())
        return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: in use by another program, %2 (process %3)"))
            .arg(holder.port, holder.name)
            .arg(holder.pid);
    if (holder.pid > 0)
        return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: in use by another program (process %2)"))
            .arg(holder.port)
            .arg(holder.pid);
    if (!holder.lockFile.isEmpty())
        return text(QT_TRANSLATE_NOOP("SerialPortLock",
                                      "%1: kept by the lock file %2, which names no process; remove that file "
                                      "if no other program uses the port"))
            .arg(holder.port, holder.lockFile);
    return text(QT_TRANSLATE_NOOP("SerialPortLock", "%1: in use by another program")).arg(holder.port);
}
