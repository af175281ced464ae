#pragma once
// The data folder as the start judged it. The start opens it once, by the walk that judges
// every folder on the way and every link (core/files/pathtrust), before it claims, makes, tightens
// or loads anything in it; the instance's lock, "param", the history folders and the
// compiled pages are then opened beneath that one descriptor, so that what was judged is
// what is used, whatever another user renames meanwhile. A data folder that the walk refuses
// is neither made, tightened, locked nor written: the start box says why.
//
// Written by the GUI thread at start (and by tests between starts), before any worker thread
// exists; afterwards read-only, from any thread.
#include "core/files/filefaults.h"
#include "core/files/pathtrust.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KeptFolder;

// Opens the data folder at path for this run (made 0700 when missing, as is each missing
// folder above it, with mkdirat beneath the folder judged before it), giving up one held
// before. Refused, holding nothing: a folder on the way that another user owns or may change,
// a link of another user's, a data folder of another user's, or one that could not be
// reached; the failure says which. A data folder of the user's that others may change or
// enter is held as it was found: the start closes it (createAppFolders) once it has judged
// what it holds.
std::optional<FileFailure> openDataFolder(const QString &path);
// The same, unless the folder held is already the one for path (and is still there).
std::optional<FileFailure> keepDataFolderOpen(const QString &path);
// The descriptor held (-1 when none is, or the folder was refused), and its path.
int dataFolderHandle();
QString dataFolderPath();
// Why the data folder was refused (none while one is held).
std::optional<FileFailure> dataFolderRefusal();

// A folder of the program's own: one directly in the data folder opened beneath the
// descriptor held (made when make), any other (a link of the user's to another disk in the
// data folder, a build tree's history folders) by openJudgedFolder. fd as openJudgedFolder's.
JudgedFolder openProgramFolder(const QString &path, bool make);
// "param" (or folder, when given) as a KeptFolder, opened beneath the data folder held when
// it lies in it.
std::unique_ptr<KeptFolder> keptProgramFolder(const QString &path);

// What the start found open to other users' writes, before it took it back to owner-only:
// the data folder, "param", the history folders in the data folder, and their files. What is
// beneath such an entry could have been written by another user when the start found it:
// its settings are not loaded this run.
void noteFoundOpen(const QString &path);
// Forgets what a start before found (a start judges afresh).
void forgetFoundOpen();
QStringList foundOpenToOthers();
// The first entry found open that is path or a folder above it: a failure (action Read,
// OthersWrite) naming it as the culprit.
std::optional<FileFailure> foundOpenOver(const QString &path);
