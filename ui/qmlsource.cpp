#include "ui/qmlsource.h"

#include "core/filefaults.h"
#include "core/logging.h"
#include "core/pathtrust.h"
#include "core/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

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

// What stops the cache folder from being the user's alone; the folder emptied first where
// another user could have written in it.
std::optional<PathFault> cacheFault(const QString &folder)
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
        if (!faultWithin(folder, Trust::Own)) {
            // Files only others may read, as a run under the user's own umask leaves them.
            tightenFolder(folder);
            return std::nullopt;
        }
    }
    // Open to others, or holding a file they could have written: nothing in it is run.
    qCInfo(lcUi) << "the compiled user interface in" << folder
                 << "could have been changed by another user: it is emptied and compiled afresh";
    if (!QDir(folder).removeRecursively() || !makeFolderOwnerOnly(folder))
        return PathFault{FileFault::Permission, folder};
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
    if (const std::optional<PathFault> fault = cacheFault(folder)) {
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
