/*
 * Each setup step reports its own failure on standard error, with the system's reason where there
 * is one. openLog, openControlFifo and makeLink acquire what closeOwn later releases. LineReader
 * keeps a partial line in pending between calls, so a line split across reads still comes out
 * whole.
 */
#include "tools/common/simio.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace simio {

void closeOwn(const std::string &link, int fifo, const std::string &madeFifo, FILE *log)
{
    if (!link.empty())
        unlink(link.c_str());
    if (fifo >= 0)
        close(fifo);
    if (!madeFifo.empty())
        unlink(madeFifo.c_str());
    // Standard output, which openLog hands back when no path is given, is left open so later
    // writes to it still work.
    if (log && log != stdout)
        fclose(log);
}

void logLine(FILE *log, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(log, format, args);
    va_end(args);
    std::fputc('\n', log);
}

bool parseLong(const std::string &text, int base, long *out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, base);
    // A nonzero errno catches a value out of range, and the end check catches trailing text: "12x"
    // stops at 'x' and fails, while "0x1F" in base 0 gives 31.
    if (errno != 0 || *end != '\0')
        return false;
    *out = v;
    return true;
}

bool LineReader::fill(std::vector<std::string> *lines)
{
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    // Nothing ready on a non-blocking descriptor, or a signal, is not an end: true with no new
    // lines.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    // With "ab\ncd" read, "ab" comes out and "cd" waits in pending for its line feed.
    pending.append(buf, static_cast<size_t>(n));
    size_t eol;
    while ((eol = pending.find('\n')) != std::string::npos) {
        lines->push_back(pending.substr(0, eol));
        pending.erase(0, eol + 1);
    }
    return true;
}

bool writeAll(int fd, const void *data, size_t len)
{
    const char *d = static_cast<const char *>(data);
    while (len > 0) {
        const ssize_t n = write(fd, d, len);
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, so the loop cannot spin forever.
        if (n <= 0)
            return false;
        d += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool openLog(const std::string &path, FILE **log)
{
    if (!path.empty()) {
        *log = fopen(path.c_str(), "a");
        if (!*log) {
            std::fprintf(stderr, "cannot open log %s: %s\n", path.c_str(), strerror(errno));
            return false;
        }
    }
    // With no path, *log must already hold the caller's stream, since setvbuf uses it as given.
    setvbuf(*log, nullptr, _IOLBF, 0);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    return true;
}

bool openControlFifo(const std::string &path, int *fd, bool *made)
{
    struct stat st{};
    // Any failing stat leads to mkfifo; an existing FIFO is reused and *made is left as it was.
    if (stat(path.c_str(), &st) != 0) {
        if (mkfifo(path.c_str(), 0600) != 0) {
            std::fprintf(stderr, "cannot make FIFO %s: %s\n", path.c_str(), strerror(errno));
            return false;
        }
        *made = true;
    } else if (!S_ISFIFO(st.st_mode)) {
        std::fprintf(stderr, "%s exists and is no FIFO\n", path.c_str());
        return false;
    }
    // Read and write, so the FIFO never reads as ended when a writer closes it.
    *fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (*fd < 0) {
        std::fprintf(stderr, "cannot open FIFO %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

bool mayReplaceLink(const std::string &path)
{
    struct stat st{};
    // lstat looks at the link itself, so a link to a missing target, or nothing at all, may be
    // replaced.
    if (lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
        std::fprintf(stderr, "%s exists and is no symbolic link\n", path.c_str());
        return false;
    }
    return true;
}

bool makeLink(const std::string &target, const std::string &path)
{
    // The unlink result is ignored, because a missing path is fine and symlink reports what still
    // blocks it.
    unlink(path.c_str());
    if (symlink(target.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot link %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

void installStopSignals(void (*handler)(int))
{
    struct sigaction sa{};
    sa.sa_handler = handler;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed reader makes writeAll return false rather than
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
}

} // namespace simio
