#pragma once
// What the window's QML engine runs: the pages it loads and the compiled code it keeps of
// them. The pages run with every object of the program (the mail account, the device
// commands), so they come only from where nobody but the user, or root, can change them
// (core/files/pathtrust), and so does the compiled code. GUI thread only.
#include <QString>
#include <QStringList>
#include <QUrl>

// The user interface built into the program.
extern const char kBuiltInUserInterface[];

// The QML file to load for localPath: the file itself when it, the folder it lies in, every
// file and folder within that one and every folder above it are the user's or root's and no
// other user may change them; otherwise (or for "", or a file that is not there) the user
// interface built into the program, with the reason in the log.
QUrl userInterfaceUrl(const QString &localPath);

// Points the QML engine's cache of compiled pages at the data folder's "qmlcache" (or the
// folder QML_DISK_CACHE_PATH names), made the user's alone first: made 0700 when missing. The
// data folder's own cache is emptied when another user could have written in it (it is open
// to others' writes, or a file in it is another user's or open to their writes), since its
// files are code the program runs; its files alone are removed, once others can no longer
// write the folder, and a folder or link in it leaves the cache unused, as it stands. A cache
// that cannot be made the user's alone (in a data folder another user may change, a folder of
// another user's) is not used at all, nor is a folder the user named that another user could
// have written in (it may hold other programs' caches, so it is never emptied): the pages are
// then compiled at every start, and the log says why. The data folder's cache is also emptied
// whenever the program or the pages it loads (pagesFile's folder, "" for those built in)
// changed since it was filled: the engine would run a page compiled against another that has
// changed since. Before the first QML engine exists.
void useQmlCache(const QString &dataDir, const QString &pagesFile = QString());
// The same for a cache folder of one's own (made the user's alone when missing): emptied when
// any of sources (files, or folders standing for every file within) changed since it was
// filled. False when it could not be made current.
bool keepQmlCacheCurrent(const QString &folder, const QStringList &sources);
// The engine writes its cache files with the process's own umask: once the pages are
// compiled, those are taken back to owner-only, as every file of the data folder is.
void keepQmlCacheOwnerOnly();
