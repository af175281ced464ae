#pragma once
// Export, import and restore of the "param" folder: the bodies of MainWindow's three
// archive slots. GUI thread only; every question to the user goes through dialogs().
// An export says where the archive went or why there is none, an import that is refused
// says why; nothing is reloaded: what the folder holds takes effect at the next start.
// The archive and the imported files hold the mail password: they are made readable by
// their owner alone.
#include "core/files/keptfolder.h"

#include <QString>
#include <QStringList>

#include <functional>

class QDateTime;
class QWidget;

namespace ConfigArchive {

// Settings files are a few kilobytes; these bounds are far above any real folder and
// keep a hostile archive from filling memory or the disk. An entry larger than the start
// would read is refused here, not imported to be set aside at the next start.
inline constexpr qint64 kMaxEntryBytes = kMaxKeptFileBytes;
inline constexpr qint64 kMaxArchiveBytes = 64 * 1024 * 1024; // the zip file, and all entries together
// Every file of an import is staged (an open temporary file) before the first one
// replaces its target, so the count stays well under the usual limit of open files.
inline constexpr int kMaxEntries = 256;

// Clears configTexts and appends the eight dialog texts (translation context
// MainWindow) in the language of the catalogues installed at the time of the call.
void initConfigTexts(QStringList &configTexts);

// Each installs the Chinese catalogues for its whole run when lang is "0" (so the
// texts Qt puts into the dialogs follow), rebuilds configTexts, asks, then acts.
void handleOutputConfig(QWidget *window, QStringList &configTexts);
void handleInputConfig(QWidget *window, QStringList &configTexts);
void handleRestoreConfig(QWidget *window, QStringList &configTexts);

// The work behind the slots, without dialogs.

// Packs the settings files of paramDir (settingsFileNames) into archiveFile, which is
// replaced only by a complete archive; the folder's guard is held meanwhile.
// Returns whether the archive was written; when not, failure (when given) says why, in
// words for a box. Written but not synced, warning (when given) gets the sentence that it
// may not survive a power cut.
bool exportParamFolder(const QString &paramDir, const QString &archiveFile, QString *failure = nullptr,
                       QString *warning = nullptr);

// The name the export suggests, for the date of now: "kestrava-settings-yyyyMMdd.zip".
QString suggestedArchiveName(const QDateTime &now);
// The name the user chose, with ".zip" added when it ends otherwise.
QString withZipSuffix(const QString &chosen);

enum class ImportResult {
    Imported,    // every entry is in place (a target that cannot be opened is skipped)
    NotReadable, // no such file
    TooLarge,    // the file, an entry, the entries together or their count is over its bound
    UnsafeName,  // an entry would land outside paramDir, or its name is longer than the
                 // file system takes (a name of 255 bytes, a path of 4095)
    SpecialEntry, // an entry is a link, a FIFO, a device or a socket
    Damaged,     // not a zip archive, or an entry does not read back whole and intact
    WriteFailed, // a folder or file could not be written, and the folder is as it was
    NoSettings,  // it holds none of the settings files (settingsFileNames)
    NotOwnTable, // a settings table file in it is damaged, or holds no plain table of ours
                 // (a view, a trigger, other columns, more rows than kMaxSettingsTableRows)
    InUse,       // another program holds a settings table file of paramDir
};
// Reads and checks the whole archive first; only when every entry is sound does it
// move the settings files among them into place (what else it holds is left out), each replacing its target in one rename, with a copy of
// every replaced file kept until the last rename has succeeded, and syncs the folders
// before it reports them imported. On any result but Imported, nothing in paramDir has
// changed (the log names a file that could not be put back and the copy that holds it).
// Holds the settings folder's guard throughout (core/settings/paramfolder.h); writes through the
// folder as it opened it, never through a link.
// The SMS numbers of the archive's "smsrec.db" that would split the rows of the SMS log
// page (they hold "@" or "|") are left out of the imported table and listed in
// droppedNumbers; the rest of the archive is imported as it is.
ImportResult importArchive(const QString &archiveFile, const QString &paramDir,
                           QStringList *droppedNumbers = nullptr);

// Test seam: asked before each written file is renamed into place, with its target's path;
// false fails that rename as the file system would. A test makes a rename fail half-way
// with it, which no file system here lets it provoke for real; an empty function removes it.
using CommitFunction = std::function<bool(const QString &target)>;
void setCommitFunction(CommitFunction commit);

// Removes every file directly in paramDir, hidden ones included; links and
// subfolders stay. A file that cannot be removed is skipped. Under the folder's guard.
void removeParamFiles(const QString &paramDir);

} // namespace ConfigArchive
