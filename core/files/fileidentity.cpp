/*
 * Removes a name only while it still leads to the file a descriptor holds, names a descriptor
 * through /proc/self/fd, and writes a buffer whole; the three share no state.
 */
#include "core/files/fileidentity.h"

#include <cerrno>
#include <unistd.h>

void unlinkIfStillOurs(int fd, const QByteArray &path)
{
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(held, named))
        ::unlink(path.constData());
}

QByteArray openFilePath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

bool writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    size_t left = size_t(data.size());
    while (left > 0) {
        const ssize_t written = ::write(fd, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that takes nothing would leave left unchanged and loop forever; it ends the loop
        // as ENOSPC instead.
        if (written <= 0) {
            if (written == 0)
                errno = ENOSPC;
            return false;
        }
        at += written;
        left -= size_t(written);
    }
    return true;
}
