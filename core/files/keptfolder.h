#pragma once
// A folder the program keeps its own files in, opened once without following a link and
// judged on that descriptor. Every write beneath it goes through the descriptor, so the
// folder that was judged is the folder written, whatever takes its name meanwhile. A
// rename into it (or a removal) lasts through a power cut only once the folder is synced:
// every writer calls sync() after its last rename and reports the write done only when
// that succeeded.
//
// One thread uses an object. The sync seam (setFolderSyncHook) is process-wide.
#include "core/files/filefaults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include <sys/stat.h>

// The largest file a kept folder's reads take. What the program keeps there are its
// settings, a few kilobytes each (a table of many recipients some tens); a larger one is
// damage, or another's, and a read of it stops here (EFBIG) rather than hold up a start.
inline constexpr qint64 kMaxKeptFileBytes = 1024 * 1024;

// Opens name beneath folder (AT_FDCWD: name is a path) with flags (O_RDONLY, O_WRONLY,
// O_CREAT ...), never following a link and never waiting on what is no file: O_NONBLOCK, so
// a pipe or a device opens at once (a pipe to write fails with ENXIO), and it is then refused
// on the descriptor. Its status in entry. -1 with errno set: EISDIR for a folder, EINVAL for
// anything else that is no regular file.
int openRegularFile(int folder, const QByteArray &name, int flags, struct stat *entry,
                    mode_t mode = 0600);

class KeptFolder
{
public:
    // Opens the folder at path; a link in its place is not followed (isOpen() false).
    explicit KeptFolder(const QString &path);
    // Opens the folder name beneath the open folder parent, which path names (for the log,
    // and for the judgement of the folders above); a link in its place is not followed.
    KeptFolder(int parent, const QString &name, const QString &path);
    ~KeptFolder();
    KeptFolder(const KeptFolder &) = delete;
    KeptFolder &operator=(const KeptFolder &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    // The path of name beneath the folder, for the log and the words of a failure.
    QString filePath(const QString &name) const;

    // Why the file name in this folder (the folder itself when name is empty) may not be
    // written through, as core/files/pathtrust judges: a folder above it, the folder as it was
    // opened, or the file as it stands in it is a link, another user's, or open to others'
    // writes; or a file stands in the folder's place. A folder that could not be opened for
    // another reason is left to the write, which fails on it and says why.
    std::optional<FileFailure> writeRefusal(const QString &name = QString()) const;

    // Each leaves errno set when it fails.
    bool exists(const QString &name) const;
    bool isFile(const QString &name) const; // a regular file, a link not followed
    // Whether this user may write to the file name itself: its permissions, its flags and
    // its file system allow it.
    bool writable(const QString &name) const;
    // What stands at name, a link not followed.
    bool status(const QString &name, struct stat *entry) const;
    // Sets the modification time of name, a link not followed.
    bool setModified(const QString &name, const struct timespec &when);
    // The bytes of the regular file name (a link is not followed, and nothing else is opened
    // for long enough to wait on it: a pipe or a device fails with EINVAL, a folder EISDIR;
    // one larger than kMaxKeptFileBytes with EFBIG).
    std::optional<QByteArray> read(const QString &name) const;
    // Why the entry name, as it stands in this folder, may not be taken for one of the
    // program's own files (core/files/pathtrust, on a descriptor of the entry): a link, another
    // user's, open to others' writes, or not a regular file. None for a missing entry.
    std::optional<FileFault> entryRefusal(const QString &name) const;
    // Reads name as one of the program's own files: the folders above and the folder as it
    // was opened judged as writeRefusal judges them, the file opened without following a link
    // and judged on that descriptor (entryRefusal's judgement), and read through it. A missing
    // folder or file gives neither bytes nor a refusal. beforeRead, when given, is called with
    // the descriptor before it is read (to lock it); false refuses the file as busy.
    struct OwnRead
    {
        std::optional<QByteArray> content;
        std::optional<FileFailure> refusal; // action Read, naming the culprit
        struct stat status {}; // of the descriptor read, when content was read
    };
    OwnRead readOwn(const QString &name, const std::function<bool(int fd)> &beforeRead = {}) const;
    // Creates name, which must not exist, owner-only, with data whole and synced.
    bool writeNew(const QString &name, const QByteArray &data);
    // Gives the file from the second name to: a hard link (no room taken), else a copy.
    bool secondName(const QString &from, const QString &to);
    bool rename(const QString &from, const QString &to);
    // True once the file is gone, also when it was not there.
    bool remove(const QString &name);
    // The regular files of the folder, hidden ones included, links left out.
    QStringList fileNames() const;
    // Every entry of the folder whatever it is (links, folders, pipes too), hidden ones
    // included: for whoever must also see what should not be there.
    QStringList entryNames() const;
    // Makes what was renamed into the folder, or removed from it, last through a power cut.
    bool sync();

private:
    void openAt(int parent, const QString &name);
    // Whether the folder is open; sets errno to why not when it is not.
    bool ready() const;

    QString m_path;
    int m_fd = -1;
    int m_openError = 0;
};

// Syncs the folder at path after a rename in it by name (the history files, whose writers
// hold no descriptor of their folder). False, with errno set, when it could not be.
bool syncFolderAt(const QString &path);

// Syncs an open folder (not O_PATH) that path names, for a writer that holds its own
// descriptor (an export). Through the seam below, as every folder sync.
bool syncFolderDescriptor(int fd, const QString &path);

// Test seam: sees every folder sync before it is made, with the folder's path; a hook that
// returns false fails that sync as an I/O error would. An empty hook removes it.
using FolderSyncHook = std::function<bool(const QString &folder)>;
void setFolderSyncHook(FolderSyncHook hook);
