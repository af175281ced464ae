#include "core/pathtrust.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <climits>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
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

std::optional<PathFault> pathFault(const QString &path, Trust trust)
{
    const QString absolute = path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    QStringList todo = componentsOf(absolute);
    // The folder reached so far: links resolved, and judged.
    QString at = QStringLiteral("/");
    struct stat entry {};
    if (::lstat("/", &entry) != 0)
        return std::nullopt;
    if (const std::optional<FileFault> fault = folderAboveFault(entry))
        return PathFault{*fault, at};
    int links = 0;
    while (!todo.isEmpty()) {
        const QString name = todo.takeFirst();
        if (name == QLatin1String("..")) {
            at = parentOf(at);
            continue;
        }
        const QString next = joined(at, name);
        const QByteArray encoded = QFile::encodeName(next);
        if (::lstat(encoded.constData(), &entry) != 0)
            return std::nullopt;
        if (todo.isEmpty()) {
            if (const std::optional<FileFault> fault = entryFault(entry, trust))
                return PathFault{*fault, next};
            return std::nullopt;
        }
        if (S_ISLNK(entry.st_mode)) {
            if (!ownerTrusted(entry.st_uid, Trust::Kept))
                return PathFault{FileFault::NotOwn, next};
            if (++links > kMaxLinks)
                return PathFault{FileFault::Link, next};
            char target[PATH_MAX];
            const ssize_t length = ::readlink(encoded.constData(), target, sizeof target);
            if (length <= 0 || size_t(length) >= sizeof target)
                return std::nullopt;
            const QString to = QFile::decodeName(QByteArray(target, int(length)));
            if (to.startsWith(QLatin1Char('/')))
                at = QStringLiteral("/");
            todo = componentsOf(to) + todo;
            continue;
        }
        if (!S_ISDIR(entry.st_mode))
            return std::nullopt;
        if (const std::optional<FileFault> fault = folderAboveFault(entry))
            return PathFault{*fault, next};
        at = next;
    }
    return std::nullopt;
}
