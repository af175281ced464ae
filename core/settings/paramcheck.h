#pragma once
// "param.ini" as the start found it, for the loaders and the saves of the settings
// (core/settings/settingsload.cpp, core/settings/settingssave.cpp); callers outside core use core/settings/settings.h.
// The start-up check (checkParamIni) decides, before any thread starts, whether the file may
// be read and saved, and keeps a damaged file's copy before it is first rewritten.
#include "core/files/filefaults.h"
#include "core/settings/inivalues.h"
#include "core/files/keptfolder.h"

#include <QString>
#include <QVariant>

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
