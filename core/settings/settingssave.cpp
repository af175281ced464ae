// The saves of the settings: "param.ini" and the tables staged whole beside the files they
// replace, read back, then renamed in (a set of both through commitParamSet), and the rule
// "stored, then in force" that every page's save follows.
#include "core/settings/settingssave.h"

#include "core/base/logging.h"
#include "core/base/translation.h"
#include "core/base/wakeup.h"
#include "core/files/paths.h"
#include "core/settings/inivalues.h"
#include "core/settings/iniwrite.h"
#include "core/settings/paramcheck.h"
#include "core/settings/paramfolder.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"
#include "core/settings/settingsload.h"
#include "core/settings/tablefile.h"

#include <QFileInfo>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <cerrno>
#include <optional>

#include <sys/stat.h>

namespace {
// A value with NUL would be stored, but loads as damage (core/settings/paramcheck.h), and one that is no
// valid UTF-16 (a lone surrogate) cannot be kept whole in every form: neither is taken from a
// form. A scrambled password holds NUL where the password held the control character of
// its key at that place.
const char kUnkeptValueText[] = QT_TRANSLATE_NOOP("QObject", "%1 holds a character that a setting cannot keep");

// Whether the staged file holds what was written, and each key the value it was given, as
// the reader will take it.
bool holdsSavedValues(const std::optional<QByteArray> &staged, const QByteArray &written, const ParamKeys &keys)
{
    if (!staged || *staged != written)
        return false;
    const IniReading reading(written);
    return std::all_of(keys.begin(), keys.end(), [&reading](const auto &kv) {
        return iniTopLevelText(reading, kv.first) == kv.second.toString();
    });
}

// Why a writer of the folder may not write name in it now, in the log and in failure; true
// when it may. Every writer asks at each save, on the folder it then writes through: the
// folder may change while the program runs.
bool mayWrite(const ParamFolderGuard &guard, KeptFolder &folder, const QString &name, QString *failure)
{
    std::optional<FileFailure> refusal = guard.refusal();
    if (!refusal)
        refusal = folder.writeRefusal(name);
    if (!refusal)
        refusal = leftoverRefusal(folder, name);
    if (!refusal)
        return true;
    qCWarning(lcCore).noquote() << "not saved:" << fileFailureText(*refusal, QString())
                                << "(" + (refusal->culprit.isEmpty() ? refusal->path : refusal->culprit) + ")";
    if (failure)
        *failure = fileFailureText(*refusal, currentLang());
    return false;
}

// Writes keys into a staged copy of "param.ini" beneath folder, whole and checked, owner-
// only, under a name of its own (stagedParamIniName), which it gives in staged. False, with
// a warning and the reason in failure, when it could not: nothing is then left behind. The
// caller holds the folder's guard: a save staged from the file as it stands must be the
// next to replace it, or it would put back what another writer replaced meanwhile.
bool stageParamKeys(const ParamFolderGuard &guard, KeptFolder &folder, const ParamKeys &keys, QString *staged,
                    QString *failure)
{
    for (const auto &[key, value] : keys) {
        if (!holdsNul(value) && value.toString().isValidUtf16())
            continue;
        qCWarning(lcCore).noquote() << "not saved:" << key << "holds a character that a setting cannot keep";
        if (failure)
            *failure = ThreadTranslator(currentLang()).translate("QObject", kUnkeptValueText).arg(key);
        return false;
    }
    if (!paramIniSavable(folder, failure) || !mayWrite(guard, folder, paramIniName(), failure)
        || !keepDamagedParamIniBeforeSave(folder, failure))
        return false;
    const QString name = stagedParamIniName();
    const auto failed = [&](int error, const QString &detail = QString()) {
        FileFailure why = diagnoseWriteFailure(appPaths.paramIniPath, detail.isEmpty() ? qt_error_string(error) : detail);
        // The room a full disk lacked is free again once the staged copy is gone.
        if (why.fault == FileFault::Other && faultOfErrno(error) != FileFault::Other)
            why = FileFailure{FileFailure::Write, appPaths.paramIniPath, faultOfErrno(error), QString(), QString()};
        folder.remove(name);
        qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + appPaths.paramIniPath + ")";
        if (failure)
            *failure = fileFailureText(why, currentLang());
        return false;
    };
    // The file is read and written through the folder's descriptor alone: the INI writer,
    // which takes a name only, would be handed one that leads through /proc, which need not
    // be there (and where it is not, the writer makes real folders of that name).
    struct stat entry {};
    std::optional<QByteArray> current = QByteArray();
    if (folder.status(paramIniName(), &entry)) {
        // A file the user closed to writes (or made immutable) is not replaced behind it.
        if (!folder.writable(paramIniName()))
            return failed(errno);
        current = folder.read(paramIniName());
    } else if (errno != ENOENT) {
        current.reset();
    }
    if (!current)
        return failed(errno);
    // Every key the file holds is kept, in the form and order the INI writer gives them.
    const QByteArray content = iniWithValues(*current, keys);
    if (!folder.writeNew(name, content))
        return failed(errno);
    // Read back whole before it replaces the file: a save is told done only when the file
    // holds the values saved.
    const std::optional<QByteArray> written = folder.read(name);
    if (!written)
        return failed(errno);
    if (!holdsSavedValues(written, content, keys))
        return failed(0, QStringLiteral("the file did not read back as it was written"));
    *staged = name;
    return true;
}

// Writes the replacement of the table file name beneath folder, whole and synced
// (tableReplacementName), without renaming it in; hold keeps the file from other programs'
// writes until the caller's rename (holdForReplacement). False, with the reason in failure,
// when it could not: nothing is then left behind.
bool stageTable(KeptFolder &folder, const QString &name, const QString &namePrefix, const TableRewrite &rewrite,
                DatabaseFileHold &hold, QString *failure)
{
    const QString replacement = tableReplacementName(name);
    const auto failed = [&](const QString &detail) {
        if (failure)
            *failure = fileFailureText(diagnoseWriteFailure(folder.filePath(name), detail), currentLang());
        folder.remove(replacement);
        return false;
    };
    // One a crash left.
    if (!folder.remove(replacement))
        return failed(qt_error_string(errno));
    // A file another program holds is not replaced under it: what it writes next would be
    // lost, or laid over the new file.
    QByteArray current;
    if (const std::optional<FileFailure> refusal = holdForReplacement(folder, name, hold, &current)) {
        if (failure)
            *failure = fileFailureText(*refusal, currentLang());
        return false;
    }
    QByteArray database;
    QString detail;
    if (!rewrittenDatabase(namePrefix, current, rewrite, &database, &detail)) {
        // SQLite's words name the statement: detail for the trace, not the page.
        qCDebug(lcCore).noquote() << "rewriting" << rewrite.table << "of" << folder.filePath(name) << "failed:" << detail;
        folder.remove(replacement);
        if (failure)
            *failure = fileFailureText(FileFailure{FileFailure::Write, folder.filePath(name), FileFault::NotOwnTable, {}, {}},
                                       currentLang());
        return false;
    }
    if (!folder.writeNew(replacement, database))
        return failed(qt_error_string(errno));
    return true;
}

// The reason a rename into the folder failed, for a file name in it; errno tells.
bool renameFailed(KeptFolder &folder, const QString &name, const QString &staged, QString *failure)
{
    const FileFailure why = diagnoseWriteFailure(folder.filePath(name), qt_error_string(errno));
    folder.remove(staged);
    qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + folder.filePath(name) + ")";
    if (failure)
        *failure = fileFailureText(why, currentLang());
    return false;
}

// When the rename succeeded and only the sync after it failed: the file holds the new
// settings, which the next start loads unless a power cut comes first. The save stands
// (undoing it would take another write, which may fail as well): it is put in force and
// sent like any other, and failure holds the warning.
bool syncFailed(KeptFolder &folder, const QString &name, QString *failure)
{
    const FileFailure why = diagnoseWriteFailure(folder.filePath(name), qt_error_string(errno));
    qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + folder.filePath(name)
            + "); the new file is in place, but the folder could not be synced: it may not survive a power cut";
    if (failure)
        *failure = settingsUnsyncedText(fileFailureText(why, currentLang()), currentLang());
    return true;
}

TableRewrite recipientsTable(const QString &path, const QStringList &addresses, const QStringList &masks)
{
    const TableShape shape = *settingsTableShape(QFileInfo(path).fileName());
    TableRewrite rewrite{shape.table, shape.createSql(), shape.insertSql(), {}};
    rewrite.rows.reserve(addresses.size());
    for (int i = 0; i < addresses.size(); ++i)
        rewrite.rows.append({addresses.at(i), masks.value(i)});
    return rewrite;
}

bool saveRecipients(const QString &connection, const QString &path, const TableRewrite &rewrite, QString *failure)
{
    QString reason;
    const bool saved = replaceSettingsTable(path, connection, rewrite, &reason);
    if (!saved)
        qCWarning(lcCore).noquote() << "recipients not saved to" << path << ":" << reason;
    // Saved, it may carry a warning.
    if (failure)
        *failure = reason;
    return saved;
}
} // namespace

bool writeParamKeys(const ParamKeys &keys, QString *failure)
{
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    QString staged;
    if (!stageParamKeys(guard, folder, keys, &staged, failure))
        return false;
    if (!folder.rename(staged, paramIniName()))
        return renameFailed(folder, paramIniName(), staged, failure);
    return folder.sync() || syncFailed(folder, paramIniName(), failure);
}

bool replaceSettingsTable(const QString &path, const QString &namePrefix, const TableRewrite &rewrite,
                          QString *failure)
{
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    const QString name = QFileInfo(path).fileName();
    DatabaseFileHold hold;
    if (!mayWrite(guard, folder, name, failure) || !stageTable(folder, name, namePrefix, rewrite, hold, failure))
        return false;
    if (!folder.rename(tableReplacementName(name), name))
        return renameFailed(folder, name, tableReplacementName(name), failure);
    return folder.sync() || syncFailed(folder, name, failure);
}

bool storeSettingsSet(const ParamKeys &keys, const TableStore &table, QString *failure)
{
    if (!table.rewrite)
        return writeParamKeys(keys, failure);
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    const QString name = QFileInfo(table.path).fileName();
    QString staged;
    // The table goes first: of the two it is the larger write, the one a nearly full disk
    // refuses. Neither file in place is touched until both are staged whole.
    if (!mayWrite(guard, folder, name, failure))
        return false;
    DatabaseFileHold hold;
    if (!stageTable(folder, name, QStringLiteral("save") + table.rewrite->table, *table.rewrite, hold, failure)) {
        qCWarning(lcCore).noquote() << "settings not saved to" << folder.filePath(name) << ":"
                                    << (failure ? *failure : QString());
        return false;
    }
    if (!stageParamKeys(guard, folder, keys, &staged, failure)) {
        folder.remove(tableReplacementName(name));
        return false;
    }
    return commitParamSet(folder, staged, name, currentLang(), failure);
}

void storeSelfTestTime(const QString &stored)
{
    const QLatin1String key = paramKey(&DeviceSettings::strNextTestTime);
    writeParamKeys({{key, stored}});
    QString held;
    {
        QReadLocker locker(&settingsLock);
        held = deviceSettings.strNextTestTime;
    }
    if (held != stored)
        writeParamKeys({{key, held}});
}

bool storeThenPutInForce(const SettingsStore &store, const std::function<void()> &putInForce, QString *failure,
                         QReadWriteLock *hold)
{
    bool stored;
    {
        QWriteLocker locker(hold);
        stored = store(failure);
        if (stored)
            putInForce();
    }
    // Whether or not anything changed: a look costs a sleeper little.
    wakeAllSleepers();
    return stored;
}

bool storeThenPutInForce(const ParamKeys &keys, const std::function<void()> &putInForce, QString *failure)
{
    return storeThenPutInForce([&keys](QString *reason) { return writeParamKeys(keys, reason); }, putInForce,
                               failure);
}

TableRewrite emailRecipientsTable(const QStringList &recipients, const QStringList &eventFlags)
{
    return recipientsTable(appPaths.smtpRecDbPath, recipients, eventFlags);
}

TableRewrite smsRecipientsTable(const QStringList &phones, const QStringList &eventFlags)
{
    return recipientsTable(appPaths.smsRecDbPath, phones, eventFlags);
}

bool saveEmailRecipients(const QStringList &recipients, const QStringList &eventFlags, QString *failure)
{
    return saveRecipients(QStringLiteral("saveemailrec"), appPaths.smtpRecDbPath,
                          emailRecipientsTable(recipients, eventFlags), failure);
}

bool saveSmsRecipients(const QStringList &phones, const QStringList &eventFlags, QString *failure)
{
    return saveRecipients(QStringLiteral("savesmsrec"), appPaths.smsRecDbPath, smsRecipientsTable(phones, eventFlags),
                          failure);
}

