#pragma once
// What a descriptor holds, asked of a path and written whole. Whether two stat results are
// one file: the same inode on the same device. What a path leads to is compared with what a
// descriptor holds, to learn whether the path still names the file held (a lock file that
// another start removed and made anew, a port's adapter unplugged and plugged again).
// Reentrant, any thread.
#include <QByteArray>

#include <sys/stat.h>

inline bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the entry at path only while that name still leads to what fd holds: another
// user or start may have removed it and made one of its own there, which is theirs.
void unlinkIfStillOurs(int fd, const QByteArray &path);

// The path under which the kernel shows what fd holds open: followed, it leads to that very
// file or folder, never through a link put in its place since (an O_PATH descriptor too).
QByteArray openFilePath(int fd);

// Writes data whole to fd, through interrupted and short writes. False with errno set when
// it could not; a write that takes nothing is a full disk (ENOSPC).
bool writeAll(int fd, const QByteArray &data);
