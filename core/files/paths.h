#pragma once
// Paths and folders of the program, the generation-file stems of each device family,
// the pointer to the QML view and the record-page column keys.
//
// Written by main() on the GUI thread before any worker thread exists; afterwards
// appPaths and the stems are read-only and may be read from any thread without a lock.
// declarativeView and recordColumnKeys are used by the GUI thread alone.

#include <QString>
#include <QStringList>

class QQuickWidget;

struct AppPaths
{
    QString paramIniPath;
    QString dataDir;
    QString smtpRecDbPath;
    QString smsRecDbPath;
    QString scheduleDbPath;
    QString paramDir;
    QString alarmDbDir;
    QString analogDbDir;
    QString smsDbDir;
    QString dayGenDbDir;
    QString monthGenDbDir;
    QString yearGenDbDir;
    QString totalGenDbDir;
    QString appDir;
};

struct GenTableNames
{
    QString day;
    QString month;
    QString year;
    QString total;
};

extern AppPaths appPaths;
extern GenTableNames inverterGenTables;
extern GenTableNames threeUpsGenTables;
extern GenTableNames singleUpsGenTables;

// The view that hosts the user interface; null until the main window creates it.
extern QQuickWidget *declarativeView;
extern QStringList recordColumnKeys;

// The data folder within the platform's data location (backslashes become "/").
QString dataFolderIn(const QString &dataLocation);
// Fills every field of appPaths from the platform's data location and the program's
// folder, which holds the history folders.
void initAppPaths(const QString &dataLocation, const QString &appDir);
// Points the seven history folders into root (the program's folder in a build tree, the
// data folder otherwise).
void placeHistoryFolders(const QString &root);
// Whether appDir is a build tree: the build leaves a marker beside the program that an
// install does not copy. Whoever runs the program, and whatever they may write, decides
// nothing.
bool isBuildTree(const QString &appDir);
// The marker's file name.
extern const char kBuildTreeMarker[];
// The start's work in the data folder, beneath the descriptor core/files/datafolder judged (opened
// here when it is not held yet): nothing at all in a data folder the judgement refuses. Notes
// what other users could change as it was found (noteFoundOpen: the data folder, "param", the
// history folders in the data folder, and their files), then takes those back to owner-only;
// makes "param" and the seven history folders when missing, 0700 with mkdirat beneath the
// folder judged, and judged as made. A history folder that is another user's link or folder,
// or lies beneath a folder others may change, is left as it is, and logged.
void createAppFolders();
// Takes a folder of the user's and the files in it back to owner-only (no bit for the group or
// others), where an earlier version, or a start under a permissive umask, left them open.
// Judged on each entry's descriptor: a folder or file of another user's, or a link, is left
// as it is, to fail its own checks or writes.
void tightenFolder(const QString &path);
// Creates the folder at path and each missing folder above it, each 0700 by its own mode,
// whatever the process's umask, with mkdirat beneath the folder judged before it (the walk of
// core/files/pathtrust, openJudgedFolder): the program's files carry their own modes, and the umask,
// which every library in the process writes with, stays as the user set it. True when the
// folder exists and is the user's (one that was there keeps its mode). False for a path
// through a link of another user (errno ELOOP), through a folder another user owns or may
// change, or to a folder another user made first (EACCES).
bool makeFolderOwnerOnly(const QString &path);
// Assigns the twelve fixed stems (core/files/historyfiles); the bridge and the history thread call it in their
// constructors, before any worker thread starts.
void assignGenTableNames();

// The generation-file stems of the family of a protocol code.
const GenTableNames &genTablesFor(const QString &comProtocol);
