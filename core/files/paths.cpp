#include "core/files/paths.h"

#include "core/base/logging.h"
#include "core/files/datafolder.h"
#include "core/files/fileidentity.h"
#include "core/files/historyfiles.h"
#include "core/files/pathtrust.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <dirent.h>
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

// Takes the group's and others' bits away from the entry name in the open folder (the folder
// itself for "."), where it is the user's, granting the owner nothing it lacked: a file its
// owner made unreadable stays so, and is told at start as such. Judged on the descriptor it
// changes, so a link put in its place changes nothing. An entry that other users could write
// as it was found is noted first (noteFoundOpen, path): what it holds, or holds beneath it, is
// judged as it was, not as it is made. False for an entry that is not the user's (or a
// link), which is left to fail its checks (settings) or its writes.
bool withdrawOthersAt(int folder, const char *name, const QString &path, bool noteOpen)
{
    const int fd = ::openat(folder, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat entry {};
    const std::optional<FileFault> fault = ::fstat(fd, &entry) == 0 ? entryFault(entry, Trust::OwnClosed)
                                                                    : std::optional<FileFault>(FileFault::Other);
    const bool own = !fault || fault == FileFault::OthersWrite || fault == FileFault::OthersOpen;
    // A private group's write bit lets nobody else in (as the folders above are judged).
    if (noteOpen && own && entryFault(entry, Trust::Kept) == FileFault::OthersWrite) {
        noteFoundOpen(path);
        qCWarning(lcCore) << "other users could change" << path
                          << "when the start found it: no setting in or beneath it is loaded this run";
    }
    if (fault && own && !setModeOf(fd, entry.st_mode & S_IRWXU))
        qCWarning(lcCore) << "cannot make" << path << "readable by its owner alone";
    ::close(fd);
    return own;
}

// The open folder itself, then each file in it.
void tightenBeneath(int folder, const QString &path, bool noteOpen)
{
    if (!withdrawOthersAt(folder, ".", path, noteOpen))
        return;
    // The listing gets a descriptor of its own, which closedir closes.
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!dir) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat found {};
        if (::fstatat(folder, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(found.st_mode)
            || S_ISLNK(found.st_mode))
            continue;
        withdrawOthersAt(folder, entry->d_name, path + QLatin1Char('/') + QFile::decodeName(entry->d_name), noteOpen);
    }
    ::closedir(dir);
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    tightenBeneath(fd, path, false);
    ::close(fd);
}

bool makeFolderOwnerOnly(const QString &path)
{
    const JudgedFolder judged = openJudgedFolder(path, true);
    if (judged.fd >= 0) {
        ::close(judged.fd);
        return true;
    }
    if (judged.fault)
        errno = judged.fault->fault == FileFault::Link || judged.fault->fault == FileFault::ForeignLink
                    || judged.fault->fault == FileFault::UnsafeStep
                ? ELOOP
                : EACCES;
    else
        errno = judged.error;
    return false;
}

void createAppFolders()
{
    // Judged first, as it stands: nothing is made, tightened or loaded in a data folder the
    // walk refuses (it said why).
    forgetFoundOpen();
    if (keepDataFolderOpen(appPaths.dataDir))
        return;
    const int data = dataFolderHandle();
    // A data folder that is a link of the user's own (to a folder on another disk) is
    // tightened where it leads, as the descriptor holds it.
    tightenBeneath(data, appPaths.dataDir, true);
    // Made owner-only from the start, so the settings are never readable by others, not even
    // between the folder's creation and a change of its mode.
    const JudgedFolder param = openProgramFolder(appPaths.paramDir, true);
    if (param.fd >= 0) {
        tightenBeneath(param.fd, appPaths.paramDir, true);
        ::close(param.fd);
    } else {
        qCWarning(lcCore) << "cannot create folder" << appPaths.paramDir << ":"
                          << (param.fault ? param.fault->culprit : qt_error_string(param.error));
    }
    const QString folders[] = {appPaths.analogDbDir,   appPaths.dayGenDbDir, appPaths.monthGenDbDir,
                               appPaths.yearGenDbDir, appPaths.totalGenDbDir, appPaths.alarmDbDir,
                               appPaths.smsDbDir};
    const bool inDataFolder = QFileInfo(appPaths.analogDbDir).path() == appPaths.dataDir;
    for (const QString &folder : folders) {
        // Another user's link or folder, or one beneath a folder others may change, is neither
        // made, followed nor changed: each reader and writer of history refuses it and says why.
        const JudgedFolder judged = openProgramFolder(folder, true);
        if (judged.fd < 0) {
            if (judged.fault) {
                const FileFailure refusal{FileFailure::Write, folder, judged.fault->fault, judged.fault->culprit,
                                          QString()};
                qCWarning(lcCore).noquote() << "leaves" << folder << "as it is, and no history goes into it:"
                                            << fileFailureText(refusal, QString()) << "(" + refusal.culprit + ")";
            } else {
                // Not reported further: whatever later uses it fails on its own.
                qCWarning(lcCore) << "cannot create folder" << folder << ":" << qt_error_string(judged.error);
            }
            continue;
        }
        // A build tree's folders are the developer's, laid out as they chose; a link of the
        // user's in the data folder leads to a folder left as the user keeps it.
        if (inDataFolder && judged.path == folder)
            tightenBeneath(judged.fd, folder, true);
        ::close(judged.fd);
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
