#include "ui/packzip.h"

#include "core/exportfile.h"
#include "core/filefaults.h"
#include "core/helpers.h"
#include "core/logging.h"
#include "core/paramfolder.h"
#include "core/settings.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {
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
    failureText.clear();
    readFiles.clear();
    if (!destDir.endsWith(QLatin1Char('/')) || !srcDir.endsWith(QLatin1Char('/'))) {
        failureText = QStringLiteral("the folder names are not complete");
        failZip();
        return false;
    }
    zipPath = archivePath.isEmpty() ? destDir + QFileInfo(srcDir.chopped(1)).fileName() + QStringLiteral(".zip")
                                    : archivePath;

    fileList.clear();
    collectFiles(srcDir);
    if (fileList.isEmpty()) {
        qCWarning(lcUi) << "nothing to pack in" << srcDir;
        failureText = QLatin1String(kNothingToPack);
        failZip();
        return false;
    }
    const QDir src(srcDir);
    for (const QString &path : std::as_const(fileList)) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            const int error = errno;
            qCWarning(lcUi) << "cannot read" << path << in.errorString();
            failureText = readFailureText(path, faultOfErrno(error), in.errorString());
            break;
        }
        // Relative to the packed folder however its path is spelled, so no entry name
        // carries a folder prefix or an absolute path.
        ReadFile file{src.relativeFilePath(path), in.readAll(), QFileInfo(in).lastModified(), in.permissions()};
        if (in.error() != QFileDevice::NoError) {
            qCWarning(lcUi) << "cannot pack" << path << in.errorString();
            failureText = readFailureText(path, FileFault::Other, in.errorString());
            break;
        }
        readFiles.append(file);
    }
    if (readFiles.size() == fileList.size())
        return true;
    qCWarning(lcUi) << "packing failed, archive not written:" << zipPath;
    readFiles.clear();
    failZip();
    return false;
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

void PackZip::collectFiles(const QString &dir)
{
    const QDir folder(dir);
    if (!folder.exists())
        return;
    // The settings files themselves, by name: no staged copy or other short-lived file of a
    // save, nothing of another program's, and no link, which would pack a file that lives
    // elsewhere. In the folder's listing order, names compared without case.
    QStringList names = settingsFileNames();
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    for (const QString &name : std::as_const(names)) {
        const QFileInfo fi(folder.filePath(name));
        if (fi.isFile() && !fi.isSymLink())
            fileList.append(fi.absoluteFilePath());
    }
}
