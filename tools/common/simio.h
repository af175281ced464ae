#pragma once
// The plumbing the simulators (tools/devsim, tools/modemsim) share: their number arguments
// and fault words, the control lines read from standard input and a FIFO, the log file, the
// symbolic link to their pty and the signals that stop them. Each reports its failure on
// standard error.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace simio {

// A fault of a simulator's plan with the word that names it on the control line and in the log.
template<typename Fault>
struct FaultName
{
    Fault fault;
    const char *name;
};

// The word for f in names, "?" for a fault the table lacks.
template<typename Fault, size_t N>
const char *faultName(const FaultName<Fault> (&names)[N], Fault f)
{
    for (const FaultName<Fault> &n : names)
        if (n.fault == f)
            return n.name;
    return "?";
}

// The whole of text as a number in base (0: C's prefixes for hex and octal); false for
// empty text, trailing characters or a value out of range.
bool parseLong(const std::string &text, int base, long *out);

// Lines from one file descriptor, split at line feeds.
struct LineReader
{
    int fd = -1;
    std::string pending;
    // Appends what can be read; false at end of file or on an error.
    bool fill(std::vector<std::string> *lines);
};

// Writes all of it, across short writes and interruptions; false when the line refuses.
bool writeAll(int fd, const void *data, size_t len);
inline bool writeAll(int fd, const std::string &data) { return writeAll(fd, data.data(), data.size()); }

// The log in PATH (appended to) or, with no path, standard output as it is; both flushed
// a line at a time so a reader sees each line as it happens.
bool openLog(const std::string &path, FILE **log);
// One line of the log: format with its arguments, then a line feed.
void logLine(FILE *log, const char *format, ...) __attribute__((format(printf, 2, 3)));

// PATH made as a FIFO unless it is one already (*made says whether we made it), opened for
// reading without blocking.
bool openControlFifo(const std::string &path, int *fd, bool *made);

// False when something other than a symbolic link stands at PATH: it is not ours to replace.
bool mayReplaceLink(const std::string &path);
// PATH (whatever link stood there before) made a symbolic link to target.
bool makeLink(const std::string &target, const std::string &path);

// What a simulator made for itself, undone as it ends: the link to its pty (when it has
// one), the control FIFO's descriptor and the FIFO it made (madeFifo, empty when it made
// none), and the log file (standard output stays open).
void closeOwn(const std::string &link, int fifo, const std::string &madeFifo, FILE *log);

// SIGTERM, SIGINT and SIGHUP call handler without restarting system calls, so a blocked
// poll returns and the main loop sees its stop flag; SIGPIPE is ignored.
void installStopSignals(void (*handler)(int));

} // namespace simio
