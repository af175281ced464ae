#pragma once
// The history thread's file operations, each written once: one row into one history
// file, and the three reads the writers build on. Names, create texts and column orders
// come from core/files/historyfiles; every connection from core/files/sqlutil.
//
// Reentrant; each call opens and removes its own connection. The history thread calls
// them; the benchmark and the tests too.
#include "core/files/filefaults.h"
#include "core/files/historyfiles.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <functional>
#include <optional>

class DbConnection;

// What became of one row of a five-minute save.
enum class WriteOutcome {
    Written,
    AlreadySaved, // the file holds a row of this save slot already (the clock was set back)
    Busy,         // another connection held the file locked: worth another try
    Failed        // traced; another try would fail the same way
};

// One write into a history file, the way every writer makes it: the file's folder is made
// when missing, body runs inside one transaction on a connection of its own, and the
// outcome is kept for the window (historyWriteProblems). A file that proves no database
// (or damaged inside) is set aside (setAsideDamagedFile) and body runs once more on a new
// file, with one warning and one notice on the warning list naming both. A file held
// locked by another program is Busy and left as it is, for the caller to retry. A file
// historyFileRefusal refuses (another user's link, folder or file in the way) is not
// touched: Failed, kept for the window as a folder that cannot be written is. failure
// (when given) receives SQLite's words of a failed write, or the refusal's.
WriteOutcome writeHistoryFile(const QString &connection, HistoryFile file, const QString &path,
                              const std::function<bool(DbConnection &db)> &body, QString *failure = nullptr);

// Moves a history file that is no database aside, beside itself, to the damaged copy's name
// (damagedCopyPath), or that name with ".2", ".3" ... when an earlier copy is there: an
// earlier copy is never replaced. Its journal goes with it, so that the new file never takes
// the old one's pages. The name it got; "" when it could not be moved.
QString setAsideDamagedFile(const QString &path);

// History that could not be written, for the window until a write succeeds: the folder and
// why, as data that the window tells in its language of the moment (historyNotWrittenText).
// One entry per folder and reason. Any thread.
struct HistoryWriteProblem
{
    QString folder;
    FileFailure failure;
};
QList<HistoryWriteProblem> historyWriteProblems();
// Forgets every problem (a test's fresh start).
void clearHistoryWriteProblems();

// Writes one row into a history file (through writeHistoryFile): the file's folder is made when missing, the
// family's table is created when missing, and the row is appended or, with a replaceKey,
// replaces the period row of that date (delete and insert in one transaction, so a crash
// or a failed insert leaves the old row). A file that gets a row per save slot
// (historySaveSlot) is left as it is when it holds a row of the slot of saveTime already.
// makeRow runs only once the file is open.
WriteOutcome writeHistoryRow(const QString &connection, HistoryFile file, DeviceFamily family, const QString &path,
                             const QDateTime &saveTime, const std::function<QVariantList()> &makeRow,
                             const QString &replaceKey = QString());

// A live value copied under the device lock: an entry of inverterInfo.values or upsInfo.values.
QString inverterValueCopy(int index);
QString upsValueCopy(int index);
// The UPS families' number texts: one decimal for the three-phase family, two otherwise.
int upsDecimals(DeviceFamily family);
QString formatUpsValue(const QString &text, DeviceFamily family);

// The first lifetime total of a day, from the day's counter file: the row inserted first
// of those that hold a value (a row saved before the device had sent its counter holds
// none, and a start of 0 would count the whole lifetime as the day's energy).
struct FirstRow
{
    enum State { NoFile, NoTable, NoRow, Found, Busy } state = NoFile;
    QString text;
};
FirstRow readFirstTotal(const QDate &day);

// The same, read again only when the day's counter file has changed since the last read
// (another name, size or modification time), so the once-a-second day-energy step costs a
// look at the file, not an SQLite open. The first row of a file never changes while the
// file lives; deleting the file ("cleartotalgen") shows at once. One thread uses an object.
class FirstTotalReader
{
public:
    FirstRow read(const QDate &day);

private:
    QString m_path;
    qint64 m_size = -1;
    QDateTime m_modified;
    FirstRow m_row;
};
// The latest energy of the day from the day's working file; "" when there is none. busy
// (when given) says whether the file was held locked, so "" means nothing.
QString readLatestDayEnergy(const QDate &day, bool *busy = nullptr);

// The sum of the Gen column of a month file ("yyyyMM") or a year file ("yyyy").
struct GenSum
{
    enum State { NoFile, NoTable, Summed, Busy } state = NoFile;
    double sum = 0;
};
GenSum sumGenColumn(HistoryFile file, DeviceFamily family, const QString &period);
