#pragma once
// The archive import as the "param" folder sees it: how the settings files of an archive go
// in whole, and what a start makes of an import a stop cut short. The archive's reading and
// checks, and the words for the user, stay with the import's caller (ui/configarchive).
//
// The protocol, each step on the disk before the next begins:
//   1. every file is written in full under a staged name (".import-new-<n>");
//   2. every file about to be replaced keeps a second name (importKeptName: a hard link, or a
//      copy written whole under ".import-copying-<n>" first), every file about to be added a
//      mark (importAbsentName); the folder is synced;
//   3. every staged file is renamed into place; the folder is synced;
//   4. the end mark ".import-done" is written; the folder is synced;
//   5. the kept copies and marks are removed and the folder synced, and only then the end
//      mark, synced again: a mark gone while a copy stays would have the next start put the
//      old file back over a finished import.
// A start that finds no end mark puts back every kept copy and removes every file marked
// absent (putBackCutShortImport): it loads the settings as they were before. Past the mark,
// what is left is removed as any other short-lived name (core/settings/paramfolder.h).
//
// Every function here runs with the folder's guard held (ParamFolderGuard).
#include "core/files/keptfolder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

inline constexpr const char *kImportNamePrefix = ".import-";
inline constexpr const char *kImportDoneName = ".import-done";
// name: the settings file's own name, which these hold percent-encoded.
QString importKeptName(const QString &name);
QString importAbsentName(const QString &name);

// One settings file of an archive: its name in the folder and its new content.
struct ImportFile
{
    QString name;
    QByteArray data;
};

// Test seam, asked before each staged file is renamed into place, with its target's path;
// false fails that rename as the file system would.
using ImportRenameCheck = std::function<bool(const QString &target)>;

// Puts files into folder by the protocol above. A file whose name stands for something other
// than a regular file (a folder, say) refuses the whole import before anything is written.
// True once every file is in place and synced (also when a kept copy or the end mark could not be removed
// after: the next start removes it). False when the import did not go through: the folder
// is put back as it was, or, where that failed, keeps the copies and marks the next start
// puts back. Each failure is logged. A table file another program holds (or one that may not be
// replaced for another reason) refuses the import before anything is replaced, with why in
// refusal.
bool importSettingsFiles(KeptFolder &folder, const QList<ImportFile> &files, const ImportRenameCheck &mayRename = {},
                         std::optional<FileFailure> *refusal = nullptr);

// At start, when the folder holds no end mark: puts back each file an import that did not
// end replaced, and removes each it added. fit judges a kept copy or mark as the file it
// would become, and tells it when it is not fit to be one; one that is not stays as it is.
// True when something changed (the folder of each change is synced).
bool putBackCutShortImport(KeptFolder &folder, const std::function<bool(const QString &name)> &fit);
