#include "core/paramfolder.h"

#include "core/logging.h"
#include "core/paths.h"
#include "core/sqlutil.h"
#include "core/translation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {
QRecursiveMutex paramFolderMutex;
// Set when a committed set could not be put in place by its save: the next guard completes
// it before anything else is written. Guard: paramFolderMutex.
bool setPending = false;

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
// What an import's kept copy and its mark of an added file add to the file's path.
constexpr char kImportKeptPrefix[] = ".import-kept-";
constexpr char kImportAbsentPrefix[] = ".import-absent-";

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

// Completes every set a save committed. False, errno set, when one could not be.
bool completeCommittedSets(KeptFolder &folder, bool atStart)
{
    for (const QString &table : settingsTableNames()) {
        if (!folder.exists(setCommitName(table)))
            continue;
        if (!completeSet(folder, table)) {
            const int error = errno;
            qCWarning(lcCore).noquote() << "the settings saved with" << folder.filePath(table)
                                        << "could not be put in place:" << std::strerror(error);
            errno = error;
            return false;
        }
        if (atStart)
            qCInfo(lcCore).noquote() << "completed the save of" << paramIniName() << "and" << table
                                     << "that a stop cut short";
    }
    return true;
}

// The folder beneath root that holds the file relative names, opened without following a
// link (the last one opened kept in opened); null when it is not there.
KeptFolder *importTargetFolder(KeptFolder &root, const QString &relative, QString *name,
                               std::unique_ptr<KeptFolder> &opened)
{
    QStringList parts = relative.split(QLatin1Char('/'));
    *name = parts.takeLast();
    KeptFolder *folder = &root;
    for (const QString &part : parts + QStringList{*name}) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return nullptr;
    }
    for (const QString &part : parts) {
        opened = std::make_unique<KeptFolder>(*folder, part, false);
        folder = opened.get();
    }
    return folder->isOpen() ? folder : nullptr;
}

// An import that did not mark its end may have replaced some of its files and not others:
// each file it replaced goes back from its kept copy and each file it added goes, so the
// start loads the settings as they were before it. True when something changed.
bool putBackCutShortImport(KeptFolder &folder)
{
    if (folder.exists(QLatin1String(kImportDoneName)))
        return false;
    bool changed = false;
    for (const QString &name : folder.fileNames()) {
        const bool kept = name.startsWith(QLatin1String(kImportKeptPrefix));
        if (!kept && !name.startsWith(QLatin1String(kImportAbsentPrefix)))
            continue;
        const qsizetype prefix = qstrlen(kept ? kImportKeptPrefix : kImportAbsentPrefix);
        const QString relative = QUrl::fromPercentEncoding(name.mid(prefix).toUtf8());
        QString file;
        std::unique_ptr<KeptFolder> opened;
        KeptFolder *target = importTargetFolder(folder, relative, &file, opened);
        if (!target) {
            if (kept)
                qCWarning(lcCore).noquote() << "cannot put back" << folder.filePath(relative)
                                            << "from" << folder.filePath(name) << ": its folder is gone";
            continue;
        }
        const bool done = kept ? folder.renameInto(name, *target, file) : target->remove(file);
        if (!done) {
            qCWarning(lcCore).noquote() << "cannot put back" << target->filePath(file)
                                        << "as it stood before an import that did not end:" << qt_error_string(errno);
            continue;
        }
        changed = true;
        target->sync();
        qCInfo(lcCore).noquote() << (kept ? "put back" : "removed") << target->filePath(file)
                                 << "as it stood before an import that did not end";
    }
    return changed;
}
} // namespace

ParamFolderGuard::ParamFolderGuard(const QString &folder) : m_lock(&paramFolderMutex)
{
    const QString path = folder.isEmpty() ? appPaths.paramDir : folder;
    m_folder = std::make_unique<KeptFolder>(path);
    if (!setPending || path != appPaths.paramDir)
        return;
    if (completeCommittedSets(*m_folder, false))
        setPending = false;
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
    // A name of its own for each save, so that no settings object of the process holds what
    // an earlier save left there.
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

QString importKeptName(const QString &relative)
{
    return QLatin1String(kImportKeptPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(relative));
}

QString importAbsentName(const QString &relative)
{
    return QLatin1String(kImportAbsentPrefix) + QString::fromLatin1(QUrl::toPercentEncoding(relative));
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

void settleParamFolder(KeptFolder &folder)
{
    QMutexLocker locker(&paramFolderMutex);
    // An import holds the guard from its first write to its last, so no set is under way
    // beside one: the two are settled apart.
    bool changed = putBackCutShortImport(folder);
    // Only the program that holds the instance lock writes here, so every short-lived name
    // found at start was left by a stop. A set past its commit is the one to load; every
    // other name belongs to a save that never reached its commit, whose files are as they were.
    for (const QString &table : settingsTableNames()) {
        // An earlier version renamed a set's table in before it wrote "param.ini", keeping
        // the table as it stood under this name until then: found, that "param.ini" was
        // most likely never written, and the table goes back with the set it belongs to.
        const QString before = table + QLatin1String(kEarlierBeforeSuffix);
        if (folder.exists(setCommitName(table)) || !folder.isFile(before))
            continue;
        if (folder.rename(before, table)) {
            changed = true;
            qCInfo(lcCore).noquote() << "put" << folder.filePath(table) << "back as it stood before a save that did not end";
        }
    }
    // One that cannot be completed keeps what it needs for the next writer, or start.
    setPending = !completeCommittedSets(folder, true);
    if (setPending)
        return;
    for (const QString &name : folder.fileNames()) {
        if (!isShortLivedName(name))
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
        setPending = true;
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
