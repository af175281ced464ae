#include "core/paths.h"

#include "core/fileidentity.h"
#include "core/historyfiles.h"
#include "core/logging.h"
#include "core/pathtrust.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Sets the mode of the entry an O_PATH descriptor names. Such a descriptor cannot change
// the mode itself; its name under /proc can.
bool setModeOf(int fd, mode_t mode)
{
    return ::chmod(openFilePath(fd).constData(), mode) == 0;
}

// Takes the group's and others' bits away from a file or folder of the user's, granting the
// owner nothing it lacked: a file its owner made unreadable stays so, and is told at start as
// such. Judged on the descriptor it changes, so a link put in its place changes nothing. False
// for an entry that is not the user's (or a link), which is left to fail its checks
// (settings) or its writes.
bool withdrawOthers(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat entry {};
    const std::optional<FileFault> fault = ::fstat(fd, &entry) == 0 ? entryFault(entry, Trust::OwnClosed)
                                                                    : std::optional<FileFault>(FileFault::Other);
    const bool own = !fault || fault == FileFault::OthersWrite || fault == FileFault::OthersOpen;
    if (fault && own && !setModeOf(fd, entry.st_mode & S_IRWXU))
        qCWarning(lcCore) << "cannot make" << path << "readable by its owner alone";
    ::close(fd);
    return own;
}

QString withForwardSlashes(QString location)
{
    return location.replace(QLatin1Char('\\'), QLatin1Char('/'));
}
} // namespace

QString dataFolderIn(const QString &dataLocation)
{
    return withForwardSlashes(dataLocation) + QLatin1String("/") + QLatin1String("Kestrava");
}

void initAppPaths(const QString &dataLocation, const QString &appDir)
{
    qCDebug(lcCore) << "appDir11" << withForwardSlashes(dataLocation);
    appPaths.dataDir = dataFolderIn(dataLocation);
    appPaths.appDir = appDir;
    placeHistoryFolders(appDir);
    appPaths.paramDir = appPaths.dataDir + QLatin1String("/param");
    appPaths.paramIniPath = appPaths.paramDir + QLatin1String("/param.ini");
    appPaths.smtpRecDbPath = appPaths.paramDir + QLatin1String("/smtprec.db");
    appPaths.smsRecDbPath = appPaths.paramDir + QLatin1String("/smsrec.db");
    appPaths.scheduleDbPath = appPaths.paramDir + QLatin1String("/schedule.db");
}

void placeHistoryFolders(const QString &root)
{
    appPaths.analogDbDir = root + QLatin1String("/analogdb");
    appPaths.alarmDbDir = root + QLatin1String("/alarmdb");
    appPaths.dayGenDbDir = root + QLatin1String("/daygendb");
    appPaths.monthGenDbDir = root + QLatin1String("/monthgendb");
    appPaths.yearGenDbDir = root + QLatin1String("/yeargendb");
    appPaths.totalGenDbDir = root + QLatin1String("/totalgendb");
    appPaths.smsDbDir = root + QLatin1String("/smsdatadb");
}

const char kBuildTreeMarker[] = KESTRAVA_BUILD_TREE_MARKER;

bool isBuildTree(const QString &appDir)
{
    return QFileInfo(appDir + QLatin1Char('/') + QLatin1String(kBuildTreeMarker)).isFile();
}

void tightenFolder(const QString &path)
{
    if (!QFileInfo(path).isDir() || !withdrawOthers(path))
        return;
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System);
    for (const QFileInfo &file : files)
        withdrawOthers(file.filePath());
}

namespace {
// Makes each missing folder of path (its links resolved) 0700 by its own mode. Each is made
// beneath the folder before it, held by descriptor, and judged as made (core/pathtrust
// openJudgedFolder): a name another user takes with a folder or a link of theirs between the
// look and the make is refused, not taken for one made, and nothing is made beneath a folder
// others may change. One that was there keeps its mode; a link in its place is not taken for it.
bool makeMissingFolders(const QString &path)
{
    struct stat entry {};
    if (::lstat(QFile::encodeName(path).constData(), &entry) == 0) {
        errno = S_ISDIR(entry.st_mode) ? 0 : S_ISLNK(entry.st_mode) ? ELOOP : ENOTDIR;
        return S_ISDIR(entry.st_mode);
    }
    HeldFolder made;
    const std::optional<PathFault> fault = openJudgedFolder(path, Trust::Own, true, &made);
    if (made.fd >= 0)
        ::close(made.fd);
    if (!fault) {
        errno = made.error;
        return made.fd >= 0;
    }
    switch (fault->fault) {
    case FileFault::Link:
    case FileFault::ForeignLink:
    case FileFault::UnsafeStep:
        errno = ELOOP;
        break;
    case FileFault::NoFolder:
        errno = ENOTDIR;
        break;
    default:
        errno = EACCES;
        break;
    }
    return false;
}
} // namespace

bool makeFolderOwnerOnly(const QString &path)
{
    // Made, and then used, by name: never through a link of another user, and never beneath a
    // folder where another user could change a name on the way between the make and the use.
    QString resolved;
    if (followOwnLinks(path, &resolved)) {
        errno = ELOOP;
        return false;
    }
    struct stat entry {};
    const bool missing = ::lstat(QFile::encodeName(resolved).constData(), &entry) != 0;
    if (missing && pathFault(resolved)) {
        errno = EACCES;
        return false;
    }
    return makeMissingFolders(resolved);
}

void createAppFolders()
{
    // A data folder that is a link of the user's own (to a folder on another disk) is
    // tightened where it leads; first, for nothing is made in a folder others may change.
    QString dataFolder;
    if (const std::optional<PathFault> fault = followOwnLinks(appPaths.dataDir, &dataFolder))
        qCWarning(lcCore) << "leaves the folder" << appPaths.dataDir << "open as it is: cannot follow the link"
                          << fault->culprit;
    else
        tightenFolder(dataFolder);
    // Made owner-only from the start, so the settings are never readable by others, not even
    // between the folder's creation and a change of its mode.
    if (!makeFolderOwnerOnly(appPaths.paramDir))
        qCWarning(lcCore) << "cannot create folder" << appPaths.paramDir;
    tightenFolder(appPaths.paramDir);
    const QString folders[] = {appPaths.analogDbDir,   appPaths.dayGenDbDir, appPaths.monthGenDbDir,
                               appPaths.yearGenDbDir, appPaths.totalGenDbDir, appPaths.alarmDbDir,
                               appPaths.smsDbDir};
    const bool inDataFolder = QFileInfo(appPaths.analogDbDir).path() == appPaths.dataDir;
    for (const QString &folder : folders) {
        // A build tree's folders are the developer's, laid out as they chose. Only the user's
        // own folder is tightened, a link left as it is.
        if (inDataFolder)
            tightenFolder(folder);
        // Another user's link or folder, or one beneath a folder others may change, is neither
        // made, followed nor changed: each reader and writer of history refuses it and says why.
        if (const std::optional<FileFailure> refusal = historyFolderRefusal(folder, FileFailure::Write)) {
            qCWarning(lcCore).noquote() << "leaves" << folder << "as it is, and no history goes into it:"
                                        << fileFailureText(*refusal, QString()) << "(" + refusal->culprit + ")";
            continue;
        }
        // A folder that cannot be made is not reported: whatever later uses it fails on its own.
        if (!makeFolderOwnerOnly(folder))
            qCWarning(lcCore) << "cannot create folder" << folder;
    }
}

void assignGenTableNames()
{
    const auto stems = [](DeviceFamily family) {
        return GenTableNames{historyStem(HistoryFile::DayGen, family), historyStem(HistoryFile::MonthGen, family),
                             historyStem(HistoryFile::YearGen, family), historyStem(HistoryFile::TotalGen, family)};
    };
    inverterGenTables = stems(DeviceFamily::Inverter);
    threeUpsGenTables = stems(DeviceFamily::ThreePhaseUps);
    singleUpsGenTables = stems(DeviceFamily::SinglePhaseUps);
}

const GenTableNames &genTablesFor(const QString &comProtocol)
{
    switch (deviceFamily(comProtocol)) {
    case DeviceFamily::Inverter:
        return inverterGenTables;
    case DeviceFamily::ThreePhaseUps:
        return threeUpsGenTables;
    case DeviceFamily::SinglePhaseUps:
        break;
    }
    return singleUpsGenTables;
}
