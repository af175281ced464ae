#include "ui/qmlsource.h"

#include "core/filefaults.h"
#include "core/logging.h"
#include "core/pathtrust.h"
#include "core/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char kBuiltInUserInterface[] = "qrc:/Kestrava/qml/qmlmain.qml";

namespace {
// Read by the QML engine when it first compiles a page: where it keeps the compiled pages,
// and whether it keeps them at all.
constexpr char kCacheVariable[] = "QML_DISK_CACHE_PATH";
constexpr char kNoCacheVariable[] = "QML_DISABLE_DISK_CACHE";
constexpr char kCacheFolderName[] = "qmlcache";

// The cache in use, taken back to owner-only once the pages are compiled; "" when none.
QString usedCacheFolder;

// The first entry within folder (at any depth, links not followed) that another user may
// change, or that is not the user's or root's.
std::optional<PathFault> faultWithin(const QString &folder, Trust trust)
{
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat entry {};
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
            return PathFault{FileFault::Other, path};
        if (const std::optional<FileFault> fault = entryFault(entry, trust))
            return PathFault{*fault, path};
    }
    return std::nullopt;
}

// Empties a cache folder another user could have written, once they no longer can: their bits
// are withdrawn on the folder's descriptor first, so nothing in it can be swapped for a link
// while it is emptied. The engine keeps its cache flat: a folder or a link in it is nothing of
// the engine's, and is left as it stands (with the cache unused) rather than followed or
// removed with what it holds.
std::optional<PathFault> emptyCache(const QString &folder)
{
    tightenFolder(folder);
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return PathFault{FileFault::Permission, folder};
    std::optional<PathFault> fault;
    if (const std::optional<FileFault> stillOpen = descriptorFault(fd, Trust::OwnClosed))
        fault = PathFault{*stillOpen, folder};
    std::vector<QByteArray> files;
    // The listing takes a descriptor of its own, closed with it (or here, when it cannot be had).
    const int listing = fault ? -1 : ::dup(fd);
    DIR *entries = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (listing >= 0 && !entries)
        ::close(listing);
    if (entries) {
        while (const dirent *entry = ::readdir(entries)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            struct stat found {};
            if (::fstatat(fd, name.constData(), &found, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(found.st_mode)) {
                const QString path = folder + QLatin1Char('/') + QFile::decodeName(name);
                fault = PathFault{S_ISLNK(found.st_mode) ? FileFault::Link : FileFault::NotRegular, path};
                break;
            }
            files.push_back(name);
        }
        ::closedir(entries);
    } else if (!fault) {
        fault = PathFault{FileFault::Permission, folder};
    }
    for (auto file = files.cbegin(); !fault && file != files.cend(); ++file) {
        if (::unlinkat(fd, file->constData(), 0) != 0)
            fault = PathFault{FileFault::Permission, folder + QLatin1Char('/') + QFile::decodeName(*file)};
    }
    ::close(fd);
    return fault;
}

// What stops the cache folder from being the user's alone. The data folder's own cache is
// emptied first where another user could have written in it; a folder the user named may hold
// what is not the engine's (other programs' caches), so it is left as it is, and not used.
std::optional<PathFault> cacheFault(const QString &folder, bool named)
{
    // Nothing is made or changed in a folder that another user may change (a data folder of
    // theirs, one open to all): that user could swap the cache for one of their own.
    std::optional<PathFault> fault = pathFault(folder);
    const auto atTheCache = [&folder](const PathFault &f) {
        return f.fault == FileFault::OthersWrite && f.culprit == QFileInfo(folder).canonicalFilePath();
    };
    if (fault && !atTheCache(*fault))
        return fault;
    if (!fault) {
        if (!makeFolderOwnerOnly(folder))
            return PathFault{FileFault::NoFolder, folder};
        fault = faultWithin(folder, Trust::Own);
        if (!fault) {
            // Files only others may read, as a run under the user's own umask leaves them.
            tightenFolder(folder);
            return std::nullopt;
        }
    }
    if (named)
        return fault;
    // Open to others, or holding a file they could have written: nothing in it is run.
    if (const std::optional<PathFault> left = emptyCache(folder))
        return left;
    qCInfo(lcUi) << "the compiled user interface in" << folder
                 << "could have been changed by another user: it is emptied and compiled afresh";
    return pathFault(folder);
}
} // namespace

QUrl userInterfaceUrl(const QString &localPath)
{
    const QUrl builtIn{QString::fromLatin1(kBuiltInUserInterface)};
    if (localPath.isEmpty() || !QFileInfo::exists(localPath))
        return builtIn;
    const QFileInfo file(localPath);
    // Judged and loaded where the links lead now: a link changed later changes nothing.
    const QString folder = file.dir().canonicalPath();
    // The path as given is judged for its links (another user's link is not followed, nor
    // one in place of the folder itself); the folder that is loaded is judged again where it
    // was resolved, as a link changed between the two would have the walk judge another.
    std::optional<PathFault> fault = pathFault(file.path(), Trust::Kept);
    if (!fault)
        fault = pathFault(folder, Trust::Kept);
    if (!fault)
        fault = faultWithin(folder, Trust::Kept);
    if (fault) {
        const FileFailure failure{FileFailure::Read, localPath, fault->fault, fault->culprit, QString()};
        qCWarning(lcUi).noquote() << "the user interface in" << file.path() << "is not loaded:"
                                  << fileFailureText(failure, QString()) << "(" + fault->culprit + ");"
                                  << "the one built into the program runs instead";
        return builtIn;
    }
    return QUrl::fromLocalFile(folder + QLatin1Char('/') + file.fileName());
}

void useQmlCache(const QString &dataDir)
{
    usedCacheFolder.clear();
    if (qEnvironmentVariableIsSet(kNoCacheVariable))
        return;
    // A folder the user named is judged alike, but is not the data folder's.
    const bool named = qEnvironmentVariableIsSet(kCacheVariable);
    const QString folder = named ? qEnvironmentVariable(kCacheVariable)
                                 : dataDir + QLatin1Char('/') + QLatin1String(kCacheFolderName);
    if (const std::optional<PathFault> fault = cacheFault(folder, named)) {
        const FileFailure failure{FileFailure::Write, folder, fault->fault, fault->culprit, QString()};
        qCWarning(lcUi).noquote() << "the compiled user interface is not kept:" << fileFailureText(failure, QString())
                                  << "(" + fault->culprit + "); the pages are compiled at every start";
        qputenv(kNoCacheVariable, "1");
        return;
    }
    usedCacheFolder = folder;
    if (!named)
        qputenv(kCacheVariable, QFile::encodeName(folder));
}

void keepQmlCacheOwnerOnly()
{
    if (!usedCacheFolder.isEmpty())
        tightenFolder(usedCacheFolder);
}
