#pragma once
// The start's check of "param.ini": whether, as the start found it, the file may be read
// and saved, the copy of a damaged file kept before it is first rewritten, and the report
// of what the check found, for the window to tell once. The check runs before any thread
// starts; the loaders and the saves (settingsload.cpp, settingssave.cpp) read its verdict
// through the second part of this header.
#include "core/files/filefaults.h"
#include "core/files/keptfolder.h"
#include "core/settings/inivalues.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The stored language as it stands in "param.ini", read without the start-up check and
// without the INI reader ("1" when the file or the key is missing): for a start that does
// not own the settings folder and so may rewrite nothing in it.
QString storedLangReadOnly();

// Looks at "param.ini" once at start, before the loaders, once the folder is settled
// (settleParamFolder, in a folder that is the user's alone): a file that does not parse
// (binary garbage, UTF-16, NUL bytes) leaves the loaders on defaults, so it is named in
// one warning, and writeParamKeys keeps a copy of it as "param.ini.damaged" (replacing
// an older copy) before it first rewrites the file. A file (or folder) this user cannot
// read, or that may not be (another user's or a link, or in a folder others may change,
// core/files/pathtrust on the descriptor read), is named in one warning too; it is then neither
// read nor rewritten in this run.
// False when the file is damaged, unreadable or not to be written through.
bool checkParamIni();

// What checkParamIni found wrong with "param.ini", for the window to tell once.
struct ParamIniTrouble
{
    bool found = false; // any of what follows
    bool damaged = false; // the file does not parse; the three below tell more

    // The settings that load as their defaults because of it; empty: every one.
    QStringList defaulted;
    // The file as it was is kept as its damaged copy already (else before the next save).
    bool copyKept = false;
    // The file could not be set aside: nothing is saved while it stays.
    bool unsaved = false;
    // The file or its folder could not be read: every setting loads as its default, and the
    // file is neither read nor written for the rest of the run.
    std::optional<FileFailure> unread;
    // The file or its folder may not be written through (KeptFolder::writeRefusal).
    std::optional<FileFailure> notWritten;
    // Settings tables not loaded (their settings load as defaults), each with why: another
    // user's, a link, open to others' writes, busy, unreadable.
    QList<FileFailure> tablesUnread;
    // What a stop left that the start did not put in place, nor remove (SettledFolder).
    QList<FileFailure> leftovers;
    // The settings saved last are loaded from their committed names: they could not be put
    // in place, for this reason; no setting is saved until they are.
    std::optional<FileFailure> notInPlace;
    // The tables of sets committed beside the one loaded, not loaded.
    QStringList setsNotLoaded;
    // What other users could change when the start found it (the data folder, "param", a
    // history folder, a file in one), closed to them since: the settings in it or beneath it
    // are not loaded this run (unread, tablesUnread).
    QStringList foundOpen;
    // Settings files larger than any the program writes, each set aside under its damaged
    // copy's name: their settings load as defaults.
    QStringList setAside;
};
// Hands over what the last checkParamIni found, once; later calls find nothing.
ParamIniTrouble takeParamIniTrouble();

// What the loaders and the saves ask of the check.

// "param.ini" as the loaders read it: nothing while it cannot be read safely, else the file
// under the name the start chose (readSettingsFile), judged on the descriptor it is read
// through; one that may not be read was told by the start-up check.
IniReading paramIniForLoaders();

// A NUL byte is nothing anyone types: it is damage, and its setting loads as the default
// (the start-up check names it).
bool holdsNul(const QVariant &value);

// A settings table the start could not read, for the window to tell (ParamIniTrouble).
void noteTableUnread(const FileFailure &refusal);

// False, with the reason in failure, while "param.ini" cannot be read as the start could not
// read it: a new file would keep what this one holds, which is not to be read. Judged again
// on folder at each save. The caller holds the folder's guard.
bool paramIniSavable(KeptFolder &folder, QString *failure);

// Before a save first rewrites a "param.ini" the start found damaged: keeps its copy. False,
// with the reason in failure, when the copy could not be kept: the file is not rewritten.
// The caller holds the folder's guard.
bool keepDamagedParamIniBeforeSave(KeptFolder &folder, QString *failure);
