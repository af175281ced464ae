#pragma once
// The saves of the settings: "param.ini" and the tables, each staged whole beside the file
// it replaces, read back, then renamed in (a set of both through commitParamSet), and the
// rule "stored, then in force" that every page's save follows.
#include "core/files/sqlutil.h"
#include "core/settings/settings.h"

#include <QReadWriteLock>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A recipient table whole from parallel lists (entry i of masks belongs to entry i of the
// addresses), with bound values, so an apostrophe is stored as it is.
TableRewrite emailRecipientsTable(const QStringList &recipients, const QStringList &eventFlags); // "smtprec.db"
TableRewrite smsRecipientsTable(const QStringList &phones, const QStringList &eventFlags);        // "smsrec.db"
// Rewrites a recipient table whole (replaceSettingsTable). The caller passes copies taken
// under settingsLock and calls without holding it. False when not saved, with the reason in
// failure.
bool saveEmailRecipients(const QStringList &recipients, const QStringList &eventFlags,
                         QString *failure = nullptr);
bool saveSmsRecipients(const QStringList &phones, const QStringList &eventFlags, QString *failure = nullptr);

// Writes keys to "param.ini" as the INI writer would (core/settings/iniwrite.h), through the
// folder's descriptor alone: the file is replaced whole by a staged copy, read back and
// found to hold the keys' values, never written in place, and the folder is synced before
// it returns. Returns false (with a warning, and the reason in words for the user in failure)
// when the file could not be written, or when the copy of a damaged file could not be kept,
// in which case nothing is written and a later call does not write these keys either.
// True when the file holds the keys, also when the folder could not be synced afterwards:
// the next start loads them unless a power cut comes first, and failure holds that warning.
// Any thread; holds the folder's guard (core/settings/paramfolder.h). A setter goes through
// storeThenPutInForce, which also wakes the sleeping threads.
bool writeParamKeys(const ParamKeys &keys, QString *failure = nullptr);

// Replaces one table of the settings file at path (in the "param" folder) by rewrite: its
// replacement is built in memory and written beside it whole, then renamed over it, and
// the folder is synced; a full disk, a failed statement or a file that is no database
// leaves the file as it was (and a missing one missing), with nothing behind. Other tables
// of the file are kept. False when nothing was replaced, with the reason in words for the
// user in failure, which the caller logs once; true when the file was replaced, also when
// the folder could not be synced afterwards (failure then holds the warning, logged here).
// Any thread; holds the guard.
bool replaceSettingsTable(const QString &path, const QString &namePrefix, const TableRewrite &rewrite,
                          QString *failure = nullptr);

// The table file of a set of settings in the "param" folder, and its new content (none:
// the file is left as it is).
struct TableStore
{
    QString path;
    std::optional<TableRewrite> rewrite;
};
// Stores one set of settings, its "param.ini" keys and its table, whole or not at all, as
// memory takes it whole or not at all: both files are staged in full before either is put
// in place (commitParamSet), so that whatever stops the program, the next start loads the
// previous set or the new one, never half of each. False, with the reason in failure, when
// the set was not stored; the caller puts it into force only on true, which it is also when
// the set is committed but not yet in place or not synced (the next start loads it; failure
// then holds the warning).
bool storeSettingsSet(const ParamKeys &keys, const TableStore &table, QString *failure);

// Stores the next self-test time just put into memory (stored) into "param.ini". The
// user's setter and the history thread both move it under settingsLock and store it after
// releasing the lock: whichever file write comes last, the file ends with what memory
// holds, as it is read again after the write. Any thread.
void storeSelfTestTime(const QString &stored);

// The one way a setter changes what the threads run on: store (the files), and only once
// that succeeded putInForce (which changes memory under the lock that guards it), so that
// a change the next start would not load never runs; then wake the sleeping threads
// (core/base/wakeup.h), once, when memory holds what they are to look at again (a report
// minute, a task, SMS switched on). False, with the reason in failure, when the change was
// not stored; nothing is then put into force. A change the next start loads is stored,
// whatever else failed (a folder sync, the last renames of a committed set): it is put in
// force and the caller sends what goes with it, and failure holds the warning for the page. hold, when given, is held for writing from
// the store to the put into force, for settings whose file another thread also writes
// (the schedule); putInForce then runs with it held. The wake comes after its release.
using SettingsStore = std::function<bool(QString *failure)>;
bool storeThenPutInForce(const SettingsStore &store, const std::function<void()> &putInForce, QString *failure,
                         QReadWriteLock *hold = nullptr);
// The same for a change of "param.ini" keys alone.
bool storeThenPutInForce(const ParamKeys &keys, const std::function<void()> &putInForce, QString *failure);
