#include "core/exportfile.h"

#include "core/pathtrust.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The file is written under the target's name and a suffix of this many letters, made anew
// until the name is free, at most this many times.
constexpr int kSuffixLetters = 6;
constexpr int kNameTries = 100;

QByteArray freshSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray suffix(1, '.');
    for (int i = 0; i < kSuffixLetters; ++i)
        suffix += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return suffix;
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

std::optional<FileFailure> ExportFile::open(Mode mode)
{
    if (const std::optional<PathFault> fault = followOwnLinks(m_target, &m_final))
        return FileFailure{FileFailure::Write, m_target, fault->fault, fault->culprit, QString()};
    const QFileInfo final(m_final);
    // The file is made and renamed within this one folder, whatever is done to the path
    // leading to it meanwhile.
    m_folder = ::open(QFile::encodeName(final.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (m_folder < 0)
        return diagnoseWriteFailure(m_final, qt_error_string(errno));
    const QByteArray name = QFile::encodeName(final.fileName());
    struct stat replaced {};
    const bool replaces = ::fstatat(m_folder, name.constData(), &replaced, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(replaced.st_mode);
    const mode_t fileMode = mode == AsReplaced && replaces ? replaced.st_mode & 0777 : kOwnerOnlyFileMode;
    int fd = -1;
    for (int attempt = 0; attempt < kNameTries && fd < 0; ++attempt) {
        m_name = name + freshSuffix();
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
    m_file.close();
    // rename(2) replaces whatever has the name now, a link too, without following it.
    const QByteArray name = QFile::encodeName(QFileInfo(m_final).fileName());
    if (::renameat(m_folder, m_name.constData(), m_folder, name.constData()) != 0) {
        m_error = qt_error_string(errno);
        return false;
    }
    m_name.clear();
    return true;
}

QString ExportFile::errorString() const
{
    return m_error.isEmpty() ? m_file.errorString() : m_error;
}

QString ExportFile::failureReason(const QString &lang) const
{
    return writeFailureReason(m_final.isEmpty() ? m_target : m_final, errorString(), lang);
}
