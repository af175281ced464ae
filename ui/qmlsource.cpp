#include "ui/qmlsource.h"

#include "core/base/logging.h"
#include "core/files/datafolder.h"
#include "core/files/filefaults.h"
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/files/pathtrust.h"

#include <QCoreApplication>
#include <QCryptographicHash>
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
// Beside the engine's files in the cache: what they were compiled from. The engine's own
// names are a digest and a suffix, so this one is never one of theirs.
constexpr char kStampName[] = "pages.stamp";
constexpr char kStampDraftName[] = "pages.stamp.new";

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

// What the compiled pages were made from: each file of the sources (a folder stands for every
// file within it), by its path, size and modification time, as a digest.
QByteArray pagesStamp(const QStringList &sources)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    for (const QString &source : sources) {
        QStringList files{source};
        if (QFileInfo(source).isDir()) {
            files.clear();
            QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
            files.sort();
        }
        for (const QString &file : std::as_const(files)) {
            struct stat found {};
            const QByteArray name = QFile::encodeName(file);
            digest.addData(name);
            if (::stat(name.constData(), &found) == 0) {
                digest.addData(QByteArray::number(qint64(found.st_size)) + ' '
                               + QByteArray::number(qint64(found.st_mtim.tv_sec)) + '.'
                               + QByteArray::number(qint64(found.st_mtim.tv_nsec)));
            }
            digest.addData("\n");
        }
    }
    return digest.result().toHex();
}

// The stamp the cache holds; "" when it has none.
QByteArray readStamp(int folder)
{
    // Neither a pipe nor a device put in its place may hold up the start: read only when regular.
    struct stat entry {};
    const int fd = openRegularFile(folder, kStampName, O_RDONLY, &entry);
    if (fd < 0)
        return {};
    char text[128];
    const ssize_t got = ::read(fd, text, sizeof text);
    ::close(fd);
    return got > 0 ? QByteArray(text, int(got)) : QByteArray();
}

bool writeStamp(int folder, const QByteArray &stamp)
{
    // Written aside and put in place whole: another start reading it sees one stamp or the other.
    struct stat entry {};
    const int fd = openRegularFile(folder, kStampDraftName, O_WRONLY | O_CREAT, &entry);
    if (fd < 0)
        return false;
    const bool written =
        ::ftruncate(fd, 0) == 0 && ::write(fd, stamp.constData(), size_t(stamp.size())) == stamp.size();
    ::close(fd);
    return written && ::renameat(folder, kStampDraftName, folder, kStampName) == 0;
}

// The engine checks a compiled page against its own file only, not against the pages it
// uses: a page whose file did not change keeps what it found in one that did (where a
// property stands), and its next write lands in another property, or crashes the program.
// So the cache, the user's alone by now, is emptied whole when anything it was compiled
// from changed (an update of the program, a page edited in place), and stamped anew.
std::optional<PathFault> forgetChangedPages(const QString &folder, const QByteArray &stamp)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return PathFault{FileFault::Permission, folder};
    const bool current = readStamp(fd) == stamp;
    ::close(fd);
    if (current)
        return std::nullopt;
    if (std::optional<PathFault> left = emptyCache(folder))
        return left;
    const int emptied = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool stamped = emptied >= 0 && writeStamp(emptied, stamp);
    if (emptied >= 0)
        ::close(emptied);
    if (!stamped)
        return PathFault{FileFault::Permission, folder + QLatin1Char('/') + QLatin1String(kStampName)};
    qCInfo(lcUi) << "the user interface changed since its pages were compiled into" << folder
                 << "(or they were never stamped): they are compiled afresh";
    return std::nullopt;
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
        // The data folder's own cache beneath the data folder the start judged.
        const JudgedFolder made = named ? openJudgedFolder(folder, true) : openProgramFolder(folder, true);
        if (made.fd < 0)
            return PathFault{FileFault::NoFolder, folder};
        ::close(made.fd);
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

void useQmlCache(const QString &dataDir, const QString &pagesFile)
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
    if (!named) {
        // The program itself too: the pages built into it are compiled into this cache.
        QStringList sources{QCoreApplication::applicationFilePath()};
        if (!pagesFile.isEmpty())
            sources << QFileInfo(pagesFile).absolutePath();
        if (const std::optional<PathFault> fault = forgetChangedPages(folder, pagesStamp(sources))) {
            const FileFailure failure{FileFailure::Write, folder, fault->fault, fault->culprit, QString()};
            qCWarning(lcUi).noquote() << "the compiled user interface is not kept:" << fileFailureText(failure, QString())
                                      << "(" + fault->culprit + "); the pages are compiled at every start";
            qputenv(kNoCacheVariable, "1");
            return;
        }
    }
    usedCacheFolder = folder;
    if (!named)
        qputenv(kCacheVariable, QFile::encodeName(folder));
}

bool keepQmlCacheCurrent(const QString &folder, const QStringList &sources)
{
    return makeFolderOwnerOnly(folder) && !forgetChangedPages(folder, pagesStamp(sources));
}

void keepQmlCacheOwnerOnly()
{
    if (!usedCacheFolder.isEmpty())
        tightenFolder(usedCacheFolder);
}
