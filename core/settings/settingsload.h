#pragma once
// The start-up loaders: the four settings records from "param.ini" and the settings tables
// ("smtprec.db", "smsrec.db", "schedule.db"), each read through the folder's descriptor as
// the start's check (paramcheck.h) left it; and the reader of a settings table's bytes
// that the archive import shares with them.
#include "core/files/keptfolder.h"
#include "core/files/sqlutil.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The loaders write the records without settingsLock: they run before any thread that
// reads them starts, and never again while one runs.
void loadSystemSettings();
void loadDeviceSettings();
void loadEmailSettings();
void loadSmsSettings();
// checkParamIni, then the four above, in that order (the start-up order).
void loadAllSettings();

// A settings table file (in the "param" folder, by name) for its loader: read through the
// judged descriptor under SQLite's read lock (readSettingsFile). One that may not be read
// (another user's, a link, busy beyond the wait) gives its refusal, which the log and the
// start's box (ParamIniTrouble::tablesUnread) tell; a missing one gives neither.
KeptFolder::OwnRead readSettingsTable(const QString &name);
// The SMS table of the bytes of a file (an archive's copy being imported), read in memory as
// the loader reads it: false when it could not be.
bool readSmsRecipientsOf(const QByteArray &database, QStringList *phones, QStringList *eventFlags);
// The most rows a settings table is read with: far more than anyone keeps by hand in a
// recipient list or a schedule (a page shows a few dozen), few enough to read in no time
// and little memory. A table with more is none of ours.
inline constexpr int kMaxSettingsTableRows = 10000;
// The table a settings table file holds ("smtprec.db", "smsrec.db", "schedule.db", by name);
// none for any other name.
std::optional<TableShape> settingsTableShape(const QString &fileName);
// The rows of the table of the settings table file fileName, from the bytes of that file read
// in memory, when it is a plain table of ours of at most kMaxSettingsTableRows rows
// (DbConnection::readOwnTable): nothing the file defines is run. False when it is not, or
// the bytes are no database, with the English words why in why.
bool readSettingsTableRows(const QString &fileName, const QByteArray &database, QList<QStringList> *rows,
                           QString *why);
// At start, for the settings table file name whose bytes were read but gave no rows
// (readSettingsTableRows, with why): told as a file the start could not read is, in the
// log and the start's box (ParamIniTrouble::tablesUnread), and kept as it is.
void tellNotOwnTable(const QString &name, const QString &why);
