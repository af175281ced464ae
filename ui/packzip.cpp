#include "ui/packzip.h"

#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/files/exportfile.h"
#include "core/files/filefaults.h"
#include "core/files/keptfolder.h"
#include "core/settings/paramfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/settings/tablefile.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {
// A file's mode as Qt gives it; the files are the user's own, so the user's bits are the
// owner's.
QFileDevice::Permissions permissionsOf(mode_t mode)
{
    QFileDevice::Permissions permissions;
    const std::pair<mode_t, QFileDevice::Permissions> bits[] = {
        {S_IRUSR, QFileDevice::ReadOwner | QFileDevice::ReadUser},
        {S_IWUSR, QFileDevice::WriteOwner | QFileDevice::WriteUser},
        {S_IXUSR, QFileDevice::ExeOwner | QFileDevice::ExeUser},
        {S_IRGRP, QFileDevice::ReadGroup}, {S_IWGRP, QFileDevice::WriteGroup}, {S_IXGRP, QFileDevice::ExeGroup},
        {S_IROTH, QFileDevice::ReadOther}, {S_IWOTH, QFileDevice::WriteOther}, {S_IXOTH, QFileDevice::ExeOther},
    };
    for (const auto &[bit, permission] : bits) {
        if (mode & bit)
            permissions |= permission;
    }
    return permissions;
}

// "cannot read smtprec.db: permission denied", in the program's language: detail where
// fault has no words of its own.
QString readFailureText(const QString &path, FileFault fault, const QString &detail)
{
    return fileFailureText(FileFailure{FileFailure::Read, path, fault, QString(), detail}, currentLang());
}
} // namespace

PackZip::PackZip(const QString &sourceFolder, const QString &targetFolder, const QString &archiveFile)
    : savedDir(QDir::currentPath()), srcDir(sourceFolder), destDir(targetFolder), archivePath(archiveFile)
{
}

PackZip::~PackZip()
{
    QDir::setCurrent(savedDir);
}

void PackZip::failZip()
{
    emit ZipError();
    QDir::setCurrent(savedDir);
}

void PackZip::packFolder()
{
    if (readFolder())
        packRead();
}

bool PackZip::readFolder()
{
    if (!srcDir.endsWith(QLatin1Char('/'))) {
        failureText = QStringLiteral("the folder names are not complete");
        failZip();
        return false;
    }
    // Without its last "/", which would have a link in the folder's place followed.
    KeptFolder folder(srcDir.chopped(1));
    return readFolder(folder);
}

bool PackZip::readFolder(KeptFolder &folder)
{
    failureText.clear();
    readFiles.clear();
    if (!destDir.endsWith(QLatin1Char('/'))) {
        failureText = QStringLiteral("the folder names are not complete");
        failZip();
        return false;
    }
    zipPath = archivePath.isEmpty() ? destDir + QFileInfo(folder.path()).fileName() + QStringLiteral(".zip")
                                    : archivePath;
    // The settings files themselves, by name: no staged copy or other short-lived file of a
    // save, nothing of another program's, and no link, which would pack a file that lives
    // elsewhere. Names compared without case.
    QStringList names = settingsFileNames();
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &name : std::as_const(names)) {
        // A set committed and not yet in place is what the settings are: packed from its
        // committed names, under the names it goes in by.
        const QString stored = settingsLoadName(folder, name);
        struct stat entry {};
        if (!folder.status(stored, &entry) || !S_ISREG(entry.st_mode))
            continue;
        // Without its log's changes a table's bytes are not what the table holds.
        if (const std::optional<FileFailure> log =
                settingsTableShape(name) ? settleLeftLog(folder, stored, FileFailure::Read) : std::nullopt) {
            qCWarning(lcUi).noquote() << "packing failed, archive not written:" << zipPath << ":"
                                      << fileFailureText(*log, QString());
            failureText = fileFailureText(*log, currentLang());
            readFiles.clear();
            failZip();
            return false;
        }
        const std::optional<QByteArray> data = folder.read(stored);
        if (!data) {
            const int error = errno;
            qCWarning(lcUi) << "cannot read" << folder.filePath(stored) << qt_error_string(error);
            failureText = readFailureText(folder.filePath(stored), faultOfErrno(error), qt_error_string(error));
            qCWarning(lcUi) << "packing failed, archive not written:" << zipPath;
            readFiles.clear();
            failZip();
            return false;
        }
        const qint64 modified = qint64(entry.st_mtim.tv_sec) * 1000 + entry.st_mtim.tv_nsec / 1000000;
        readFiles.append({name, *data, QDateTime::fromMSecsSinceEpoch(modified), permissionsOf(entry.st_mode)});
    }
    if (readFiles.isEmpty()) {
        qCWarning(lcUi) << "nothing to pack in" << folder.path();
        failureText = QLatin1String(kNothingToPack);
        failZip();
        return false;
    }
    return true;
}

void PackZip::packRead()
{
    // The archive grows in a temporary file beside its final name and replaces that
    // name in one rename once it is complete, so a failure never leaves a shortened
    // archive and an existing file of that name is never removed first.
    ExportFile out(zipPath);
    if (const std::optional<FileFailure> refused = out.open(ExportFile::OwnerOnly)) {
        qCWarning(lcUi).noquote() << "cannot create" << zipPath + ":" << failureReason(*refused, QString());
        failureText = failureReason(*refused, currentLang());
        failZip();
        return;
    }
    QuaZip zip(&out.device());
    // QuaZip would commit the save file on close, also after a failed entry.
    zip.setAutoClose(false);
    if (!zip.open(QuaZip::mdCreate)) {
        qCWarning(lcUi) << "cannot create archive" << zipPath << zip.getZipError();
        failureText = out.failureReason(currentLang());
        failZip();
        return;
    }
    const bool packed = packInto(zip);
    zip.close();
    if (!packed || zip.getZipError() != ZIP_OK || !out.commit()) {
        qCWarning(lcUi) << "packing failed, archive discarded:" << zipPath;
        if (failureText.isEmpty())
            failureText = out.failureReason(currentLang());
        failZip();
        return;
    }
    warningText = out.notSyncedWarning(currentLang());
    emit Status(100);
    emit ZipEnd(zipPath);
}

bool PackZip::packInto(QuaZip &zip)
{
    const qsizetype n = readFiles.size();
    for (qsizetype i = 0; i < n; ++i) {
        const ReadFile &file = readFiles.at(i);
        QuaZipNewInfo info(file.name);
        info.dateTime = file.modified;
        info.setPermissions(file.permissions);
        QuaZipFile entry(&zip);
        if (!entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION, false, -MAX_WBITS,
                        DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)) {
            qCWarning(lcUi) << "cannot add entry" << file.name << entry.getZipError();
            return false;
        }
        if (entry.write(file.data) != file.data.size() || zip.getZipError() != ZIP_OK) {
            qCWarning(lcUi) << "cannot pack" << file.name << zip.getZipError();
            return false;
        }
        entry.close();
        if (entry.getZipError() != ZIP_OK || zip.getZipError() != ZIP_OK) {
            qCWarning(lcUi) << "cannot close entry" << file.name << entry.getZipError();
            return false;
        }
        emit Status(int(100 * i / n));
    }
    return true;
}

