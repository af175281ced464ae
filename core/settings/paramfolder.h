#pragma once
// The "param" folder as its writers share it: the one guard every writer holds from its
// first look at the folder to its last sync, the short-lived names a save puts beside the
// settings files, how a set of "param.ini" and a table goes in whole, and what a start
// makes of the names a stop left behind.
//
// Guard: ParamFolderGuard, over a process-wide recursive mutex. Every writer of the folder
// holds one: the "param.ini" and table saves (any thread), a set of both, the archive
// import, export and restore (GUI thread). Lock order: after scheduleListLock (the history
// thread saves the schedule holding it), before settingsLock (a writer asks the language of
// a failure under it). Never held across a dialog, a device, modem or network access, nor a
// write outside the folder (the export reads the files under it and writes after).
#include "core/files/keptfolder.h"
#include "core/settings/paramimport.h"

#include <QList>
#include <QRecursiveMutex>

#include <functional>
#include <memory>
#include <optional>

class ParamFolderGuard
{
public:
    // Waits for every other writer, then opens the folder (appPaths.paramDir when folder is
    // empty, beneath the data folder the start judged: core/files/datafolder). A set that an earlier save committed but could not put in place is completed
    // first; while that fails, refusal() says why and nothing may be written.
    explicit ParamFolderGuard(const QString &folder = QString());
    ~ParamFolderGuard();
    ParamFolderGuard(const ParamFolderGuard &) = delete;
    ParamFolderGuard &operator=(const ParamFolderGuard &) = delete;

    KeptFolder &folder() { return *m_folder; }
    const std::optional<FileFailure> &refusal() const { return m_refusal; }

private:
    QMutexLocker<QRecursiveMutex> m_lock;
    std::unique_ptr<KeptFolder> m_folder;
    std::optional<FileFailure> m_refusal;
};

// "param.ini", by name.
QString paramIniName();
// The settings files themselves, by name, in the folder: "param.ini", "smtprec.db",
// "smsrec.db" and "schedule.db". What an archive holds.
QStringList settingsFileNames();
// The three table files among them.
QStringList settingsTableNames();

// The short-lived names, each beside the file it belongs to:
//   "param.ini.saving-<pid>-<n>": a staged "param.ini", written whole beneath the folder's
//       descriptor, never past its save's commit (and any name that begins so: earlier
//       versions' writer left a ".lock" and temporary names beside it);
//   "<table>.new": a table's replacement, complete before it is renamed in;
//   "param.ini.with-<table>": a set's staged "param.ini", renamed to this name at the set's
//       commit: from then on the set is the one to load, and "<table>.new" belongs to it;
//   ".import-*": the archive import's staged files, kept copies and marks, and its end
//       mark ".import-done" (core/settings/paramimport.h);
//   "<table>.before": a set's table as it stood, kept by earlier versions of the program
//       while they wrote the set's "param.ini" after its table; "<table>.new-journal".
QString stagedParamIniName();
QString tableReplacementName(const QString &table);
QString setCommitName(const QString &table);
bool isShortLivedName(const QString &name);

// What a start found in the folder that it tells.
struct SettledFolder
{
    // Short-lived names neither put in place nor removed, being no file of the program's own
    // (another user's, a link, open to others' writes, no regular file): each with why.
    QList<FileFailure> leftovers;
    // Why the committed set could not be put in place: it is loaded from its committed names
    // (settingsLoadName) and put in place by the next writer or start.
    std::optional<FileFailure> notInPlace;
    // The tables of sets committed beside the one loaded (made by hand): not loaded.
    QStringList setsNotLoaded;
};

// At start, before the loaders, with the folder judged safe: puts back the files an import
// that did not end replaced (and removes those it added), completes a set whose commit
// name a stop left, puts back a table an earlier version kept aside, then removes every
// other short-lived name, and syncs. Each name is judged as the file it would become first
// (KeptFolder::entryRefusal). Each is logged.
SettledFolder settleParamFolder(KeptFolder &folder);

// The name the loaders read the settings file name from: its own, or its committed name
// while a set the start found committed is not yet in place.
QString settingsLoadName(const KeptFolder &folder, const QString &name);
// A settings file as the loaders read it: under settingsLoadName, judged and read through
// the folder's descriptor (KeptFolder::readOwn, with beforeRead). Holds off every writer
// while it reads.
KeptFolder::OwnRead readSettingsFile(const QString &name, const std::function<bool(int fd)> &beforeRead = {});

// Why a save of the settings file name may not go through the short-lived names it needs
// (a table's replacement, its set's commit name): one stands there that the start left as it
// is, being another user's, a link or no regular file. The failure names that leftover.
std::optional<FileFailure> leftoverRefusal(const KeptFolder &folder, const QString &name);

// Puts a set in place once both its files are staged in full: stagedIni (a staged
// "param.ini") and the table's replacement. Syncs the folder, renames the staged
// "param.ini" to the set's commit name (after which a start loads the new set whatever
// happens), then renames the table and "param.ini" into place, syncing after each. False,
// with the reason in failure (in the language lang), when the set was not stored: nothing
// has changed and the staged files are gone. True once the set is committed, also when it
// is not yet in place (the next writer, or the next start, completes it) or the commit
// could not be synced: failure then holds the warning (settingsKeptText,
// settingsUnsyncedText), and the set is to be put in force as stored.
bool commitParamSet(KeptFolder &folder, const QString &stagedIni, const QString &table, const QString &lang,
                    QString *failure);

// reason, followed by the words that tell the settings are kept and the next start loads
// them, in the language lang: for a set committed but not yet in place.
QString settingsKeptText(const QString &reason, const QString &lang);
// reason, followed by the words that tell the settings are in force but may not survive a
// power cut, in the language lang: for a save whose new file is in place although the
// sync of its folder failed.
QString settingsUnsyncedText(const QString &reason, const QString &lang);
