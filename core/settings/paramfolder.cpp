#include "core/settings/paramfolder.h"

#include "core/files/datafolder.h"

#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/files/paths.h"
#include "core/files/sqlutil.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
QRecursiveMutex paramFolderMutex;
// The table of a set committed that could not be put in place (by its save, or at start):
// the next guard completes it before anything else is written, and until then the loaders
// read it from its committed names. Empty when none. Guard: paramFolderMutex.
QString pendingSet;

// After the reason a set was not put in place although it was committed.
const char kSetPendingText[] =
    QT_TRANSLATE_NOOP("QObject", "%1; the new settings are kept and the next start loads them");
// After the reason a folder could not be synced once a new file was renamed into it.
const char kUnsyncedText[] =
    QT_TRANSLATE_NOOP("QObject", "%1; the new settings are in force, but may not survive a power cut");

// What the name of a save's staged copy of "param.ini" adds to the file's own name.
constexpr char kStagedCopyInfix[] = ".saving-";
// What a set's commit name adds to the name of "param.ini", before the table's name.
constexpr char kSetCommitInfix[] = ".with-";
// Left by earlier versions: a table kept aside during a set, and a replacement's journal.
constexpr char kEarlierBeforeSuffix[] = ".before";
constexpr char kEarlierJournalSuffix[] = "-journal";

QString why(const QString &name, const QString &path, const QString &lang)
{
    return fileFailureText(diagnoseWriteFailure(path + QLatin1Char('/') + name, qt_error_string(errno)), lang);
}

// Renames the table's replacement (when it is still there) and then the set's "param.ini"
// into place, with a sync after each: a power cut must never keep the second rename
// without the first, or the next start would find no commit name and no table to go with
// the new "param.ini".
bool completeSet(KeptFolder &folder, const QString &table)
{
    const QString replacement = tableReplacementName(table);
    if (folder.exists(replacement) && !(folder.rename(replacement, table) && folder.sync()))
        return false;
    return folder.rename(setCommitName(table), paramIniName()) && folder.sync();
}

// Removes the sets committed beside the set of table kept: the start loaded that one whole,
// and none of the others may be put in place over it later. What is not the user's own file
// stays. True when none is left.
bool removeSetsBeside(KeptFolder &folder, const QString &kept)
{
    bool removed = true;
    for (const QString &table : settingsTableNames()) {
        const QString commit = setCommitName(table);
        if (table == kept || !folder.exists(commit) || folder.entryRefusal(commit))
            continue;
        const QString replacement = tableReplacementName(table);
        if (folder.exists(replacement) && !folder.entryRefusal(replacement))
            removed = folder.remove(replacement) && removed;
        removed = folder.remove(commit) && removed;
    }
    return removed;
}

// Completes the set pendingSet names, when its commit name is still there. False, errno
// set, when it could not be.
bool completePendingSet(KeptFolder &folder)
{
    if (pendingSet.isEmpty() || !folder.exists(setCommitName(pendingSet)))
        return true;
    if (completeSet(folder, pendingSet)) {
        if (!removeSetsBeside(folder, pendingSet) || !folder.sync())
            qCWarning(lcCore).noquote() << "cannot remove the settings saved beside" << folder.filePath(pendingSet)
                                        << ":" << std::strerror(errno);
        return true;
    }
    const int error = errno;
    qCWarning(lcCore).noquote() << "the settings saved with" << folder.filePath(pendingSet)
                                << "could not be put in place:" << std::strerror(error);
    errno = error;
    return false;
}

// What the start tells of the folder as it found it, and each name it told, once.
class SettleReport
{
public:
    explicit SettleReport(SettledFolder &settled) : m_settled(settled) {}

    // A short-lived name that is not the program's own file: left as it stands, told once.
    void leave(const KeptFolder &folder, const QString &name, FileFault fault)
    {
        const QString path = folder.filePath(name);
        if (m_told.contains(path))
            return;
        m_told << path;
        m_settled.leftovers.append(FileFailure{FileFailure::Read, path, fault, path, QString()});
        qCWarning(lcCore).noquote() << "not put in place:" << path + ":"
                                    << failureReason(m_settled.leftovers.last(), QString()) + "; it is left as it is";
    }
    // Judges name as the file it would become; false, told, when it is not fit to be one.
    bool fit(const KeptFolder &folder, const QString &name)
    {
        const std::optional<FileFault> fault = folder.entryRefusal(name);
        if (fault)
            leave(folder, name, *fault);
        return !fault;
    }
    bool told(const KeptFolder &folder, const QString &name) const { return m_told.contains(folder.filePath(name)); }
    SettledFolder &settled() { return m_settled; }

private:
    SettledFolder &m_settled;
    QStringList m_told;
};
} // namespace

ParamFolderGuard::ParamFolderGuard(const QString &folder) : m_lock(&paramFolderMutex)
{
    const QString path = folder.isEmpty() ? appPaths.paramDir : folder;
    m_folder = keptProgramFolder(path);
    if (pendingSet.isEmpty() || path != appPaths.paramDir)
        return;
    if (completePendingSet(*m_folder))
        pendingSet.clear();
    else
        m_refusal = diagnoseWriteFailure(appPaths.paramIniPath, qt_error_string(errno));
}

ParamFolderGuard::~ParamFolderGuard() = default;

QString paramIniName()
{
    return QFileInfo(appPaths.paramIniPath).fileName();
}

QStringList settingsFileNames()
{
    return QStringList{paramIniName()} + settingsTableNames();
}

QStringList settingsTableNames()
{
    return {QFileInfo(appPaths.smtpRecDbPath).fileName(), QFileInfo(appPaths.smsRecDbPath).fileName(),
            QFileInfo(appPaths.scheduleDbPath).fileName()};
}

QString stagedParamIniName()
{
    // A name of its own for each save, by process and count: the staged copy is made as a
    // new file only (KeptFolder::writeNew), and what a save cut short left under an earlier
    // name, which the next start removes, stands in no later save's way.
    static std::atomic<unsigned> saves{0};
    return paramIniName() + QLatin1String(kStagedCopyInfix)
        + QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++saves);
}

QString tableReplacementName(const QString &table)
{
    return replacementPath(table);
}

QString setCommitName(const QString &table)
{
    return paramIniName() + QLatin1String(kSetCommitInfix) + table;
}

bool isShortLivedName(const QString &name)
{
    const QString ini = paramIniName();
    if (name.startsWith(ini + QLatin1String(kStagedCopyInfix)) || name.startsWith(ini + QLatin1String(kSetCommitInfix))
        || name.startsWith(QLatin1String(kImportNamePrefix)))
        return true;
    for (const QString &table : settingsTableNames()) {
        if (name == tableReplacementName(table) || name == table + QLatin1String(kEarlierBeforeSuffix)
            || name == tableReplacementName(table) + QLatin1String(kEarlierJournalSuffix))
            return true;
    }
    return false;
}

namespace {
// The set to load among those committed: a stop leaves at most one, as every writer completes
// a set before it commits another; more were made by hand, and then the first in the order
// of the tables is loaded whole and the others are told and removed, so that no start puts
// one in place over the other. A set whose table replacement is not fit is not loaded: its
// commit name goes, and the set in place stays whole. Empty when none is to be loaded.
QString committedSetToLoad(KeptFolder &folder, SettleReport &report)
{
    QString chosen;
    for (const QString &table : settingsTableNames()) {
        const QString commit = setCommitName(table);
        const QString replacement = tableReplacementName(table);
        if (!folder.exists(commit) || !report.fit(folder, commit))
            continue;
        const bool whole = !folder.exists(replacement) || report.fit(folder, replacement);
        if (whole && chosen.isEmpty()) {
            chosen = table;
            continue;
        }
        // The part that is no file of the user's was told, and stays as it is.
        if (whole)
            report.settled().setsNotLoaded << table;
        const bool removed = folder.remove(commit) && (!whole || folder.remove(replacement));
        qCWarning(lcCore).noquote() << "the settings saved with" << folder.filePath(table) << "are not loaded:"
                                    << (whole ? "they were left beside those saved with " + folder.filePath(chosen)
                                              : QStringLiteral("part of them is not the user's file"))
                                    << (removed ? QStringLiteral("; removed") : "; cannot remove them: " + qt_error_string(errno));
    }
    return chosen;
}
} // namespace

SettledFolder settleParamFolder(KeptFolder &folder)
{
    QMutexLocker locker(&paramFolderMutex);
    SettledFolder settled;
    SettleReport report(settled);
    pendingSet.clear();
    // An import holds the guard from its first write to its last, so no set is under way
    // beside one: the two are settled apart.
    bool changed = putBackCutShortImport(folder, [&](const QString &name) { return report.fit(folder, name); });
    // Only the program that holds the instance lock writes here, so every short-lived name
    // found at start was left by a stop. A set past its commit is the one to load; every
    // other name belongs to a save that never reached its commit, whose files are as they were.
    // Each is judged as the file it would become before it is put in place or removed: one
    // of another user, a link or no regular file is left as it is and told.
    const QString committed = committedSetToLoad(folder, report);
    for (const QString &table : settingsTableNames()) {
        // An earlier version renamed a set's table in before it wrote "param.ini", keeping
        // the table as it stood under this name until then: found, that "param.ini" was
        // most likely never written, and the table goes back with the set it belongs to.
        const QString before = table + QLatin1String(kEarlierBeforeSuffix);
        if (table == committed || !folder.exists(before) || !report.fit(folder, before))
            continue;
        if (folder.rename(before, table)) {
            changed = true;
            qCInfo(lcCore).noquote() << "put" << folder.filePath(table) << "back as it stood before a save that did not end";
        }
    }
    if (!committed.isEmpty()) {
        if (completeSet(folder, committed)) {
            qCInfo(lcCore).noquote() << "completed the save of" << paramIniName() << "and" << committed
                                     << "that a stop cut short";
        } else {
            // The loaders read the set from its committed names until a writer, or the next
            // start, puts it in place; what it needs stays.
            const int error = errno;
            pendingSet = committed;
            settled.notInPlace = diagnoseWriteFailure(appPaths.paramIniPath, qt_error_string(error));
            qCWarning(lcCore).noquote() << "the settings saved with" << folder.filePath(committed)
                                        << "could not be put in place:" << std::strerror(error)
                                        << "; they are loaded from" << setCommitName(committed) << "and not yet in place";
            return settled;
        }
    }
    for (const QString &name : folder.entryNames()) {
        if (!isShortLivedName(name) || report.told(folder, name) || !report.fit(folder, name))
            continue;
        if (folder.remove(name)) {
            changed = true;
            qCInfo(lcCore).noquote() << "removed" << folder.filePath(name) << "left by a save that did not end";
        } else {
            qCWarning(lcCore).noquote() << "cannot remove" << folder.filePath(name) << "left by a save that did not end:"
                                        << std::strerror(errno);
        }
    }
    if (changed && !folder.sync())
        qCWarning(lcCore).noquote() << "cannot sync" << folder.path() << ":" << std::strerror(errno);
    return settled;
}

QString settingsLoadName(const KeptFolder &folder, const QString &name)
{
    QMutexLocker locker(&paramFolderMutex);
    if (pendingSet.isEmpty() || !folder.exists(setCommitName(pendingSet)))
        return name;
    if (name == paramIniName())
        return setCommitName(pendingSet);
    if (name == pendingSet && folder.exists(tableReplacementName(name)))
        return tableReplacementName(name);
    return name;
}

KeptFolder::OwnRead readSettingsFile(const QString &name, const std::function<bool(int fd)> &beforeRead)
{
    // No writer between the choice of the name and the read; but no try to put a set in
    // place either, which the start made and told once.
    QMutexLocker locker(&paramFolderMutex);
    const std::unique_ptr<KeptFolder> folder = keptProgramFolder(appPaths.paramDir);
    const QString loadName = settingsLoadName(*folder, name);
    KeptFolder::OwnRead read = folder->readOwn(loadName, beforeRead);
    // What another user could have written when the start found it is not taken, though
    // the start has closed it since.
    if (read.content) {
        if (std::optional<FileFailure> open = foundOpenOver(folder->filePath(loadName)))
            return KeptFolder::OwnRead{std::nullopt, open};
    }
    return read;
}

std::optional<FileFailure> leftoverRefusal(const KeptFolder &folder, const QString &name)
{
    QStringList needed;
    if (settingsTableNames().contains(name))
        needed << tableReplacementName(name) << setCommitName(name);
    for (const QString &leftover : std::as_const(needed)) {
        if (!folder.exists(leftover))
            continue;
        const std::optional<FileFault> fault = folder.entryRefusal(leftover);
        // What a stop of the program's own left there, the save replaces.
        if (fault && fault != FileFault::OthersWrite)
            return FileFailure{FileFailure::Write, folder.filePath(name), *fault, folder.filePath(leftover), QString()};
    }
    return std::nullopt;
}

QString settingsKeptText(const QString &reason, const QString &lang)
{
    return ThreadTranslator(lang).translate("QObject", kSetPendingText).arg(reason);
}

QString settingsUnsyncedText(const QString &reason, const QString &lang)
{
    return ThreadTranslator(lang).translate("QObject", kUnsyncedText).arg(reason);
}

bool commitParamSet(KeptFolder &folder, const QString &stagedIni, const QString &table, const QString &lang,
                    QString *failure)
{
    const QString commitName = setCommitName(table);
    const auto discard = [&](const QString &reason) {
        folder.remove(stagedIni);
        folder.remove(commitName);
        folder.remove(tableReplacementName(table));
        qCWarning(lcCore).noquote() << "settings not saved to" << folder.filePath(paramIniName()) << "and" << table << ":"
                                    << reason;
        if (failure)
            *failure = reason;
        return false;
    };
    // From the commit on, the new set is what the next start loads: the save stands, and
    // the words say what it lacks. Taking it back would need more writes that may fail too.
    const auto pending = [&](const QString &reason, const QString &said) {
        qCWarning(lcCore).noquote() << "the settings saved with" << folder.filePath(table)
                                    << "are committed but not yet in place:" << reason;
        pendingSet = table;
        if (failure)
            *failure = said;
        return true;
    };
    // The staged files' names first: the commit name must never reach the disk without them.
    if (!folder.sync())
        return discard(why(table, folder.path(), lang));
    if (!folder.rename(stagedIni, commitName))
        return discard(why(paramIniName(), folder.path(), lang));
    if (!folder.sync()) {
        // Nothing is in place yet: taking the commit name back leaves the old set whole.
        const QString reason = why(paramIniName(), folder.path(), lang);
        if (!folder.remove(commitName))
            return pending(reason, settingsUnsyncedText(reason, lang));
        folder.sync();
        return discard(reason);
    }
    if (completeSet(folder, table))
        return true;
    const QString reason = why(paramIniName(), folder.path(), lang);
    return pending(reason, settingsKeptText(reason, lang));
}
