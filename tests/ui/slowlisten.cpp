// Loaded into a first start: its listen() waits a while first, so that it holds the data
// folder's lock and has named itself in it, but takes no connection yet, for long enough
// that the second starts of a test all come in that moment. Where the start makes the
// socket's folder (no session folder), that mkdir() waits in place of listen(), so the
// folder is not there yet either.
#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Far longer than starting a handful of processes takes; well inside a second start's wait.
constexpr useconds_t kDelayUs = 1000000;
// The socket's folder in the shared temporary folder is named so.
constexpr char kSocketFolderPrefix[] = "/kestrava-";
std::atomic<bool> waited{false};
}

extern "C" int mkdir(const char *path, mode_t mode)
{
    using Mkdir = int (*)(const char *, mode_t);
    static const Mkdir real = reinterpret_cast<Mkdir>(dlsym(RTLD_NEXT, "mkdir"));
    if (std::strstr(path, kSocketFolderPrefix) && !waited.exchange(true))
        usleep(kDelayUs);
    return real(path, mode);
}

extern "C" int listen(int fd, int backlog)
{
    using Listen = int (*)(int, int);
    static const Listen real = reinterpret_cast<Listen>(dlsym(RTLD_NEXT, "listen"));
    if (!waited.exchange(true))
        usleep(kDelayUs);
    return real(fd, backlog);
}
