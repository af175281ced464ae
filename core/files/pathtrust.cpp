#include "core/files/pathtrust.h"

#include "core/files/fileidentity.h"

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

// Whether, in folder, someone besides the user and root may rename or replace entry, an
// entry of the user's or root's that a walk would follow or enter: another user who owns the
// folder may, sticky or not; in a folder others may write that is not sticky, every writer
// may. Such an entry is not what the path named when it was chosen, but what another user
// put at that name: a link of root's renamed into their folder leads the walk into root's
// own. In a sticky folder of the user's or root's only the entry's owner may, as the kernel
// follows a link in a sticky folder only for its owner or the folder's. An entry of another
// user is judged as such, not here.
bool unsafeStep(const struct stat &folder, const struct stat &entry)
{
    if (!ownerTrusted(entry.st_uid, Trust::Kept))
        return false;
    if (!ownerTrusted(folder.st_uid, Trust::Kept))
        return true;
    return entryFault(folder, Trust::Kept) == FileFault::OthersWrite && !(folder.st_mode & S_ISVTX);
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
    bool make = false; // a missing folder on the way, or at the end, is made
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
// A folder the walk made, opened to be given its mode: an O_PATH descriptor cannot.
constexpr int kMadeFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// A name the walk found missing, tried to make and found taken meanwhile: looked at again this
// many times in all on one path, for whoever took it may remove it again as often.
constexpr int kMakeAttempts = 8;

// Makes the folder name beneath folder, the user's alone by its own mode whatever the umask,
// and opens it without following a link. What was opened is judged as made: the user's, a
// folder. -1 with errno set: EEXIST when the name was taken before it could be made.
int makeFolderAt(int folder, const QByteArray &name)
{
    if (::mkdirat(folder, name.constData(), kOwnerOnlyFolderMode) != 0)
        return -1;
    HeldDescriptor made(::openat(folder, name.constData(), kMadeFlags));
    struct stat entry {};
    // Something else at the name already (a link, another's folder): looked at anew.
    if (made.get() < 0 && (errno == ELOOP || errno == ENOTDIR || errno == ENOENT)) {
        errno = EEXIST;
        return -1;
    }
    if (made.get() < 0 || ::fstat(made.get(), &entry) != 0)
        return -1;
    if (!S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid()) {
        errno = EEXIST;
        return -1;
    }
    if ((entry.st_mode & 07777) != kOwnerOnlyFolderMode && ::fchmod(made.get(), kOwnerOnlyFolderMode) != 0)
        return -1;
    return made.release();
}

// "/" opened as the first step of a walk, its entry in entry; no descriptor, with errno set,
// when it cannot be opened or looked at.
HeldDescriptor openRoot(struct stat *entry)
{
    HeldDescriptor root(::open("/", kStepFlags | O_DIRECTORY));
    if (root.get() >= 0 && ::fstat(root.get(), entry) != 0) {
        const int error = errno;
        root.reset();
        errno = error;
    }
    return root;
}

// The step to name beneath folder, opened without following a link; with make, a missing name
// is made a folder there. Made beneath the folder held, never by a name looked up again; one
// that another user makes, or links, at the name first fails with EEXIST, to be looked at anew
// and judged as found. -1 with errno set.
int openStep(int folder, const QByteArray &name, bool make)
{
    const int step = ::openat(folder, name.constData(), kStepFlags);
    if (step < 0 && errno == ENOENT && make)
        return makeFolderAt(folder, name);
    return step;
}

// What forbids a step to entry, taken in the folder whose entry is folder: a link followed
// that no trusted owner holds, or an entry another user may have swapped. Each step is judged
// with the folder it is taken in: what is followed or entered there must be what the path
// named, not what another user moved to that name.
std::optional<FileFault> stepFault(const struct stat &folder, const struct stat &entry, bool follows, bool last,
                                   Trust linkOwner)
{
    if (follows && !ownerTrusted(entry.st_uid, linkOwner))
        return FileFault::ForeignLink;
    if ((follows || (!last && S_ISDIR(entry.st_mode))) && unsafeStep(folder, entry))
        return FileFault::UnsafeStep;
    return std::nullopt;
}

// The target of the link held by link, read from the link that was judged, not from whatever
// has its name now; nothing when it cannot be read whole.
std::optional<QString> linkTarget(int link)
{
    char target[PATH_MAX];
    const ssize_t length = ::readlinkat(link, "", target, sizeof target);
    if (length <= 0 || size_t(length) >= sizeof target)
        return std::nullopt;
    return QFile::decodeName(QByteArray(target, int(length)));
}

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
    HeldDescriptor last; // the entry reached, when it exists (the folder itself for a path
                         // that ends in "..")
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
    // The folder reached so far: links resolved, and judged; atEntry is what it is.
    QString at = QStringLiteral("/");
    HeldDescriptor atFolder = openRoot(&end.entry);
    if (atFolder.get() < 0) {
        end.error = errno;
        end.path = absolute;
        return end;
    }
    struct stat atEntry = end.entry;
    int makeAttempts = 0;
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
        HeldDescriptor step(openStep(atFolder.get(), encoded, rules.make && name != QLatin1String("..")));
        if (step.get() < 0 && errno == EEXIST && ++makeAttempts < kMakeAttempts) {
            todo.prepend(name);
            continue;
        }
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
            atEntry = end.entry;
            continue;
        }
        const QString next = joined(at, name);
        const bool follows = S_ISLNK(end.entry.st_mode) && (!last || rules.followLast);
        if (const std::optional<FileFault> fault = stepFault(atEntry, end.entry, follows, last, rules.linkOwner)) {
            end.fault = PathFault{*fault, next};
            return end;
        }
        if (follows) {
            const std::optional<QString> to = linkTarget(step.get());
            if (++links > kMaxLinks || !to) {
                end.fault = PathFault{FileFault::Link, next};
                return end;
            }
            if (to->startsWith(QLatin1Char('/'))) {
                at = QStringLiteral("/");
                atFolder = openRoot(&atEntry);
                if (atFolder.get() < 0) {
                    end.error = errno;
                    end.path = next;
                    return end;
                }
            }
            todo = componentsOf(*to) + todo;
            continue;
        }
        if (last) {
            end.path = next;
            end.exists = true;
            end.folder = std::move(atFolder);
            end.name = encoded;
            end.last = std::move(step);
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
        atEntry = end.entry;
    }
    // The path ended on a folder reached by "..", or a link led to "/": no folder holds it
    // under a name of the walk's.
    end.path = at;
    end.exists = ::fstat(atFolder.get(), &end.entry) == 0;
    end.error = EISDIR;
    end.last = std::move(atFolder);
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

namespace {
// The folder a walk reached, opened once more beneath itself, not by its name, to be listed,
// synced or locked; a folder the user may enter but not read is held as it was reached.
int heldEnd(WalkEnd &end, int *error)
{
    if (!end.exists || end.last.get() < 0) {
        *error = end.error ? end.error : ENOENT;
        return -1;
    }
    if (!S_ISDIR(end.entry.st_mode)) {
        *error = ENOTDIR;
        return -1;
    }
    const int fd = ::openat(end.last.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    *error = 0;
    return fd >= 0 ? fd : end.last.release();
}
} // namespace

std::optional<PathFault> openJudgedFolder(const QString &path, Trust trust, bool make, HeldFolder *held)
{
    WalkEnd end = walkPath(path, {true, Trust::Kept, true, make});
    held->path = end.path;
    held->fd = -1;
    held->error = end.error;
    if (const std::optional<PathFault> fault = judgedEnd(end, trust))
        return fault;
    held->fd = heldEnd(end, &held->error);
    if (held->error == ENOTDIR)
        return PathFault{FileFault::NoFolder, end.path};
    return std::nullopt;
}

JudgedFolder openJudgedFolder(const QString &path, bool make)
{
    JudgedFolder judged;
    WalkEnd end = walkPath(path, {true, Trust::Kept, true, make});
    judged.path = end.path;
    judged.error = end.error;
    if (end.fault) {
        judged.fault = end.fault;
        return judged;
    }
    // Only the owner is judged here: a folder of the user's that others may change is the
    // caller's to note as found and then to close.
    if (end.exists && end.entry.st_uid != ::geteuid()) {
        judged.error = EPERM;
        judged.fault = PathFault{FileFault::NotOwn, end.path};
        return judged;
    }
    judged.fd = heldEnd(end, &judged.error);
    if (judged.error == ENOTDIR)
        judged.fault = PathFault{FileFault::NoFolder, end.path};
    return judged;
}

int openOwnFolderAt(int parent, const QByteArray &name, bool make)
{
    if (make) {
        const int made = makeFolderAt(parent, name);
        if (made >= 0 || errno != EEXIST)
            return made;
    }
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Judged as it stands: another user may have made one first.
    struct stat entry {};
    int error = 0;
    if (::fstat(fd, &entry) != 0)
        error = errno;
    else if (entry.st_uid != ::geteuid())
        error = EPERM;
    if (error) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
