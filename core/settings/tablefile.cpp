/*
 * Readies a settings table file for reading or replacement by first dealing with any SQLite
 * write-ahead log beside it. settleLeftLog handles a log that holds changes: the file is busy when
 * another connection holds it, the log is laid into the file when the file's header still keeps
 * that mode, and otherwise it is renamed aside. holdForReplacement settles the log, takes a
 * DatabaseFileHold through the folder's descriptor while reading the bytes, then checks the log
 * again.
 */
#include "core/settings/tablefile.h"

#include "core/base/logging.h"
#include "core/settings/settings.h"

#include <cerrno>

#include <sys/stat.h>

namespace {
// What SQLite adds to a database file's name for its write-ahead log.
constexpr char kWriteAheadLogSuffix[] = "-wal";

// For example "smsrec.db" gives "smsrec.db-wal", the name SQLite looks for.
QString logName(const QString &name)
{
    return name + QLatin1String(kWriteAheadLogSuffix);
}

FileFailure failureOf(const KeptFolder &folder, const QString &name, FileFailure::Action action, FileFault fault,
                      const QString &culprit = QString(), const QString &detail = QString())
{
    // With no culprit given, the file's own path is named, so every failure points at a file.
    return FileFailure{action, folder.filePath(name), fault, culprit.isEmpty() ? folder.filePath(name) : culprit,
                       detail};
}
} // namespace

bool logHoldsChanges(const KeptFolder &folder, const QString &name)
{
    // An empty log holds no change.
    struct stat log {};
    // A log that cannot be looked up counts as holding nothing, the same as one of size zero.
    return folder.status(logName(name), &log) && log.st_size > 0;
}

std::optional<FileFailure> settleLeftLog(KeptFolder &folder, const QString &name, FileFailure::Action action)
{
    if (!logHoldsChanges(folder, name))
        return std::nullopt;
    const QString log = logName(name);
    if (const std::optional<FileFault> fault = folder.entryRefusal(log))
        return failureOf(folder, name, action, *fault, folder.filePath(log));
    bool held = false;
    // The callback only asks whether another connection holds the file and returns true, so the
    // bytes are read either way and held decides Busy afterwards.
    KeptFolder::OwnRead read = folder.readOwn(name, [&held](int fd) {
        held = databaseHeldElsewhere(fd);
        return true;
    });
    if (read.refusal) {
        read.refusal->action = action;
        return read.refusal;
    }
    if (held)
        return failureOf(folder, name, action, FileFault::Busy);
    // Only a file whose header still keeps write-ahead-log mode owns the log; a missing file (no
    // content) falls through to setting the log aside.
    if (read.content && keepsWriteAheadLog(*read.content)) {
        QString detail;
        switch (recoverLeftLog(folder.filePath(name), &detail)) {
        case LogRecovery::Recovered:
            qCInfo(lcCore).noquote() << "the write-ahead log a program left beside" << folder.filePath(name)
                                     << "is laid into it";
            return std::nullopt;
        case LogRecovery::Busy:
            return failureOf(folder, name, action, FileFault::Busy);
        case LogRecovery::Failed:
            qCWarning(lcCore).noquote() << "cannot lay the write-ahead log" << folder.filePath(log) << "into"
                                        << folder.filePath(name) << ":" << detail;
            return failureOf(folder, name, action, FileFault::Other, folder.filePath(log), detail);
        }
    }
    // SQLite would lay this log over the file that stands there now, which it never belonged
    // to: what it holds went to a file that was replaced (or removed) while a program held it.
    const QString aside = damagedCopyPath(log);
    if (!folder.rename(log, aside)) {
        // errno is copied at once, before building the message can change it.
        const int error = errno;
        const QString why = qt_error_string(error);
        qCWarning(lcCore).noquote() << "cannot set aside" << folder.filePath(log) << ":" << why;
        return failureOf(folder, name, action, faultOfErrno(error), folder.filePath(log), why);
    }
    folder.sync();
    qCWarning(lcCore).noquote() << folder.filePath(log) << "is the write-ahead log of a file replaced while a program"
                                << "held it, not of" << folder.filePath(name)
                                << "; it is set aside as" << folder.filePath(aside) << "and its changes are not loaded";
    return std::nullopt;
}

std::optional<FileFailure> holdForReplacement(KeptFolder &folder, const QString &name, DatabaseFileHold &hold,
                                              QByteArray *content)
{
    if (std::optional<FileFailure> refusal = settleLeftLog(folder, name, FileFailure::Write))
        return refusal;
    // The refusal is marked as a Write, whatever action the log settling used, because the caller
    // is about to replace the file.
    KeptFolder::OwnRead read = folder.readOwn(name, [&hold](int fd) { return hold.take(fd); });
    if (read.refusal) {
        read.refusal->action = FileFailure::Write;
        return read.refusal;
    }
    // A program that opened the file between the two looks, and wrote.
    if (logHoldsChanges(folder, name)) {
        // The hold is released before reporting Busy, so a refused replacement leaves the file
        // unheld.
        hold.release();
        return failureOf(folder, name, FileFailure::Write, FileFault::Busy);
    }
    *content = read.content.value_or(QByteArray());
    return std::nullopt;
}
