#pragma once
// The one judge of a path's safety. Whoever else may change a file or folder, or any folder
// above it, may put content of their own in its place: a settings file that takes the mail
// password, a page of the user interface that runs with the program's objects, compiled code.
// So every reader, writer and loader of the program's files asks here whether the entry is
// the user's and closed to others; one that then opens the entry asks again on the open
// descriptor (descriptorFault), so that what was judged is what it uses. A path whose folders
// are all closed to others cannot be changed by them between the judgement and the use.
// Reentrant, any thread.
#include "core/files/filefaults.h"

#include <QString>

#include <optional>

#include <sys/types.h>

struct stat;

// The modes the program gives what it makes for itself, on the file or folder itself and
// whatever the process's umask: the user's alone, for they hold the mail password, the
// history and the code the window runs. Only the user's umask is left to the libraries.
inline constexpr mode_t kOwnerOnlyFileMode = 0600;
inline constexpr mode_t kOwnerOnlyFolderMode = 0700;

enum class Trust {
    // The program's own file or folder: the user's alone, and no other user may change it
    // (reading it is a question of its mode, which its writer sets).
    Own,
    // As Own, and no other user may even read or enter it (the instance socket's folder, and
    // what the start takes back to owner-only).
    OwnClosed,
    // Not made by the program, yet trusted with what it runs or keeps: a folder above its
    // own, a page of the user interface. The user's or root's, and no other user may change it.
    Kept,
};

// The fault of one entry as lstat() or fstat() gave it: Link for a link, NotOwn for an
// entry of another owner, OthersWrite when another user may change it, OthersOpen when
// (Trust::OwnClosed) another user may read or enter it. For Kept, a group that is the user's
// private group (named after the user, with no other member) counts as the user.
std::optional<FileFault> entryFault(const struct stat &entry, Trust trust = Trust::Own);
// The same, asked on an open file or folder (an O_PATH descriptor too).
std::optional<FileFault> descriptorFault(int fd, Trust trust = Trust::Own);

struct PathFault
{
    FileFault fault;
    QString culprit; // the entry at fault, with links on the way resolved
};

// Judges the entry at path (not followed when it is a link) by trust, and every folder above
// it, from the root down, as Trust::Kept; a sticky folder (as /tmp), in which nobody may
// rename or remove another's entry, may be open to others' writes. A link on the way must be
// the user's or root's (ForeignLink when not) and is followed: the folders it leads through
// are judged alike (more than 40 links on one path: Link). Each step is judged with the folder
// it is taken in: a link of the user's or root's, or a folder of theirs walked into, in a
// folder another user owns, or may write and is not sticky, is where another user may have
// moved it (UnsafeStep, the entry), and is not followed. A
// relative path is taken from the working folder. Nothing is said of what does not exist (its
// maker gives it its mode) or cannot be looked at (its use fails on its own): a sticky folder
// open to others stays safe only for what is the user's in it when judged; what is made
// beneath it is made by openJudgedFolder, which judges it as made.
std::optional<PathFault> pathFault(const QString &path, Trust trust = Trust::Own);

// As pathFault, for a folder the program keeps files in that the user may have moved elsewhere
// (another disk) and left a link of their own in its place: a link at its end is followed as
// one on the way is (the user's or root's alone), and the folder it leads to is judged by
// trust. resolved (when given) receives where path leads, as far as it exists.
std::optional<PathFault> linkedFolderFault(const QString &path, Trust trust = Trust::Own, QString *resolved = nullptr);

// For a writer at a place the user chose (an export), which may be a folder others share (as
// /tmp), where anyone may put a link at a name the user is about to choose: follows every
// link on the way to path, the one at its end too, and gives in resolved where they lead.
// ForeignLink (and the link) for a link that is neither the user's nor root's, which is not
// followed; UnsafeStep (and the entry) for a link or folder of the user's or root's in a
// folder another user owns or may write unsticky, who may have renamed it there: neither is
// followed or entered, as pathFault.
// Folders are not judged otherwise: the user may write where they like.
std::optional<PathFault> followOwnLinks(const QString &path, QString *resolved);

// Where followOwnLinks led, held: the folder that holds the last name, reached by
// descriptors from "/" (each name opened beneath the one before without following it, a
// link followed only as followOwnLinks allows, from the link that was judged). A writer
// that writes beneath folder writes into the folder the path led to when it was judged,
// whatever another user renames meanwhile.
struct FollowedPath
{
    QString path;    // as followOwnLinks's resolved
    int folder = -1; // an O_PATH descriptor the caller closes; -1 on a fault, or when the
                     // walk did not reach the last name's folder (error says why)
    QByteArray name; // the last name, in folder; it may not exist (error ENOENT)
    int error = 0;
};
std::optional<PathFault> openFollowingOwnLinks(const QString &path, FollowedPath *followed);

// The folder at path, held: reached by the walk pathFault judges with (every folder on the
// way as Trust::Kept, each step with the folder it is taken in, a link on the way or at the
// end followed as linkedFolderFault follows it), and the folder reached judged by trust. With
// make, each missing folder on the way and at the end is made beneath the folder held before
// it (mkdirat), the user's alone by its own mode whatever the umask, opened without following
// a link and judged as made: a name another user takes first, with a folder or a link of
// theirs, is judged as found there and refused. Nothing is made beneath a folder the walk
// refuses. A file in the folder's place: NoFolder. For the start's data folder and whatever the
// program makes beneath it.
struct HeldFolder
{
    QString path;  // where path led, links resolved, as far as it was walked
    int fd = -1;   // the folder, opened to be read (O_PATH when it may be entered but not
                   // read); the caller closes it. -1 on a fault, or when it is missing or
                   // cannot be reached (error says why)
    int error = 0;
};
std::optional<PathFault> openJudgedFolder(const QString &path, Trust trust, bool make, HeldFolder *held);

// The same walk and making, for a folder of the program's own that the caller judges itself,
// so that what is judged is the folder then worked beneath. The folder at the end must be the
// user's (NotOwn when not); its mode is the caller's to
// judge (descriptorFault), as a folder open to others may be one the caller closes: fd is an
// O_RDONLY descriptor of it, which the caller closes; -1 with the fault met on the way, or
// error (errno) when it could not be reached or made.
struct JudgedFolder
{
    int fd = -1;
    QString path; // where the path led, links resolved
    std::optional<PathFault> fault;
    int error = 0;
};
JudgedFolder openJudgedFolder(const QString &path, bool make);

// The folder name beneath the open folder parent (a link in its place not followed), made
// 0700 when missing and make: an O_RDONLY descriptor of a folder that is the user's, which
// the caller closes. -1 with errno set: ELOOP for a link, ENOTDIR for no folder, EPERM for a
// folder of another user's (made there before this process could).
int openOwnFolderAt(int parent, const QByteArray &name, bool make);
