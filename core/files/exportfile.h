#pragma once
// A file the user chose to export into (a settings archive, a CSV file of history): written
// whole beside its name and put in its place by one rename once complete, so a failed export
// leaves the file of that name as it was. The user may choose a name in a folder others
// share (as /tmp), where anyone may have put a link at that name: a link of another user's
// is refused, not written through (the program, run by root, would replace the file it leads
// to); a link of the user's own is followed, as the user made it; and a link put at the name
// while the file is written is replaced, not followed. The folder is reached once, by
// descriptors (core/files/pathtrust openFollowingOwnLinks), and everything after is done beneath
// it: a folder another user renames, or swaps for a link, meanwhile is not the one written.
// One thread uses an object.
#include "core/files/filefaults.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

#include <sys/stat.h>

class ExportFile
{
public:
    explicit ExportFile(const QString &target);
    ~ExportFile(); // a file not committed is removed
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    enum Mode {
        AsReplaced, // the permissions of a file of the user's own that it replaces, without its
                    // set-id and sticky bits; the owner's alone (0600) for a new one, and for one
                    // that replaces a file of anyone else (whose mode was not the user's choice)
        OwnerOnly,  // 0600 whatever it replaces (an archive holds the mail password)
    };
    // Reaches the folder the file goes into and looks at what stands at its name there. Why
    // not when it cannot (FileFault::ForeignLink for a link of another user's on the way to
    // the target). open() reaches it when this was not called.
    std::optional<FileFailure> reach();
    // Once reached: what stands at the name now, a link not followed; nullptr for nothing.
    const struct stat *replaced() const { return m_replaced ? &*m_replaced : nullptr; }
    // The first bytes (at most) of the regular file replaced() describes, read beneath the
    // folder reached; "" when there is none or it cannot be read.
    QByteArray replacedHead(qint64 bytes) const;

    // Makes the file that takes the content, beside the file it is to replace.
    std::optional<FileFailure> open(Mode mode);
    QFileDevice &device() { return m_file; }
    // Pushes the content to the disk, puts the file in place of the target, and syncs the
    // folder. False when the file could not be put in place: the target is then as it was.
    // True once it is in place, also when only the sync failed (notSyncedWarning).
    bool commit();
    // After a commit whose folder sync failed, the sentence that tells the user so, in lang;
    // "" when the folder was synced. The log has said it once.
    QString notSyncedWarning(const QString &lang) const;
    QString errorString() const;
    // Why the export failed (open's refusals aside), the why alone in lang: asked of the file
    // written, where the user's own links led, not of the link at the name the user chose.
    QString failureReason(const QString &lang) const;

private:
    QString m_target;
    QString m_final;      // the target, the user's own links on the way followed
    int m_folder = -1;    // the folder of m_final, reached once: the file is made and renamed in it
    QByteArray m_finalName; // m_final's name in m_folder
    QByteArray m_name;    // the file's name in m_folder before its rename; "" while it has none
    bool m_unnamed = false; // made without a name, which it gets at the commit
    std::optional<struct stat> m_replaced;
    QFile m_file;
    QString m_error;
    int m_syncError = 0;  // errno of the folder's sync after the rename
};
