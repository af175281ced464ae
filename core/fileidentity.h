#pragma once
// Whether two stat results are one file: the same inode on the same device. What a path
// leads to is compared with what a descriptor holds, to learn whether the path still names
// the file held (a lock file that another start removed and made anew, a port's adapter
// unplugged and plugged again). Reentrant, any thread.
#include <sys/stat.h>

inline bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
