/*
 * Keeps the data folder open once for the program, in file-level state that every function here
 * shares. openDataFolder judges the path and keeps either the descriptor or the refusal. Later
 * opens of a folder directly inside it go through that descriptor rather than walking the path
 * again. It also lists paths found open to others' writes, and foundOpenOver refuses reads at or
 * beneath any of them.
 */
#include "core/files/datafolder.h"

#include "core/base/logging.h"
#include "core/files/keptfolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Guard: none; written by the GUI thread before any worker thread exists (header).
int heldFolder = -1;
QString heldPath;
std::optional<FileFailure> heldRefusal;
QStringList foundOpen;

void release()
{
    if (heldFolder >= 0)
        ::close(heldFolder);
    heldFolder = -1;
    heldPath.clear();
    heldRefusal.reset();
    foundOpen.clear();
}

FileFailure refusalOf(const QString &path, FileFault fault, const QString &culprit, const QString &detail = QString())
{
    return FileFailure{FileFailure::Write, path, fault, culprit, detail};
}

bool isInDataFolder(const QString &path)
{
    // Only a path whose parent is exactly heldPath counts: with heldPath "/d", "/d/db" qualifies
    // but "/d/a/db" does not.
    return heldFolder >= 0 && QFileInfo(path).path() == heldPath;
}
} // namespace

std::optional<FileFailure> openDataFolder(const QString &path)
{
    // Releasing first means a failed open leaves no earlier descriptor, refusal or found-open list
    // behind; heldPath is still set, so dataFolderPath names the folder refused.
    release();
    heldPath = path;
    const JudgedFolder judged = openJudgedFolder(path, true);
    if (judged.fd < 0) {
        if (judged.fault)
            heldRefusal = refusalOf(path, judged.fault->fault, judged.fault->culprit);
        else
            heldRefusal = refusalOf(path, judged.error == EPERM ? FileFault::NotOwn : faultOfErrno(judged.error),
                                    judged.path, qt_error_string(judged.error));
        qCWarning(lcCore).noquote() << "the data folder" << path
                                    << "is not used, and nothing in it is made, changed or read:" << fileFailureText(*heldRefusal, QString())
                                    << "(" + heldRefusal->culprit + ")";
        return heldRefusal;
    }
    heldFolder = judged.fd;
    if (judged.path != path)
        qCInfo(lcCore) << "the data folder" << path << "leads to" << judged.path;
    return std::nullopt;
}

std::optional<FileFailure> keepDataFolderOpen(const QString &path)
{
    struct stat held {};
    // A folder removed since (a test's, between two starts) is opened anew.
    if (heldPath == path && heldFolder >= 0 && ::fstat(heldFolder, &held) == 0 && held.st_nlink > 0)
        return std::nullopt;
    return openDataFolder(path);
}

int dataFolderHandle()
{
    return heldFolder;
}

QString dataFolderPath()
{
    return heldPath;
}

std::optional<FileFailure> dataFolderRefusal()
{
    return heldRefusal;
}

JudgedFolder openProgramFolder(const QString &path, bool make)
{
    if (isInDataFolder(path)) {
        JudgedFolder judged;
        judged.path = path;
        // Opened by name relative to the held descriptor, so the path leading to the data folder
        // is not walked again.
        judged.fd = openOwnFolderAt(heldFolder, QFile::encodeName(QFileInfo(path).fileName()), make);
        // A link of the user's (to another disk) is followed as the walk allows it.
        if (judged.fd >= 0 || errno != ELOOP) {
            // Any outcome but ELOOP is final here; ELOOP falls through to the full judged walk
            // below.
            judged.error = judged.fd < 0 ? errno : 0;
            if (judged.error == EPERM)
                judged.fault = PathFault{FileFault::NotOwn, path};
            return judged;
        }
    }
    return openJudgedFolder(path, make);
}

std::unique_ptr<KeptFolder> keptProgramFolder(const QString &path)
{
    if (isInDataFolder(path))
        return std::make_unique<KeptFolder>(heldFolder, QFileInfo(path).fileName(), path);
    return std::make_unique<KeptFolder>(path);
}

void noteFoundOpen(const QString &path)
{
    // Each path is listed once, however often it is found.
    if (!foundOpen.contains(path))
        foundOpen << path;
}

void forgetFoundOpen()
{
    foundOpen.clear();
}

QStringList foundOpenToOthers()
{
    return foundOpen;
}

std::optional<FileFailure> foundOpenOver(const QString &path)
{
    for (const QString &open : std::as_const(foundOpen)) {
        // The added "/" keeps "/a/bc" from counting as beneath "/a/b".
        if (path == open || path.startsWith(open + QLatin1Char('/')))
            return FileFailure{FileFailure::Read, path, FileFault::OthersWrite, open, QString()};
    }
    return std::nullopt;
}
