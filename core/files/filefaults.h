#pragma once
// Why a file of the program could not be read or written, told in words for the user in the
// language of the program. Reentrant, any thread.
#include <QString>

#include <optional>

enum class FileFault {
    Other,       // the failing call's own words (FileFailure::detail), as they came
    Permission,  // the file's or its folder's permissions refuse it
    ReadOnly,    // its file system is mounted read-only
    Full,        // its file system has no room left
    Busy,        // another program holds it
    NotRegular,  // a folder or a device stands where the file should be
    NotOwn,      // it belongs to another user
    OthersWrite, // other users may change it
    Link,        // it is a symbolic link, which may point anywhere
    OthersOpen,  // other users may read or enter it (core/files/pathtrust, where they must not)
    NoFolder,    // the folder it belongs in is missing, and could not be made
    ForeignLink, // it is a link another user made (core/files/pathtrust), not followed
    NotDatabase, // it is no database, and it could not be moved aside for a new one
    NotSynced,   // renamed or removed, but its folder (the culprit) could not be synced
    UnsafeStep,  // an entry of the user's or root's (the culprit) in a folder another user may
                 // change, who may have put it at that name: not followed (core/files/pathtrust)
    NotOwnTable, // a settings table file that is damaged, or holds no plain table of ours
    TooLarge,    // larger than any file of its kind (a read of it stops at its bound)
};

struct FileFailure
{
    enum Action { Read, Write };
    Action action = Write;
    QString path;     // the file that was to be read or written
    FileFault fault = FileFault::Other;
    QString culprit;  // the file or folder at fault (path when empty)
    QString detail;   // for FileFault::Other
};

// The fault behind an errno value; Other for one without words of its own.
FileFault faultOfErrno(int error);

// Why path could not be written, looked for once the write failed: its file system, its
// folder, what stands at path, and the permissions of the file and its folder; detail when
// none of these.
FileFailure diagnoseWriteFailure(const QString &path, const QString &detail);

class QFileDevice;
class QByteArray;

// Writes data to an open file and pushes it out of Qt's buffer: true only when every byte
// reached the file. A QSaveFile commits what it got, however short: a write of a block
// larger than its buffer returns the bytes a full disk took, with no error, and the flush
// at commit is not checked; so a write counts only through this.
bool writeWhole(QFileDevice &file, const QByteArray &data);


// "cannot write param.ini: permission denied": what failed on which file (named, not
// pathed) and why, in Chinese when lang is "0" (systemSettings.lang), in English for any
// other. A system's own words (FileFault::Other) come as they are.
QString fileFailureText(const FileFailure &failure, const QString &lang);

// Why a file failed, the why alone ("permission denied"), in lang (as fileFailureText): for
// a box that names the file itself.
QString failureReason(const FileFailure &failure, const QString &lang);
// The same in the language of the translators installed now (GUI thread): for a reason
// kept as data and told when it is shown.
QString failureReason(const FileFailure &failure);
// Why path could not be written (diagnoseWriteFailure), the why alone, in lang.
QString writeFailureReason(const QString &path, const QString &detail, const QString &lang);
