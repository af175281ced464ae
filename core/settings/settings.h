#pragma once
// The four settings records, the lock that guards them and the small rules their users
// share: the language in force, the self-test's next time, which recipients an event
// selects, when a recipient list may be rewritten, the test SMS's outcome and the name a
// damaged file is kept under. Each job on the records has a header of its own, which its
// callers include: the loaders (settingsload.h), the saves (settingssave.h), the key
// tables (settingskeys.h), the start's check of "param.ini" (paramcheck.h) and the port
// codes (portcodes.h).
//
// Guard: settingsLock. Every writer (the settings slots on the GUI thread, the language
// change, the SMS thread for the modem members, the history thread for strNextTestTime)
// holds its write side while it changes a record; a reader in another thread copies what
// it needs under the read side and works on the copy. Never held across a database,
// file, device, modem or network access; no other lock is taken while it is held.
// The schedule's lead time, also a top-level "param.ini" key, is no member here: it
// belongs to the schedule group and its lock (core/settings/schedule.h).
#include <QList>
#include <QPair>
#include <QReadWriteLock>
#include <QString>
#include <QStringList>
#include <QVariant>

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

// Default SMTP server: a host on the local network, until the user enters theirs.
inline constexpr const char *kDefaultServerHostaddr = "192.168.1.1";

inline constexpr const char *kDamagedCopySuffix = ".damaged";
// The name a damaged file is kept under beside itself: "param.ini.damaged", and the same
// for a history file that is no database.
inline QString damagedCopyPath(const QString &path)
{
    return path + QLatin1String(kDamagedCopySuffix);
}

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

// "param.ini" keys with their values, in the order they are written: what the key tables
// give and the saves write.
using ParamKeys = QList<QPair<QString, QVariant>>;
