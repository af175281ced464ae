#include "ui/runninginstance.h"

#include "core/base/dialogs.h"
#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/files/datafolder.h"
#include "core/files/fileidentity.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/files/pathtrust.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// The running program answers from its event loop; a window busy with a dialog still does.
// Longer than this and it is taken as hung: the second start then says so in a box.
constexpr int kAnswerTimeoutMs = 3000;
// A start listens only after it holds the lock and has named itself in it: a second start
// in that moment finds no socket yet, or one that takes no connection yet. It tries again
// this often, for at most this long (a start under load, swapping, takes its time too).
constexpr int kListenRetryMs = 20;
constexpr int kListenWaitMs = 3000;
// A holder that ends removes its lock file, which a start may have opened just before:
// that start opens the new one. More rounds than this means the file is being churned.
constexpr int kLockAttempts = 3;
// "show\n" is all a request holds: anything longer is no request of ours.
constexpr qint64 kLongestRequest = 16;
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
// The window does not exist yet (a box of the start-up is open): it shows once it does.
constexpr char kKeptAnswer[] = "kept\n";

// A later start sends its line at once: one that sends nothing for this long is no start.
constexpr int kRequestTimeoutMs = 2000;
// Starts come one at a time, by a user's hand; connections beyond these are closed at once,
// so that a client holding many open costs neither descriptors nor memory.
constexpr int kMaxConnections = 8;

// Hex digits of the path's hash in the socket name: unique enough for the data folders of
// one machine, and short, as a socket's path must be.
constexpr int kNameHashDigits = 16;
} // namespace

const char RunningInstance::kLockFileName[] = "kestrava.lock";

RunningInstance::RunningInstance(const QString &dataDir, QObject *parent)
    : QObject(parent), m_dataDir(dataDir), m_lockPath(dataDir + QLatin1Char('/') + QLatin1String(kLockFileName))
{
}

RunningInstance::~RunningInstance()
{
    // The server's socket goes before the lock, so a start that takes the lock next never
    // meets a server that still listens but will not answer.
    delete m_server;
    m_server = nullptr;
    if (m_lockFd >= 0) {
        // Removed while still held, and only while it is still ours: a start that opened it
        // just before finds it gone once it holds it, and opens the path again.
        struct stat held {};
        struct stat named {};
        if (::fstat(m_lockFd, &held) == 0 && ::fstatat(m_folderFd, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0
            && sameFile(held, named))
            ::unlinkat(m_folderFd, kLockFileName, 0);
        ::close(m_lockFd);
    }
    if (m_folderFd >= 0)
        ::close(m_folderFd);
}

QString RunningInstance::socketFolder()
{
    // The session's own folder, emptied at logout, where one is given; otherwise one of the
    // user's own in the shared temporary folder, named by the user so others' do not collide.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir::cleanPath(runtime);
    return QDir::tempPath() + QStringLiteral("/kestrava-") + QString::number(::geteuid());
}

QString RunningInstance::serverName(const QString &dataDir)
{
    const QString canonical = QDir(dataDir).canonicalPath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir(dataDir).absolutePath()) : canonical;
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    return socketFolder() + QStringLiteral("/kestrava-") + QString::fromLatin1(hash.left(kNameHashDigits));
}

QString RunningInstance::socketFolderProblem(bool make)
{
    // Whoever may enter the folder may put a socket of their own in this one's place and
    // answer a second start for it.
    const QString folder = socketFolder();
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 && errno == ENOENT && make
        && ::mkdir(path.constData(), kOwnerOnlyFolderMode) != 0 && errno != EEXIST)
        return tr("the folder %1 for its socket cannot be made (%2)")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (::lstat(path.constData(), &info) != 0)
        return tr("the folder %1 for its socket cannot be read (%2)")
            .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return tr("%1, where its socket belongs, is no folder").arg(folder);
    const std::optional<FileFault> fault = entryFault(info, Trust::OwnClosed);
    if (fault == FileFault::NotOwn)
        return tr("the folder %1 for its socket belongs to another user").arg(folder);
    if (fault)
        return tr("other users may enter the folder %1 for its socket").arg(folder);
    return QString();
}

RunningInstance::Claim RunningInstance::claim()
{
    // Only in the data folder the start judged (judged here when not yet), beneath the
    // descriptor it judged.
    if (keepDataFolderOpen(m_dataDir))
        return refuse(LockProblem::DataFolder, 0);
    m_folderFd = ::fcntl(dataFolderHandle(), F_DUPFD_CLOEXEC, 0);
    if (m_folderFd < 0)
        return refuse(LockProblem::CannotOpen, errno);
    const Claim claim = takeLock();
    if (claim == Claim::Claimed) {
        writeHolder();
        listen();
    }
    return claim;
}

namespace {
// The name of the user uid, or the number where it has none.
QString userName(uid_t uid)
{
    std::vector<char> buffer(16 * 1024);
    passwd account{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &account, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}
} // namespace

RunningInstance::Claim RunningInstance::takeLock()
{
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        // Only a plain file is opened: opening a device or a pipe can itself do something.
        struct stat named {};
        if (::fstatat(m_folderFd, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(named.st_mode))
                return refuse(LockProblem::Folder, 0);
            if (S_ISLNK(named.st_mode))
                return refuse(LockProblem::Link, 0);
            if (!S_ISREG(named.st_mode))
                return refuse(LockProblem::NotAFile, 0);
        }
        const int fd = ::openat(m_folderFd, kLockFileName,
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, kOwnerOnlyFileMode);
        if (fd < 0) {
            const int error = errno;
            if (error == ELOOP)
                return refuse(LockProblem::Link, 0);
            if (error == EISDIR)
                return refuse(LockProblem::Folder, 0);
            return refuse(LockProblem::CannotOpen, error);
        }
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            ::close(fd);
            return refuse(LockProblem::NotAFile, 0);
        }
        // Another user's file says nothing of a Kestrava of this user's, and its lock may be
        // held to keep this one from starting: it is neither locked nor changed.
        if (held.st_uid != ::geteuid()) {
            ::close(fd);
            m_problem = LockProblem::NotOwn;
            m_problemError = userName(held.st_uid);
            qCWarning(lcUi).noquote() << lockProblemText();
            return Claim::Refused;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return Claim::HeldElsewhere;
            return refuse(LockProblem::CannotLock, error);
        }
        // The holder before may have removed the file between this start's open and its lock.
        if (::fstatat(m_folderFd, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(held, named)) {
            m_lockFd = fd;
            return Claim::Claimed;
        }
        ::close(fd);
    }
    return Claim::HeldElsewhere;
}

RunningInstance::Claim RunningInstance::refuse(LockProblem problem, int error)
{
    m_problem = problem;
    m_problemError = error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    qCWarning(lcUi).noquote() << lockProblemText();
    return Claim::Refused;
}

void RunningInstance::writeHolder()
{
    // As the toolkit's lock files read: process id, program name and host, a line each.
    const QByteArray holder = QByteArray::number(qint64(::getpid())) + '\n'
        + QCoreApplication::applicationName().toUtf8() + '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
    const bool written = ::fchmod(m_lockFd, kOwnerOnlyFileMode) == 0 && ::ftruncate(m_lockFd, 0) == 0
        && ::pwrite(m_lockFd, holder.constData(), size_t(holder.size()), 0) == holder.size();
    if (!written)
        qCWarning(lcUi) << "cannot write this program's name into its lock file" << m_lockPath << ":"
                        << std::strerror(errno) << "; a second start cannot ask it for its window";
}

QString RunningInstance::lockProblemText() const
{
    const QString path = QDir::toNativeSeparators(m_lockPath);
    switch (m_problem) {
    case LockProblem::DataFolder: {
        const std::optional<FileFailure> refusal = dataFolderRefusal();
        return tr("Kestrava cannot start: its data folder %1 is not used, and nothing in it is made, changed or "
                  "read: %2.")
            .arg(QDir::toNativeSeparators(m_dataDir),
                 refusal ? failureReason(*refusal) : QString::fromLocal8Bit(std::strerror(EACCES)));
    }
    case LockProblem::NotOwn:
        return tr("Kestrava cannot start: its lock file %1 belongs to another user (%2), not to a Kestrava of "
                  "yours. It is left as it is: remove it, then start Kestrava again.")
            .arg(path, m_problemError);
    case LockProblem::Folder:
        return tr("Kestrava cannot start: %1 is a folder where its lock file belongs. Remove the folder, then start "
                  "Kestrava again.")
            .arg(path);
    case LockProblem::Link:
        return tr("Kestrava cannot start: %1 is a link where its lock file belongs. Remove the link, then start "
                  "Kestrava again.")
            .arg(path);
    case LockProblem::NotAFile:
        return tr("Kestrava cannot start: %1 is no plain file where its lock file belongs. Remove it, then start "
                  "Kestrava again.")
            .arg(path);
    case LockProblem::CannotOpen:
        return tr("Kestrava cannot start: its lock file %1 cannot be opened or made (%2). Without it a second "
                  "Kestrava could monitor the same device.")
            .arg(path, m_problemError);
    case LockProblem::CannotLock:
        return tr("Kestrava cannot start: its lock file %1 cannot be locked (%2). Without the lock a second "
                  "Kestrava could monitor the same device.")
            .arg(path, m_problemError);
    case LockProblem::None:
        break;
    }
    return QString();
}

void RunningInstance::tellCannotLock(const QString &lang)
{
    ChineseTranslatorScope translators(lang);
    QMessageBox box(QMessageBox::Warning, tr("Kestrava"), lockProblemText(), QMessageBox::Ok);
    dialogs().execMessageBox(box);
}

void RunningInstance::windowReady()
{
    m_windowReady = true;
    if (std::exchange(m_showPending, false))
        emit showRequested();
}

void RunningInstance::listen()
{
    const QString name = serverName(m_dataDir);
    const QString problem = socketFolderProblem(true);
    if (!problem.isEmpty()) {
        qCWarning(lcUi).noquote() << "later starts on this data folder cannot ask this program for its window:"
                                  << problem + QLatin1String("; they say that Kestrava already runs instead");
        return;
    }
    m_server = new QLocalServer(this);
    // Other users have no business with this program's window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that was killed: the lock says none of ours runs now.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qCWarning(lcUi).noquote() << "later starts on this data folder cannot ask this program for its window:"
                                  << "it cannot listen on" << name << "(" + m_server->errorString() + ");"
                                  << "they say that Kestrava already runs instead";
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            const ucred peer = peerOf(socket);
            if (m_connections >= kMaxConnections || peer.uid != ::geteuid()) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            ++m_connections;
            connect(socket, &QObject::destroyed, this, [this] { --m_connections; });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
            QTimer::singleShot(kRequestTimeoutMs, socket, [socket] {
                socket->abort();
                socket->deleteLater();
            });
        }
    });
}

ucred RunningInstance::peerOf(const QLocalSocket *socket)
{
    // The kernel's record of who made the other end: nobody can claim another's.
    ucred peer{0, uid_t(-1), gid_t(-1)};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return ucred{0, uid_t(-1), gid_t(-1)};
    return peer;
}

qint64 RunningInstance::lockHolder() const
{
    // The lock file of the judged folder, as it stands: a plain file of the user's. A pipe or
    // a device in its place must not hold up the start.
    struct stat entry {};
    const int fd = m_folderFd < 0 ? -1 : openRegularFile(m_folderFd, QByteArray(kLockFileName), O_RDONLY, &entry);
    if (fd >= 0 && entry.st_uid != ::geteuid()) {
        ::close(fd);
        return 0;
    }
    if (fd < 0)
        return 0;
    QByteArray line(32, '\0');
    const ssize_t got = ::read(fd, line.data(), size_t(line.size()));
    ::close(fd);
    line.truncate(got > 0 ? qsizetype(got) : 0);
    bool ok = false;
    const qint64 pid = line.left(line.indexOf('\n')).trimmed().toLongLong(&ok);
    return ok ? pid : 0;
}

void RunningInstance::answer(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest)
            socket->abort();
        return;
    }
    if (socket->readLine(kLongestRequest) != kShowRequest) {
        socket->abort();
        return;
    }
    qCInfo(lcUi) << "a second start on this data folder asked for the window";
    if (m_windowReady) {
        emit showRequested();
        socket->write(kShownAnswer);
    } else {
        m_showPending = true;
        socket->write(kKeptAnswer);
    }
    socket->disconnectFromServer();
}

bool RunningInstance::askRunningToShow()
{
    QLocalSocket socket;
    const QDeadlineTimer listenDeadline(kListenWaitMs);
    for (;;) {
        // Without a session folder the first start makes the socket's folder only as it
        // begins to listen: a folder not there yet is a listener not there yet. One that is
        // not the user's alone is refused at once.
        struct stat folder {};
        const bool noFolderYet = ::lstat(QFile::encodeName(socketFolder()).constData(), &folder) != 0 && errno == ENOENT;
        m_socketProblem = noFolderYet && !listenDeadline.hasExpired() ? QString() : socketFolderProblem(false);
        if (!m_socketProblem.isEmpty()) {
            qCWarning(lcUi).noquote() << "the running Kestrava is not asked for its window:" << m_socketProblem;
            return false;
        }
        if (!noFolderYet) {
            socket.connectToServer(serverName(m_dataDir));
            if (socket.waitForConnected(kAnswerTimeoutMs))
                break;
            const bool notListeningYet = socket.error() == QLocalSocket::ServerNotFoundError
                || socket.error() == QLocalSocket::ConnectionRefusedError;
            if (!notListeningYet || listenDeadline.hasExpired()) {
                qCWarning(lcUi) << "the running Kestrava cannot be asked for its window:" << socket.errorString();
                return false;
            }
            socket.abort();
        }
        QThread::msleep(kListenRetryMs);
    }
    // Only the program that holds the lock is asked, and only when it runs as this user.
    const ucred peer = peerOf(&socket);
    const qint64 holder = lockHolder();
    if (peer.uid != ::geteuid() || holder == 0 || qint64(peer.pid) != holder) {
        qCWarning(lcUi) << "the program listening on" << socket.fullServerName() << "(process" << peer.pid
                        << "of user" << peer.uid << ") is not the Kestrava that holds" << m_lockPath
                        << "(process" << holder << "): it is not asked";
        return false;
    }
    socket.write(kShowRequest);
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() <= kLongestRequest && socket.waitForReadyRead(kAnswerTimeoutMs))
        reply += socket.readAll();
    if (reply == kKeptAnswer) {
        qCInfo(lcUi) << "Kestrava is still starting on" << m_dataDir << "; it shows its window once it has one";
        return true;
    }
    if (reply != kShownAnswer) {
        qCWarning(lcUi) << "the running Kestrava did not answer within" << kAnswerTimeoutMs << "ms";
        return false;
    }
    qCInfo(lcUi) << "Kestrava already runs on" << m_dataDir << "; its window was brought to the front";
    return true;
}

void RunningInstance::tellAlreadyRunning(const QString &lang)
{
    qCWarning(lcUi) << "Kestrava already runs on the data folder" << m_dataDir << "; this start ends";
    ChineseTranslatorScope translators(lang);
    QMessageBox box(QMessageBox::Information, tr("Kestrava"), tr("Kestrava is already running."), QMessageBox::Ok);
    box.setInformativeText(tr("Only one Kestrava monitors the device at a time. Its window could not be brought "
                              "to the front: look for it on another desktop or in the tray."));
    // Asked again for the box's language; the folder is not made from here.
    if (!m_socketProblem.isEmpty())
        box.setDetailedText(socketFolderProblem(false));
    dialogs().execMessageBox(box);
}
