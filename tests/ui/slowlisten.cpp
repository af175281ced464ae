// Loaded into a first start: its listen() waits a while first, so that it holds the data
// folder's lock and has named itself in the lock file, but takes no connection yet, for
// long enough that the second starts of a test all come in that moment.
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Far longer than starting a handful of processes takes; well inside a second start's wait.
constexpr useconds_t kDelayUs = 1000000;
}

extern "C" int listen(int fd, int backlog)
{
    using Listen = int (*)(int, int);
    static const Listen real = reinterpret_cast<Listen>(dlsym(RTLD_NEXT, "listen"));
    usleep(kDelayUs);
    return real(fd, backlog);
}
