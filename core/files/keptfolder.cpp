#include "core/files/keptfolder.h"

#include "core/files/fileidentity.h"
#include "core/files/pathtrust.h"

#include <QFile>
#include <QMutex>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A read of a file takes this much at a time; settings files are a few kilobytes.
constexpr size_t kReadChunkBytes = 64 * 1024;

QByteArray encoded(const QString &name)
{
    return QFile::encodeName(name);
}

// Restores errno when it leaves scope: a clean-up after a failure must not change the
// failure's cause.
class KeepErrno
{
public:
    KeepErrno() : m_errno(errno) {}
    ~KeepErrno() { errno = m_errno; }
    KeepErrno(const KeepErrno &) = delete;
    KeepErrno &operator=(const KeepErrno &) = delete;

private:
    int m_errno;
};

// Guard: hookMutex.
QMutex hookMutex;
FolderSyncHook syncHook;

bool syncDescriptor(int fd, const QString &path)
{
    FolderSyncHook hook;
    {
        QMutexLocker locker(&hookMutex);
        hook = syncHook;
    }
    if (hook && !hook(path)) {
        errno = EIO;
        return false;
    }
    return ::fsync(fd) == 0;
}
} // namespace

KeptFolder::KeptFolder(const QString &path) : m_path(path)
{
    openAt(AT_FDCWD, path);
}

KeptFolder::KeptFolder(int parent, const QString &name, const QString &path) : m_path(path)
{
    openAt(parent, name);
}

void KeptFolder::openAt(int parent, const QString &name)
{
    m_fd = ::openat(parent, encoded(name).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0)
        m_openError = errno;
}

KeptFolder::~KeptFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

QString KeptFolder::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

std::optional<FileFailure> KeptFolder::writeRefusal(const QString &name) const
{
    const QString file = name.isEmpty() ? m_path : filePath(name);
    const auto refused = [&file](FileFault fault, const QString &culprit) {
        return FileFailure{FileFailure::Write, file, fault, culprit, QString()};
    };
    // The folders above, by their path: what they are cannot change under a user who may
    // change none of them.
    if (const std::optional<PathFault> above = pathFault(m_path))
        return refused(above->fault, above->culprit);
    if (!isOpen()) {
        // A link in the folder's place was told above; a file in it is told by O_DIRECTORY.
        if (m_openError == ENOTDIR)
            return refused(FileFault::NotRegular, m_path);
        // One that cannot be opened for another reason is left to the write, which fails on
        // it and says why.
        return std::nullopt;
    }
    // The folder as it was opened, which every write goes through, and the file as it
    // stands in it, which a save replaces.
    if (const std::optional<FileFault> fault = descriptorFault(m_fd))
        return refused(*fault, m_path);
    struct stat entry {};
    if (!name.isEmpty() && ::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const std::optional<FileFault> fault = entryFault(entry))
            return refused(*fault, file);
    }
    return std::nullopt;
}

bool KeptFolder::ready() const
{
    if (m_fd < 0)
        errno = m_openError;
    return m_fd >= 0;
}

bool KeptFolder::exists(const QString &name) const
{
    struct stat entry {};
    return ready() && ::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
}

bool KeptFolder::isFile(const QString &name) const
{
    struct stat entry {};
    return ready() && ::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(entry.st_mode);
}

bool KeptFolder::writable(const QString &name) const
{
    return ready() && ::faccessat(m_fd, encoded(name).constData(), W_OK, AT_EACCESS) == 0;
}

bool KeptFolder::status(const QString &name, struct stat *entry) const
{
    return ready() && ::fstatat(m_fd, encoded(name).constData(), entry, AT_SYMLINK_NOFOLLOW) == 0;
}

bool KeptFolder::setModified(const QString &name, const struct timespec &when)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, when};
    return ready() && ::utimensat(m_fd, encoded(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int openRegularFile(int folder, const QByteArray &name, int flags, struct stat *entry, mode_t mode)
{
    const int fd = ::openat(folder, name.constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    if (::fstat(fd, entry) != 0 || !S_ISREG(entry->st_mode)) {
        const int error = S_ISDIR(entry->st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

namespace {
int openRegular(int folder, const QByteArray &name, struct stat *entry)
{
    return openRegularFile(folder, name, O_RDONLY, entry);
}

// The whole content of fd, whose status is entry, which it closes: nothing of a file larger
// than kMaxKeptFileBytes (EFBIG), as it stood when opened or as it grows while read.
std::optional<QByteArray> readAndClose(int fd, const struct stat &entry)
{
    QByteArray data;
    const auto tooLarge = [fd] {
        ::close(fd);
        errno = EFBIG;
        return std::nullopt;
    };
    if (entry.st_size > kMaxKeptFileBytes)
        return tooLarge();
    QByteArray chunk(qsizetype(kReadChunkBytes), Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), kReadChunkBytes);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            KeepErrno keep;
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        if (data.size() + got > kMaxKeptFileBytes)
            return tooLarge();
        data.append(chunk.constData(), got);
    }
    ::close(fd);
    return data;
}
} // namespace

std::optional<QByteArray> KeptFolder::read(const QString &name) const
{
    if (!ready())
        return std::nullopt;
    struct stat entry {};
    const int fd = openRegular(m_fd, encoded(name), &entry);
    if (fd < 0)
        return std::nullopt;
    return readAndClose(fd, entry);
}

std::optional<FileFault> KeptFolder::entryRefusal(const QString &name) const
{
    struct stat entry {};
    if (!isOpen() || ::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    // Opened only as a path: judging opens nothing that could wait or answer.
    const int fd = ::openat(m_fd, encoded(name).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<FileFault> fault =
        ::fstat(fd, &entry) == 0 ? entryFault(entry) : std::optional<FileFault>(FileFault::Other);
    if (!fault && !S_ISREG(entry.st_mode))
        fault = FileFault::NotRegular;
    ::close(fd);
    return fault;
}

KeptFolder::OwnRead KeptFolder::readOwn(const QString &name, const std::function<bool(int fd)> &beforeRead) const
{
    const QString file = filePath(name);
    const auto refused = [&file](FileFault fault, const QString &culprit, const QString &detail = QString()) {
        return OwnRead{std::nullopt, FileFailure{FileFailure::Read, file, fault, culprit, detail}};
    };
    if (const std::optional<PathFault> above = pathFault(m_path))
        return refused(above->fault, above->culprit);
    if (!isOpen()) {
        if (m_openError == ENOENT)
            return {};
        if (m_openError == ENOTDIR)
            return refused(FileFault::NotRegular, m_path);
        return refused(faultOfErrno(m_openError), m_path, qt_error_string(m_openError));
    }
    if (const std::optional<FileFault> fault = descriptorFault(m_fd))
        return refused(*fault, m_path);
    // Judged as it stands first, so that no link, pipe or device is ever opened; then the
    // descriptor read is judged again, being what the bytes come from.
    struct stat entry {};
    if (::fstatat(m_fd, encoded(name).constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return refused(faultOfErrno(errno), file, qt_error_string(errno));
    }
    if (const std::optional<FileFault> fault = entryFault(entry))
        return refused(*fault, file);
    if (!S_ISREG(entry.st_mode))
        return refused(FileFault::NotRegular, file);
    struct stat opened {};
    const int fd = openRegular(m_fd, encoded(name), &opened);
    if (fd < 0) {
        if (errno == ENOENT)
            return {};
        return refused(faultOfErrno(errno), file, qt_error_string(errno));
    }
    if (const std::optional<FileFault> fault = entryFault(opened)) {
        ::close(fd);
        return refused(*fault, file);
    }
    if (beforeRead && !beforeRead(fd)) {
        ::close(fd);
        return refused(FileFault::Busy, file);
    }
    const std::optional<QByteArray> content = readAndClose(fd, opened);
    if (!content)
        return refused(faultOfErrno(errno), file, qt_error_string(errno));
    return OwnRead{content, std::nullopt, opened};
}

bool KeptFolder::writeNew(const QString &name, const QByteArray &data)
{
    if (!ready())
        return false;
    const QByteArray file = encoded(name);
    const int fd = ::openat(m_fd, file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            kOwnerOnlyFileMode);
    if (fd < 0)
        return false;
    // The mode asked for at creation loses what the process's umask takes; these files are
    // given their own, whatever it was.
    bool written = ::fchmod(fd, kOwnerOnlyFileMode) == 0 && writeAll(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        written = false;
    if (!written) {
        KeepErrno keep;
        ::unlinkat(m_fd, file.constData(), 0);
    }
    return written;
}

bool KeptFolder::secondName(const QString &from, const QString &to)
{
    if (!ready())
        return false;
    if (::linkat(m_fd, encoded(from).constData(), m_fd, encoded(to).constData(), 0) == 0)
        return true;
    const std::optional<QByteArray> data = read(from);
    return data && writeNew(to, *data);
}

bool KeptFolder::rename(const QString &from, const QString &to)
{
    return ready() && ::renameat(m_fd, encoded(from).constData(), m_fd, encoded(to).constData()) == 0;
}

bool KeptFolder::remove(const QString &name)
{
    return ready() && (::unlinkat(m_fd, encoded(name).constData(), 0) == 0 || errno == ENOENT);
}

QStringList KeptFolder::fileNames() const
{
    QStringList names = entryNames();
    names.removeIf([this](const QString &name) { return !isFile(name); });
    return names;
}

QStringList KeptFolder::entryNames() const
{
    QStringList names;
    // The listing gets a descriptor of its own, which closedir closes.
    const int listed = isOpen() ? ::openat(m_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names << name;
    }
    ::closedir(dir);
    return names;
}

bool KeptFolder::sync()
{
    return ready() && syncDescriptor(m_fd, m_path);
}

bool syncFolderAt(const QString &path)
{
    KeptFolder folder(path);
    return folder.sync();
}

bool syncFolderDescriptor(int fd, const QString &path)
{
    return syncDescriptor(fd, path);
}

void setFolderSyncHook(FolderSyncHook hook)
{
    QMutexLocker locker(&hookMutex);
    syncHook = std::move(hook);
}
