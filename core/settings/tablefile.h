#pragma once
// A settings table file and the other programs that may hold it. Whether another connection
// holds the file is asked of SQLite's own locks (core/files/sqlutil), never of the size of a file
// beside it; a write-ahead log that no connection holds any more is laid into its file by
// SQLite, or set aside when it belongs to no file that stands there now. The loaders, the
// saves and the archive import ask here, each under the folder's guard (core/settings/paramfolder.h).
#include "core/files/keptfolder.h"
#include "core/files/sqlutil.h"

// What a write-ahead log left beside the table file name (in folder) becomes before the file
// is read or replaced: none there, or an empty one, stays as it is; one of a file that another
// connection holds makes the file busy; one no connection holds is laid into the file (which
// then keeps a rollback journal), or, when the file was not in that mode, is the log of a file
// replaced while a program held it and is set aside beside it ("-wal.damaged"), which the log
// tells once. The failure (of action) says why the file may not be used now; none when it may.
std::optional<FileFailure> settleLeftLog(KeptFolder &folder, const QString &name, FileFailure::Action action);

// Whether a write-ahead log of the table file name (in folder) stands there holding changes.
// Once its log is settled, one that does was written by a program that opened the file since.
bool logHoldsChanges(const KeptFolder &folder, const QString &name);

// Before the table file name (in folder) is replaced: settles its log as above, then takes
// hold of it (DatabaseFileHold) and reads its bytes through the held descriptor into content
// (empty for a file not there yet). The hold lasts until the caller's rename has put the new
// file in place. Why it may not be replaced now (a write failure; another program holds it:
// FileFault::Busy) when it may not.
std::optional<FileFailure> holdForReplacement(KeptFolder &folder, const QString &name, DatabaseFileHold &hold,
                                              QByteArray *content);
