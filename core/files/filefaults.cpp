#include "core/files/filefaults.h"

#include "core/base/translation.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Saving one of our files takes a few pages of the file system; less free room than this
// is taken for the cause of a failed write.
constexpr qint64 kRoomForASaveBytes = 64 * 1024;

// The translator's context of every text here.
constexpr char kContext[] = "QObject";

const char kCannotWrite[] = QT_TRANSLATE_NOOP("QObject", "cannot write %1: %2");
const char kCannotRead[] = QT_TRANSLATE_NOOP("QObject", "cannot read %1: %2");
// For a failure with no words of its own.
const char kCannotWriteBare[] = QT_TRANSLATE_NOOP("QObject", "cannot write %1");
const char kCannotReadBare[] = QT_TRANSLATE_NOOP("QObject", "cannot read %1");

// The words of each fault; %1 is the file or folder at fault.
const char *faultWords(FileFault fault)
{
    switch (fault) {
    case FileFault::Permission:
        return QT_TRANSLATE_NOOP("QObject", "permission denied");
    case FileFault::ReadOnly:
        return QT_TRANSLATE_NOOP("QObject", "the disk is read-only");
    case FileFault::Full:
        return QT_TRANSLATE_NOOP("QObject", "the disk is full");
    case FileFault::Busy:
        return QT_TRANSLATE_NOOP("QObject", "%1 is in use by another program");
    case FileFault::NotRegular:
        return QT_TRANSLATE_NOOP("QObject", "%1 is not a regular file");
    case FileFault::NotOwn:
        return QT_TRANSLATE_NOOP("QObject", "%1 belongs to another user");
    case FileFault::OthersWrite:
        return QT_TRANSLATE_NOOP("QObject", "other users may change %1");
    case FileFault::Link:
        return QT_TRANSLATE_NOOP("QObject", "%1 is a link");
    case FileFault::OthersOpen:
        return QT_TRANSLATE_NOOP("QObject", "other users may open %1");
    case FileFault::NoFolder:
        return QT_TRANSLATE_NOOP("QObject", "the folder is missing and cannot be made");
    case FileFault::ForeignLink:
        return QT_TRANSLATE_NOOP("QObject", "%1 is a link of another user");
    case FileFault::NotDatabase:
        return QT_TRANSLATE_NOOP("QObject", "%1 is no database and cannot be set aside");
    case FileFault::NotSynced:
        return QT_TRANSLATE_NOOP("QObject", "its folder could not be synced");
    case FileFault::UnsafeStep:
        return QT_TRANSLATE_NOOP("QObject", "%1 lies in a folder another user may change");
    case FileFault::NotOwnTable:
        return QT_TRANSLATE_NOOP("QObject", "%1 is damaged, or holds something other than its table");
    case FileFault::TooLarge:
        return QT_TRANSLATE_NOOP("QObject", "%1 is larger than any file of its kind");
    case FileFault::Other:
        break;
    }
    return nullptr;
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

FileFailure writeFailure(const QString &path, FileFault fault, const QString &culprit = QString())
{
    return FileFailure{FileFailure::Write, path, fault, culprit, QString()};
}
} // namespace

FileFault faultOfErrno(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return FileFault::Permission;
    case EROFS:
        return FileFault::ReadOnly;
    case ENOSPC:
    case EDQUOT:
        return FileFault::Full;
    case EBUSY:
    case ETXTBSY:
        return FileFault::Busy;
    case EISDIR:
        return FileFault::NotRegular;
    case ELOOP:
        return FileFault::Link;
    case EFBIG:
        return FileFault::TooLarge;
    default:
        return FileFault::Other;
    }
}

FileFailure diagnoseWriteFailure(const QString &path, const QString &detail)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder, not the file: a file that was never written has no storage to ask about.
    const QStorageInfo storage(folder);
    if (storage.isValid() && storage.isReadOnly())
        return writeFailure(path, FileFault::ReadOnly);
    // A file system without a size (/proc, /sys) has no room to run out of.
    if (storage.isValid() && storage.bytesTotal() > 0 && storage.bytesAvailable() < kRoomForASaveBytes)
        return writeFailure(path, FileFault::Full);
    struct stat entry {};
    // Its writer makes a missing folder first: one still missing could not be made. A folder
    // that cannot be looked at (one above closed to the user) is told by the checks below.
    if (::stat(encoded(folder).constData(), &entry) != 0 ? errno == ENOENT || errno == ENOTDIR : !S_ISDIR(entry.st_mode))
        return writeFailure(path, FileFault::NoFolder, folder);
    const bool exists = ::lstat(encoded(path).constData(), &entry) == 0;
    if (exists && S_ISLNK(entry.st_mode))
        return writeFailure(path, FileFault::Link);
    if (exists && !S_ISREG(entry.st_mode))
        return writeFailure(path, FileFault::NotRegular);
    // A file is replaced through a new one beside it: the folder must take it.
    if (::access(encoded(folder).constData(), W_OK | X_OK) != 0 && faultOfErrno(errno) != FileFault::Other)
        return writeFailure(path, faultOfErrno(errno), folder);
    if (exists && ::access(encoded(path).constData(), W_OK) != 0 && faultOfErrno(errno) != FileFault::Other)
        return writeFailure(path, faultOfErrno(errno));
    FileFailure failure = writeFailure(path, FileFault::Other);
    failure.detail = detail;
    return failure;
}

namespace {
QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Through any translator: one installed for the thread's texts, or the application's.
template<typename Translate>
QString whyThrough(const FileFailure &failure, const Translate &translate)
{
    const char *words = faultWords(failure.fault);
    if (!words)
        return failure.detail;
    const QString said = translate(words);
    return QByteArray(words).contains("%1")
        ? said.arg(fileName(failure.culprit.isEmpty() ? failure.path : failure.culprit))
        : said;
}

QString why(const FileFailure &failure, const ThreadTranslator &translator)
{
    return whyThrough(failure, [&translator](const char *words) { return translator.translate(kContext, words); });
}
} // namespace

QString fileFailureText(const FileFailure &failure, const QString &lang)
{
    const ThreadTranslator translator(lang);
    const bool reading = failure.action == FileFailure::Read;
    const QString reason = why(failure, translator);
    if (reason.isEmpty())
        return translator.translate(kContext, reading ? kCannotReadBare : kCannotWriteBare).arg(fileName(failure.path));
    return translator.translate(kContext, reading ? kCannotRead : kCannotWrite).arg(fileName(failure.path), reason);
}

QString failureReason(const FileFailure &failure, const QString &lang)
{
    return why(failure, ThreadTranslator(lang));
}

QString failureReason(const FileFailure &failure)
{
    return whyThrough(failure, [](const char *words) { return QCoreApplication::translate(kContext, words); });
}

QString writeFailureReason(const QString &path, const QString &detail, const QString &lang)
{
    return failureReason(diagnoseWriteFailure(path, detail), lang);
}

bool writeWhole(QFileDevice &file, const QByteArray &data)
{
    return file.write(data) == data.size() && file.flush();
}
