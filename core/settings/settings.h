#pragma once
// The four settings records, their "param.ini" keys and the start-up loaders.
// Defined by job: the key tables (core/settings/settingskeys.cpp), the start-up check of
// "param.ini" (core/settings/paramcheck.cpp), the loaders (core/settings/settingsload.cpp), the saves
// (core/settings/settingssave.cpp), the port codes (core/settings/portcodes.cpp), the rest (core/settings/settings.cpp).
//
// Guard: settingsLock. Every writer (the settings slots on the GUI thread, the language
// change, the SMS thread for the modem members, the history thread for strNextTestTime)
// holds its write side while it changes a record; a reader in another thread copies what
// it needs under the read side and works on the copy. Never held across a database,
// file, device, modem or network access; no other lock is taken while it is held.
// The schedule's lead time, also a top-level "param.ini" key, is no member here: it
// belongs to the schedule group and its lock (core/settings/schedule.h).
#include "core/files/filefaults.h"
#include "core/files/keptfolder.h"
#include "core/files/sqlutil.h"

#include <QList>
#include <QPair>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

struct SystemSettings
{
    QString lang;
    QString dev_boudrate;
    QString dev_databit;
    QString dev_checkbit;
    QString dev_stopbit;
    QString msg_boudrate;
    QString msg_databit;
    QString msg_checkbit;
    QString msg_stopbit;
};

struct DeviceSettings
{
    QString comProtocol;
    QString comType;
    QString comAddr;
    QString inverterSelectName;
    QString testInterval;
    QString testTimePerWeek;
    QString selftestTime;
    QString selftestType;
    double depthDischarge = 0;
    QString manBypassSwitch;
    QString countdownOffITime;
    QString delayStartITime;
    QString longctlSelected;
    QString strNextTestTime;
};

struct EmailSettings
{
    QString serverHostaddr;
    QString serverHostPort;
    QString senderAddr;
    QString serverAuthFlag;
    QString senderAccount;
    QString senderPassword; // in clear here; scrambled in "param.ini"
    QString sslFlag;
    QStringList mailRecipients;
    QStringList mailEventFlags;
    QString genRDFlag;
    QString genRDay;
    QString genRMFlag;
    QString genRMonth;
    QString genRYFlag;
    QString genRYear;
    // False while "smtprec.db" exists but could not be read at start (and has not been
    // saved since): the lists above are then empty for want of a read, not by the user's
    // choice, and the table is rewritten only with a list the user has changed.
    bool recipientsRead = true;
    // Why the latest alarm or report mail was refused before anything was sent, in a fixed
    // English sentence the e-mail page translates (the server's certificate failed its
    // verification); "" since a server took a mail. Written by the e-mail thread, never
    // stored.
    QString mailRefusal;
};

enum class TestSmsState { None, Queued, Sent, Failed };
// Why a test SMS to a number that no SMS can be addressed to was not sent; the settings
// page shows it, translated.
inline constexpr const char *kTestSmsBadNumber = "The number is not valid";

// The port setting's name for no port at all, the default of both port settings.
inline constexpr const char *kNoPortName = "None";
// Whether a port setting names a port: neither blank nor kNoPortName.
bool portChosen(const QString &name);
// Whether the device and the modem would share one port; two settings without a port
// share nothing.
bool portsClash(const QString &devicePort, const QString &modemPort);

struct SmsSettings
{
    QString smsFlag;
    QString SMSSelectName;
    QStringList smsPhones;
    QStringList smsEventFlags;
    QString smsTestPhone;
    qint32 connect = 0; // modem link state; read from "param.ini", never written
    QString modemManufacturer;
    QString modemModel;
    QString modemSoftwareVersion;
    QString modemOperator;
    QString modemServiceCentre;
    qint32 modemSignalQuality = 0;
    // The same for "smsrec.db" and the two lists above.
    bool recipientsRead = true;
    // The latest test SMS and what became of it, for the settings page. The bridge
    // numbers each request and marks it queued; the SMS thread reports the outcome of that
    // request alone, so an older test that ends late does not overwrite a newer one.
    quint64 testSmsRequest = 0;
    TestSmsState testSmsState = TestSmsState::None;
    QString testSmsReason; // why it was not sent
};

// Records the outcome of test SMS request `request` when it is still the latest one.
// Takes the write side of settingsLock; any thread.
void setTestSmsOutcome(quint64 request, TestSmsState state, const QString &reason = QString());

extern SystemSettings systemSettings;
extern DeviceSettings deviceSettings;
extern EmailSettings emailSettings;
extern SmsSettings smsSettings;
extern QReadWriteLock settingsLock;

// systemSettings.lang, copied under the read side of settingsLock.
QString currentLang();
// The stored language as it stands in "param.ini", read without the start-up check and
// without the INI reader ("1" when the file or the key is missing): for a start that does
// not own the settings folder and so may rewrite nothing in it.
QString storedLangReadOnly();

// Default SMTP server: a host on the local network, until the user enters theirs.
inline constexpr const char *kDefaultServerHostaddr = "192.168.1.1";

// Looks at "param.ini" once at start, before the loaders, once the folder is settled
// (settleParamFolder, in a folder that is the user's alone): a file that does not parse
// (binary garbage, UTF-16, NUL bytes) leaves the loaders on defaults, so it is named in
// one warning, and writeParamKeys keeps a copy of it as "param.ini.damaged" (replacing
// an older copy) before it first rewrites the file. A file (or folder) this user cannot
// read, or that may not be (another user's or a link, or in a folder others may change,
// core/files/pathtrust on the descriptor read), is named in one warning too; it is then neither
// read nor rewritten in this run.
// False when the file is damaged, unreadable or not to be written through.
bool checkParamIni();
inline constexpr const char *kDamagedCopySuffix = ".damaged";
// The name a damaged file is kept under beside itself: "param.ini.damaged", and the same
// for a history file that is no database.
inline QString damagedCopyPath(const QString &path)
{
    return path + QLatin1String(kDamagedCopySuffix);
}

// What checkParamIni found wrong with "param.ini", for the window to tell once.
struct ParamIniTrouble
{
    bool found = false; // any of what follows
    bool damaged = false; // the file does not parse; the three below tell more

    // The settings that load as their defaults because of it; empty: every one.
    QStringList defaulted;
    // The file as it was is kept as its damaged copy already (else before the next save).
    bool copyKept = false;
    // The file could not be set aside: nothing is saved while it stays.
    bool unsaved = false;
    // The file or its folder could not be read: every setting loads as its default, and the
    // file is neither read nor written for the rest of the run.
    std::optional<FileFailure> unread;
    // The file or its folder may not be written through (KeptFolder::writeRefusal).
    std::optional<FileFailure> notWritten;
    // Settings tables not loaded (their settings load as defaults), each with why: another
    // user's, a link, open to others' writes, busy, unreadable.
    QList<FileFailure> tablesUnread;
    // What a stop left that the start did not put in place, nor remove (SettledFolder).
    QList<FileFailure> leftovers;
    // The settings saved last are loaded from their committed names: they could not be put
    // in place, for this reason; no setting is saved until they are.
    std::optional<FileFailure> notInPlace;
    // The tables of sets committed beside the one loaded, not loaded.
    QStringList setsNotLoaded;
    // What other users could change when the start found it (the data folder, "param", a
    // history folder, a file in one), closed to them since: the settings in it or beneath it
    // are not loaded this run (unread, tablesUnread).
    QStringList foundOpen;
    // Settings files larger than any the program writes, each set aside under its damaged
    // copy's name: their settings load as defaults.
    QStringList setAside;
};
// Hands over what the last checkParamIni found, once; later calls find nothing.
ParamIniTrouble takeParamIniTrouble();

// The loaders write the records without settingsLock: they run before any thread that
// reads them starts, and never again while one runs.
void loadSystemSettings();
void loadDeviceSettings();
void loadEmailSettings();
void loadSmsSettings();
// checkParamIni, then the four above, in that order (the start-up order).
void loadAllSettings();

// A recipient table whole from parallel lists (entry i of masks belongs to entry i of the
// addresses), with bound values, so an apostrophe is stored as it is.
TableRewrite emailRecipientsTable(const QStringList &recipients, const QStringList &eventFlags); // "smtprec.db"
TableRewrite smsRecipientsTable(const QStringList &phones, const QStringList &eventFlags);        // "smsrec.db"
// Rewrites a recipient table whole (replaceSettingsTable). The caller passes copies taken
// under settingsLock and calls without holding it. False when not saved, with the reason in
// failure.
bool saveEmailRecipients(const QStringList &recipients, const QStringList &eventFlags,
                         QString *failure = nullptr);
bool saveSmsRecipients(const QStringList &phones, const QStringList &eventFlags, QString *failure = nullptr);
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
// Whether a list the user sent may replace a recipient table: always when the table was
// read (recipientsRead), else only when it differs from the lists in memory, which the
// failed read left empty. Keeps an unreadable file from being erased by a save of some
// other field of the page.
bool mayRewriteRecipients(bool recipientsRead, const QStringList &storedAddresses, const QStringList &storedMasks,
                          const QStringList &addresses, const QStringList &masks);

// A recipient's event mask is decimal text whose bit k selects the codes 2k and 2k + 1;
// the settings pages may store every bit of 64 set. Codes after the last masked one go
// to every recipient: e-mail masks reach the link-state codes, SMS masks stop before them.
inline constexpr int kLastEmailMaskedCode = 57;
inline constexpr int kLastSmsMaskedCode = 55;
// Whether mask selects code; text that is no unsigned number of up to 64 bits selects
// no masked code.
bool eventMaskSelects(const QString &mask, int code, int lastMaskedCode);
bool eventMaskSelects(quint64 mask, int code, int lastMaskedCode);
// The addresses (empty entries skipped) whose mask, the entry of masks at the same
// index, selects code, in list order.
QStringList recipientsOfEvent(const QStringList &addresses, const QStringList &masks, int code, int lastMaskedCode);

// Moves a past strNextTestTime on by its interval until it lies after now; "" when
// there is nothing to advance or the interval code is unknown. Used at load and by the
// self-test firing.
QString catchUpSelfTestTime(const QString &nextTestTime, const QString &testInterval, const QString &now);
// strNextTestTime after the clock was set back from before to now (pullBackAfterClockStep
// with the interval's period); unchanged for an interval that does not repeat.
QString pullBackSelfTestTime(const QString &nextTestTime, const QString &testInterval, const QString &before,
                             const QString &now);

// Writes keys to "param.ini" as the INI writer would (core/settings/iniwrite.h), through the
// folder's descriptor alone: the file is replaced whole by a staged copy, read back and
// found to hold the keys' values, never written in place, and the folder is synced before
// it returns. Returns false (with a warning, and the reason in words for the user in failure)
// when the file could not be written, or when the copy of a damaged file could not be kept,
// in which case nothing is written and a later call does not write these keys either.
// True when the file holds the keys, also when the folder could not be synced afterwards:
// the next start loads them unless a power cut comes first, and failure holds that warning.
// Any thread; holds the folder's guard (core/settings/paramfolder.h). A setter goes through
// storeThenPutInForce, which also wakes the sleeping threads.
using ParamKeys = QList<QPair<QString, QVariant>>;
bool writeParamKeys(const ParamKeys &keys, QString *failure = nullptr);

// Replaces one table of the settings file at path (in the "param" folder) by rewrite: its
// replacement is built in memory and written beside it whole, then renamed over it, and
// the folder is synced; a full disk, a failed statement or a file that is no database
// leaves the file as it was (and a missing one missing), with nothing behind. Other tables
// of the file are kept. False when nothing was replaced, with the reason in words for the
// user in failure, which the caller logs once; true when the file was replaced, also when
// the folder could not be synced afterwards (failure then holds the warning, logged here).
// Any thread; holds the guard.
bool replaceSettingsTable(const QString &path, const QString &namePrefix, const TableRewrite &rewrite,
                          QString *failure = nullptr);

// The table file of a set of settings in the "param" folder, and its new content (none:
// the file is left as it is).
struct TableStore
{
    QString path;
    std::optional<TableRewrite> rewrite;
};
// Stores one set of settings, its "param.ini" keys and its table, whole or not at all, as
// memory takes it whole or not at all: both files are staged in full before either is put
// in place (commitParamSet), so that whatever stops the program, the next start loads the
// previous set or the new one, never half of each. False, with the reason in failure, when
// the set was not stored; the caller puts it into force only on true, which it is also when
// the set is committed but not yet in place or not synced (the next start loads it; failure
// then holds the warning).
bool storeSettingsSet(const ParamKeys &keys, const TableStore &table, QString *failure);

// Stores the next self-test time just put into memory (stored) into "param.ini". The
// user's setter and the history thread both move it under settingsLock and store it after
// releasing the lock: whichever file write comes last, the file ends with what memory
// holds, as it is read again after the write. Any thread.
void storeSelfTestTime(const QString &stored);

// The one way a setter changes what the threads run on: store (the files), and only once
// that succeeded putInForce (which changes memory under the lock that guards it), so that
// a change the next start would not load never runs; then wake the sleeping threads
// (core/base/wakeup.h), once, when memory holds what they are to look at again (a report
// minute, a task, SMS switched on). False, with the reason in failure, when the change was
// not stored; nothing is then put into force. A change the next start loads is stored,
// whatever else failed (a folder sync, the last renames of a committed set): it is put in
// force and the caller sends what goes with it, and failure holds the warning for the page. hold, when given, is held for writing from
// the store to the put into force, for settings whose file another thread also writes
// (the schedule); putInForce then runs with it held. The wake comes after its release.
using SettingsStore = std::function<bool(QString *failure)>;
bool storeThenPutInForce(const SettingsStore &store, const std::function<void()> &putInForce, QString *failure,
                         QReadWriteLock *hold = nullptr);
// The same for a change of "param.ini" keys alone.
bool storeThenPutInForce(const ParamKeys &keys, const std::function<void()> &putInForce, QString *failure);
// The stored text members of one settings record: the top-level "param.ini" key (which
// is also the request and reply key of the settings slots), the member and the value a
// missing key loads as. The loaders, the setters and the replies all go through these
// tables, so a key is spelt once.
template<typename Record>
struct SettingsKey
{
    const char *key;
    QString Record::*member;
    const char *fallback;
};
using EmailSettingsKey = SettingsKey<EmailSettings>;

// "lang", then the port codes (device port first, then the modem port), the order of the
// system-settings reply. The schedule's "preAlarm" is no member of this record.
inline constexpr int kSystemKeyCount = 9;
inline constexpr int kPortKeyFirst = 1;
extern const SettingsKey<SystemSettings> kSystemKeys[kSystemKeyCount];

// Every text member of DeviceSettings; depthDischarge is a number and has its key below.
inline constexpr int kDeviceKeyCount = 13;
extern const SettingsKey<DeviceSettings> kDeviceKeys[kDeviceKeyCount];
inline constexpr const char *kDepthDischargeKey = "depthDischarge";
// In volts per cell, the depth the device ships with.
inline constexpr double kDefaultDepthDischarge = 1.85;

// The single e-mail values, in the order of the requests and replies: the seven of the
// SMTP server first (the test e-mail carries those alone), then the report flags and
// times. The password is scrambled in "param.ini" (emailParamKeys, loadEmailSettings).
inline constexpr int kEmailKeyCount = 13;
inline constexpr int kEmailServerKeyCount = 7;
extern const EmailSettingsKey kEmailKeys[kEmailKeyCount];

// The stored text members of SmsSettings; "connect" is a number and has its key below.
// The modem members and the test number are never stored.
inline constexpr int kSmsKeyCount = 2;
extern const SettingsKey<SmsSettings> kSmsKeys[kSmsKeyCount];
inline constexpr const char *kModemConnectKey = "connect";

// The "param.ini" key of a member of one of the tables above. A member that no table
// holds is a programming error: it asserts, and gives "" in a release build.
QLatin1String paramKey(QString SystemSettings::*member);
QLatin1String paramKey(QString DeviceSettings::*member);
QLatin1String paramKey(QString EmailSettings::*member);
QLatin1String paramKey(QString SmsSettings::*member);
// The "param.ini" keys of the first count e-mail values (values[i] belongs to
// kEmailKeys[i]), the password scrambled.
ParamKeys emailParamKeys(const QString *values, int count);

// Port codes as stored in "param.ini", matched as texts ("04" or " 4" is no code).
// Device port: "1".."6" 1200..38400, any other 115200. Modem port: "1".."7"
// 1200..115200; any other code falls back to 9600.
int devicePortBaud(const QString &code);
int modemPortBaud(const QString &code);
// "1" 6, "2" 7, "3" 8; any other code gives `otherwise`.
int portDataBits(const QString &code, int otherwise = 8);
// 'N', 'O' or 'E' for "1", "2", "3"; any other code gives `otherwise`.
char portParity(const QString &code, char otherwise = 'N');
// "1" one, "2" two; any other code gives `otherwise`.
int portStopBits(const QString &code, int otherwise = 1);
