#include "core/files/exportfile.h"

#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/files/fileidentity.h"
#include "core/files/keptfolder.h"
#include "core/files/pathtrust.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The file is written without a name where the file system allows it, and named only once
// complete, for the instant before its rename: an export killed meanwhile leaves nothing.
// Its name then (or while written, where the file system keeps no unnamed file) is the
// target's and a suffix of this many letters, made anew until the name is free, at most this
// many times; of a target's name so long that the suffix would not fit the longest name a
// folder takes, only the first bytes.
constexpr int kSuffixLetters = 6;
constexpr int kNameTries = 100;
constexpr qsizetype kMaxNameBytes = NAME_MAX;

// After the words that tell the export was written, when its folder's sync failed.
const char kNotSyncedText[] =
    QT_TRANSLATE_NOOP("QObject", "Its folder could not be synced (%1): the file may not survive a power cut.");

QByteArray freshName(const QByteArray &target)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = target.left(kMaxNameBytes - 1 - kSuffixLetters) + '.';
    for (int i = 0; i < kSuffixLetters; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

// Gives the unnamed file fd the name name in folder: by its descriptor where the process
// may (a privilege), else through the path the kernel shows for it. errno when it fails.
bool nameUnnamed(int fd, int folder, const QByteArray &name)
{
    if (::linkat(fd, "", folder, name.constData(), AT_EMPTY_PATH) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    return ::linkat(AT_FDCWD, openFilePath(fd).constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0;
}
} // namespace

ExportFile::ExportFile(const QString &target) : m_target(target) {}

ExportFile::~ExportFile()
{
    m_file.close();
    if (!m_name.isEmpty())
        ::unlinkat(m_folder, m_name.constData(), 0);
    if (m_folder >= 0)
        ::close(m_folder);
}

std::optional<FileFailure> ExportFile::reach()
{
    if (m_folder >= 0)
        return std::nullopt;
    FollowedPath followed;
    const std::optional<PathFault> fault = openFollowingOwnLinks(m_target, &followed);
    m_final = followed.path.isEmpty() ? m_target : followed.path;
    if (fault)
        return FileFailure{FileFailure::Write, m_target, fault->fault, fault->culprit, QString()};
    if (followed.folder < 0)
        return diagnoseWriteFailure(m_final, qt_error_string(followed.error));
    // The folder held, opened once more beneath itself (not by its name) so that it can be
    // synced once the file is renamed in. One the user may write but not read is written
    // all the same; its sync then fails, and says so.
    m_folder = ::openat(followed.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    if (m_folder < 0 && error == EACCES)
        m_folder = followed.folder;
    else
        ::close(followed.folder);
    if (m_folder < 0)
        return diagnoseWriteFailure(m_final, qt_error_string(error));
    m_finalName = followed.name;
    struct stat entry {};
    if (::fstatat(m_folder, m_finalName.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0)
        m_replaced = entry;
    return std::nullopt;
}

QByteArray ExportFile::replacedHead(qint64 bytes) const
{
    if (!m_replaced || !S_ISREG(m_replaced->st_mode))
        return QByteArray();
    // O_NONBLOCK: whatever took the name since may be a FIFO, which must not hold the export.
    const int fd = ::openat(m_folder, m_finalName.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray head(bytes, Qt::Uninitialized);
    struct stat now {};
    const ssize_t got = ::fstat(fd, &now) == 0 && S_ISREG(now.st_mode) ? ::read(fd, head.data(), size_t(bytes)) : -1;
    ::close(fd);
    head.resize(got > 0 ? qsizetype(got) : 0);
    return head;
}

std::optional<FileFailure> ExportFile::open(Mode mode)
{
    if (const std::optional<FileFailure> failure = reach())
        return failure;
    // A mode another user gave their file is theirs, not a choice of this user's: root's
    // export over a file left open to all would stay open to all.
    const bool keepsMode = mode == AsReplaced && m_replaced && S_ISREG(m_replaced->st_mode)
        && m_replaced->st_uid == ::geteuid();
    const mode_t fileMode = keepsMode ? m_replaced->st_mode & 0777 : kOwnerOnlyFileMode;
    int fd = ::openat(m_folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kOwnerOnlyFileMode);
    // A file system that keeps no unnamed file says so in one of these.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        const int error = errno;
        return diagnoseWriteFailure(m_final, qt_error_string(error));
    }
    m_unnamed = fd >= 0;
    for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
        m_name = freshName(m_finalName);
        fd = ::openat(m_folder, m_name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFileMode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        const int error = errno;
        m_name.clear();
        return diagnoseWriteFailure(m_final, qt_error_string(error));
    }
    // Its own mode, not the one the umask leaves.
    if (::fchmod(fd, fileMode) != 0 || !m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        const int error = errno;
        ::close(fd);
        return diagnoseWriteFailure(m_final, qt_error_string(error));
    }
    return std::nullopt;
}

bool ExportFile::commit()
{
    if (!m_file.isOpen() || !m_file.flush()) {
        m_error = m_file.errorString();
        return false;
    }
    if (::fsync(m_file.handle()) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    for (int attempt = 0; m_unnamed && m_name.isEmpty() && attempt < kNameTries; ++attempt) {
        m_name = freshName(m_finalName);
        if (!nameUnnamed(m_file.handle(), m_folder, m_name)) {
            const int error = errno;
            m_name.clear();
            if (error != EEXIST) {
                m_error = qt_error_string(error);
                return false;
            }
        }
    }
    if (m_name.isEmpty()) {
        m_error = qt_error_string(EEXIST);
        return false;
    }
    m_file.close();
    // rename(2) replaces whatever has the name now, a link too, without following it.
    if (::renameat(m_folder, m_name.constData(), m_folder, m_finalName.constData()) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    m_name.clear();
    // The file is in place from here on: a failed sync cannot take it back, only tell.
    const QString folder = QFileInfo(m_final).path();
    if (!syncFolderDescriptor(m_folder, folder)) {
        m_syncError = errno;
        qCWarning(lcCore).noquote() << m_final << "is written, but its folder could not be synced ("
                + qt_error_string(m_syncError) + "): it may not survive a power cut";
    }
    return true;
}

QString ExportFile::notSyncedWarning(const QString &lang) const
{
    if (m_syncError == 0)
        return QString();
    const QString folder = QFileInfo(m_final).path();
    const FileFailure why{FileFailure::Write, folder, faultOfErrno(m_syncError), folder, qt_error_string(m_syncError)};
    return ThreadTranslator(lang).translate("QObject", kNotSyncedText).arg(::failureReason(why, lang));
}

QString ExportFile::errorString() const
{
    return m_error.isEmpty() ? m_file.errorString() : m_error;
}

QString ExportFile::failureReason(const QString &lang) const
{
    return writeFailureReason(m_final.isEmpty() ? m_target : m_final, errorString(), lang);
}
