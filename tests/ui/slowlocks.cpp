// Loaded into the starts of the lock race test: each flock() waits a random few
// milliseconds first, so that the steps of starts racing for one lock interleave in every
// order within a few rounds rather than once in many thousands.
#include <dlfcn.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace {
// Longer than a process takes between two steps of its claim, short beside a round.
constexpr unsigned kMaxDelayUs = 20000;
}

extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const Flock real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    static unsigned seed = unsigned(getpid()) ^ unsigned(std::time(nullptr));
    usleep(useconds_t(unsigned(rand_r(&seed)) % kMaxDelayUs));
    return real(fd, operation);
}
