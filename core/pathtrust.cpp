#include "core/pathtrust.h"

#include "core/fileidentity.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {
// As the system's own path resolution: more links than this on one path is a loop.
constexpr int kMaxLinks = 40;
// getpwuid_r and getgrgid_r take a buffer of the caller's; an entry larger than this is no
// private group.
constexpr size_t kAccountBufferBytes = 16 * 1024;
constexpr gid_t kNoGroup = gid_t(-1);

// A user private group: named after the user, the user's primary group, with no member
// listed. Who is in it is the user alone, so its write bit lets nobody else in: the usual
// layout where the user's umask is 002, which leaves the user's own folders group-writable.
bool isPrivateGroup(gid_t gid)
{
    static const gid_t privateGid = [] {
        std::vector<char> buffer(kAccountBufferBytes);
        passwd account{};
        passwd *user = nullptr;
        if (::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &user) != 0 || !user)
            return kNoGroup;
        std::vector<char> groupBuffer(kAccountBufferBytes);
        struct group entry {};
        struct group *named = nullptr;
        if (::getgrgid_r(user->pw_gid, &entry, groupBuffer.data(), groupBuffer.size(), &named) != 0 || !named)
            return kNoGroup;
        const bool alone = !named->gr_mem || !named->gr_mem[0];
        return alone && qstrcmp(user->pw_name, named->gr_name) == 0 ? user->pw_gid : kNoGroup;
    }();
    return privateGid != kNoGroup && gid == privateGid;
}

bool ownerTrusted(uid_t owner, Trust trust)
{
    return owner == ::geteuid() || (trust == Trust::Kept && owner == 0);
}

// A folder on the way to the entry: Kept, or a sticky folder of a trusted owner, in which
// another user may add entries but not rename or remove this user's.
std::optional<FileFault> folderAboveFault(const struct stat &folder)
{
    const std::optional<FileFault> fault = entryFault(folder, Trust::Kept);
    if (fault == FileFault::OthersWrite && (folder.st_mode & S_ISVTX))
        return std::nullopt;
    return fault;
}

QString joined(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString parentOf(const QString &folder)
{
    const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : folder.left(slash);
}

QStringList componentsOf(const QString &path)
{
    QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    names.removeAll(QStringLiteral("."));
    return names;
}
} // namespace

std::optional<FileFault> entryFault(const struct stat &entry, Trust trust)
{
    if (S_ISLNK(entry.st_mode))
        return FileFault::Link;
    if (!ownerTrusted(entry.st_uid, trust))
        return FileFault::NotOwn;
    const bool groupIsUser = trust == Trust::Kept && isPrivateGroup(entry.st_gid);
    if (entry.st_mode & ((groupIsUser ? 0 : S_IWGRP) | S_IWOTH))
        return FileFault::OthersWrite;
    if (trust == Trust::OwnClosed && (entry.st_mode & (S_IRWXG | S_IRWXO)))
        return FileFault::OthersOpen;
    return std::nullopt;
}

std::optional<FileFault> descriptorFault(int fd, Trust trust)
{
    struct stat entry {};
    if (::fstat(fd, &entry) != 0)
        return FileFault::Other;
    return entryFault(entry, trust);
}

namespace {
// What a walk down a path judges of what it meets.
struct WalkRules
{
    bool judgeFolders; // every folder on the way, as folderAboveFault
    Trust linkOwner;   // a link must be the user's (Own), or root's too (Kept)
    bool followLast;   // a link at the end is followed too
};

// A descriptor, closed when it leaves scope.
class HeldDescriptor
{
public:
    explicit HeldDescriptor(int fd = -1) : m_fd(fd) {}
    ~HeldDescriptor() { reset(); }
    HeldDescriptor(HeldDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    HeldDescriptor &operator=(HeldDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    HeldDescriptor(const HeldDescriptor &) = delete;
    HeldDescriptor &operator=(const HeldDescriptor &) = delete;

    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Each step of a walk: the entry itself, a link too, opened only to be looked at and walked
// beneath.
constexpr int kStepFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;

// Where a walk ended: the path reached with the links on the way resolved (the rest of the
// path appended as given from where an entry is missing), the entry there when it exists,
// and the fault met on the way. folder holds the folder the last name was looked up in,
// reached step by step, when the walk got that far: what the path named when judged,
// whatever is renamed since.
struct WalkEnd
{
    QString path;
    bool exists = false;
    struct stat entry {};
    std::optional<PathFault> fault;
    HeldDescriptor folder;
    QByteArray name; // the last name, in folder
    int error = 0;   // why the walk stopped short of the last name, or why that is missing
};

// Each name is opened beneath the folder before it without following a link, and what was
// opened is what is judged and walked on: a name another user renames between two steps
// can give them no other folder than the one the walk holds.
WalkEnd walkPath(const QString &path, const WalkRules &rules)
{
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList todo = componentsOf(absolute);
    WalkEnd end;
    // The folder reached so far: links resolved, and judged.
    QString at = QStringLiteral("/");
    HeldDescriptor atFolder(::open("/", kStepFlags | O_DIRECTORY));
    if (atFolder.get() < 0 || ::fstat(atFolder.get(), &end.entry) != 0) {
        end.error = errno;
        end.path = absolute;
        return end;
    }
    if (rules.judgeFolders) {
        if (const std::optional<FileFault> fault = folderAboveFault(end.entry)) {
            end.fault = PathFault{*fault, at};
            return end;
        }
    }
    int links = 0;
    while (!todo.isEmpty()) {
        const QString name = todo.takeFirst();
        const QByteArray encoded = QFile::encodeName(name);
        const bool last = todo.isEmpty();
        HeldDescriptor step(::openat(atFolder.get(), encoded.constData(), kStepFlags));
        if (step.get() < 0 || ::fstat(step.get(), &end.entry) != 0) {
            end.error = errno;
            todo.prepend(name);
            end.path = joined(at, todo.join(QLatin1Char('/')));
            if (last && name != QLatin1String("..")) {
                end.folder = std::move(atFolder);
                end.name = encoded;
            }
            return end;
        }
        if (name == QLatin1String("..")) {
            // The folder above one reached with its links resolved is the one its path names.
            at = parentOf(at);
            atFolder = std::move(step);
            continue;
        }
        const QString next = joined(at, name);
        if (S_ISLNK(end.entry.st_mode) && (!last || rules.followLast)) {
            if (!ownerTrusted(end.entry.st_uid, rules.linkOwner)) {
                end.fault = PathFault{FileFault::ForeignLink, next};
                return end;
            }
            // Read from the link that was judged, not from whatever has its name now.
            char target[PATH_MAX];
            const ssize_t length = ::readlinkat(step.get(), "", target, sizeof target);
            if (++links > kMaxLinks || length <= 0 || size_t(length) >= sizeof target) {
                end.fault = PathFault{FileFault::Link, next};
                return end;
            }
            const QString to = QFile::decodeName(QByteArray(target, int(length)));
            if (to.startsWith(QLatin1Char('/'))) {
                at = QStringLiteral("/");
                atFolder.reset(::open("/", kStepFlags | O_DIRECTORY));
                if (atFolder.get() < 0) {
                    end.error = errno;
                    end.path = next;
                    return end;
                }
            }
            todo = componentsOf(to) + todo;
            continue;
        }
        if (last) {
            end.path = next;
            end.exists = true;
            end.folder = std::move(atFolder);
            end.name = encoded;
            return end;
        }
        if (rules.judgeFolders && S_ISDIR(end.entry.st_mode)) {
            if (const std::optional<FileFault> fault = folderAboveFault(end.entry)) {
                end.fault = PathFault{*fault, next};
                return end;
            }
        }
        at = next;
        atFolder = std::move(step);
    }
    // The path ended on a folder reached by "..", or a link led to "/": no folder holds it
    // under a name of the walk's.
    end.path = at;
    end.exists = ::fstat(atFolder.get(), &end.entry) == 0;
    end.error = EISDIR;
    return end;
}

// The fault met on the way, else that of the entry reached (judged by trust); nothing of an
// entry that does not exist.
std::optional<PathFault> judgedEnd(const WalkEnd &end, Trust trust)
{
    if (end.fault || !end.exists)
        return end.fault;
    if (const std::optional<FileFault> fault = entryFault(end.entry, trust))
        return PathFault{*fault, end.path};
    return std::nullopt;
}
} // namespace

std::optional<PathFault> pathFault(const QString &path, Trust trust)
{
    return judgedEnd(walkPath(path, {true, Trust::Kept, false}), trust);
}

std::optional<PathFault> linkedFolderFault(const QString &path, Trust trust, QString *resolved)
{
    const WalkEnd end = walkPath(path, {true, Trust::Kept, true});
    if (resolved)
        *resolved = end.path;
    return judgedEnd(end, trust);
}

std::optional<PathFault> followOwnLinks(const QString &path, QString *resolved)
{
    FollowedPath followed;
    std::optional<PathFault> fault = openFollowingOwnLinks(path, &followed);
    if (resolved)
        *resolved = followed.path;
    if (followed.folder >= 0)
        ::close(followed.folder);
    return fault;
}

std::optional<PathFault> openFollowingOwnLinks(const QString &path, FollowedPath *followed)
{
    // Root's links are the system's layout (a /home that leads to another disk), which every
    // user's paths go through; only root may change them.
    WalkEnd end = walkPath(path, {false, Trust::Kept, true});
    followed->path = end.path;
    followed->name = end.name;
    followed->error = end.error;
    followed->folder = end.fault ? -1 : end.folder.release();
    return end.fault;
}

int openOwnFolderAt(int parent, const QByteArray &name, bool make)
{
    bool made = false;
    if (make) {
        made = ::mkdirat(parent, name.constData(), kOwnerOnlyFolderMode) == 0;
        if (!made && errno != EEXIST)
            return -1;
    }
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Judged as it stands, also when made just now: another user may have made one first.
    struct stat entry {};
    int error = 0;
    if (::fstat(fd, &entry) != 0)
        error = errno;
    else if (entry.st_uid != ::geteuid())
        error = EPERM;
    // The umask may have taken bits of the owner's own, which the folder needs.
    else if (made && (entry.st_mode & 07777) != kOwnerOnlyFolderMode && ::fchmod(fd, kOwnerOnlyFolderMode) != 0)
        error = errno;
    if (error) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

JudgedFolder openJudgedFolder(const QString &path, bool make)
{
    JudgedFolder judged;
    // A folder that another start removes and makes again between two rounds is churned;
    // beyond a few rounds, and the depth of any sane path, it is given up.
    for (int round = 0; round <= kMaxLinks; ++round) {
        WalkEnd end = walkPath(path, {true, Trust::Kept, true});
        judged.path = end.path;
        if (end.fault) {
            judged.fault = end.fault;
            return judged;
        }
        if (end.folder.get() < 0) {
            // A folder missing on the way: made first, as judged as this one.
            const QString parent = parentOf(path);
            if (end.error != ENOENT || !make || parent == path) {
                judged.error = end.error ? end.error : ENOTDIR;
                return judged;
            }
            const JudgedFolder above = openJudgedFolder(parent, true);
            if (above.fd < 0)
                return above;
            ::close(above.fd);
            continue;
        }
        const int fd = openOwnFolderAt(end.folder.get(), end.name, make && !end.exists);
        // Renamed or removed between the walk and the open (or made by another start): walked
        // again. A folder missing that is not to be made is missing.
        if (fd < 0 && (errno == EEXIST || (errno == ENOENT && (make || end.exists))))
            continue;
        if (fd < 0) {
            judged.error = errno;
            if (errno == EPERM)
                judged.fault = PathFault{FileFault::NotOwn, end.path};
            else if (errno == ELOOP)
                judged.fault = PathFault{FileFault::Link, end.path};
            return judged;
        }
        struct stat opened {};
        if (end.exists && (::fstat(fd, &opened) != 0 || !sameFile(opened, end.entry))) {
            ::close(fd);
            continue;
        }
        judged.fd = fd;
        return judged;
    }
    judged.error = ELOOP;
    return judged;
}
