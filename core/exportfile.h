#pragma once
// A file the user chose to export into (a settings archive, a CSV file of history): written
// whole beside its name and put in its place by one rename once complete, so a failed export
// leaves the file of that name as it was. The user may choose a name in a folder others
// share (as /tmp), where anyone may have put a link at that name: a link of another user's
// is refused, not written through (the program, run by root, would replace the file it leads
// to); a link of the user's own is followed, as the user made it; and a link put at the name
// while the file is written is replaced, not followed. One thread uses an object.
#include "core/filefaults.h"

#include <QFile>
#include <QString>

#include <optional>

class ExportFile
{
public:
    explicit ExportFile(const QString &target);
    ~ExportFile(); // a file not committed is removed
    ExportFile(const ExportFile &) = delete;
    ExportFile &operator=(const ExportFile &) = delete;

    enum Mode {
        AsReplaced, // the permissions of the file it replaces, without its set-id and sticky bits;
                    // the owner's alone (0600) for a new one
        OwnerOnly,  // 0600 whatever it replaces (an archive holds the mail password)
    };
    // Makes the file that takes the content, beside the file it is to replace. Why not when
    // it cannot (FileFault::ForeignLink for a link of another user's on the way to the target).
    std::optional<FileFailure> open(Mode mode);
    QFileDevice &device() { return m_file; }
    // Pushes the content to the disk and puts the file in place of the target. False when
    // that failed: the target is then as it was.
    bool commit();
    QString errorString() const;
    // Why the export failed (open's refusals aside), the why alone in lang: asked of the file
    // written, where the user's own links led, not of the link at the name the user chose.
    QString failureReason(const QString &lang) const;

private:
    QString m_target;
    QString m_final;    // the target, the user's own links on the way followed
    int m_folder = -1;  // the folder of m_final, opened once: the file is made and renamed in it
    QByteArray m_name;  // the file's name in m_folder while it is written
    QFile m_file;
    QString m_error;
};
