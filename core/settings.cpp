#include "core/settings.h"

#include "core/clock.h"
#include "core/helpers.h"
#include "core/inivalues.h"
#include "core/logging.h"
#include "core/paths.h"
#include "core/schedule.h"
#include "core/sqlutil.h"
#include "core/translation.h"
#include "core/wakeup.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QReadLocker>
#include <QSaveFile>
#include <QSettings>
#include <QWriteLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Set at start when "param.ini" is damaged, cleared once its copy is kept.
// Guard: damagedCopyMutex (the flag is atomic so that a clean file costs no lock).
std::atomic<bool> paramIniDamaged{false};
QMutex damagedCopyMutex;
// Set at start when "param.ini" holds values the INI reader must not see and the file
// could not be replaced by a safe one. Written before any thread starts, read after.
std::atomic<bool> paramIniUnreadable{false};
// Why "param.ini" or its folder could not be read at start, when that is what keeps the
// file from the loaders and the writers. Written before any thread starts, read after.
std::optional<FileFailure> paramIniReadFailure;
const char kNotSetAsideText[] = QT_TRANSLATE_NOOP("QObject", "%1 holds damaged values and could not be set aside");
// What the check found, until the window takes it. Written before any thread starts;
// taken on the GUI thread. Guard: paramIniTroubleMutex.
ParamIniTrouble paramIniTrouble;
QMutex paramIniTroubleMutex;

// The text after "=" on the line of key, in the general section, as the file holds it.
QString rawIniText(const QString &path, const char *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool general = true;
    const QByteArray wanted(key);
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.startsWith('[')) {
            general = line == "[General]";
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (general && eq > 0 && line.left(eq).trimmed() == wanted)
            return QString::fromUtf8(line.mid(eq + 1).trimmed());
    }
    return QString();
}

// The lines of text with entries left out. Each entry is a whole line of the reader, begun
// after a line end or at the start and ended before a line end, a ";" or the end, so what
// is left reads as it did.
QByteArray withoutEntries(const QByteArray &text, const QList<IniEntry> &entries)
{
    QByteArray result;
    qsizetype from = 0;
    for (const IniEntry &entry : entries) {
        result += text.mid(from, entry.start - from);
        from = entry.start + entry.length;
    }
    result += text.mid(from);
    return result;
}

// The keys of entries, each once, in file order.
QStringList keysOf(const QList<IniEntry> &entries)
{
    QStringList keys;
    for (const IniEntry &entry : entries) {
        if (!keys.contains(entry.key))
            keys.append(entry.key);
    }
    return keys;
}

// The INI reader turns a value whose decoded text begins "@Variant(" or "@DateTime(" into
// binary stream data and trusts the lengths inside it: one damaged or crafted line can make
// it ask for gigabytes and end the program at every start. The writer never stores such a
// text (it doubles a leading "@"), so such a line is damage and is kept from the reader.
//
// Keeps the file as the damaged copy and leaves in its place only the lines the reader can
// take safely. When the file cannot be replaced, the loaders and writers leave it alone.
// The caller holds paramIniTroubleMutex.
void setStreamLinesAside(const QByteArray &content, const QList<IniEntry> &streamLines, bool mayRewrite)
{
    const QString copy = damagedCopyPath(appPaths.paramIniPath);
    QByteArray cleaned = withoutEntries(content, streamLines);
    // Never expected: what is left still holds such a value; then nothing of it is read.
    const QList<IniEntry> left = iniEntries(cleaned);
    if (std::any_of(left.begin(), left.end(), [](const IniEntry &e) { return readsAsStreamData(e); }))
        cleaned.clear();
    bool replaced = false;
    if (mayRewrite) {
        QFile::remove(copy);
        QSaveFile replacement(appPaths.paramIniPath);
        replaced = QFile::copy(appPaths.paramIniPath, copy) && replacement.open(QIODevice::WriteOnly)
            && writeWhole(replacement, cleaned) && replacement.commit();
    }
    paramIniTrouble.found = true;
    paramIniTrouble.damaged = true;
    if (!replaced) {
        qCWarning(lcCore).noquote() << appPaths.paramIniPath
                                    << "is damaged: it holds values that would read as binary data ("
                                           + keysOf(streamLines).join(QLatin1String(", "))
                                           + "), and it cannot be set aside: every setting loads as its "
                                             "default and none is saved until it is removed";
        paramIniUnreadable = true;
        paramIniTrouble.unsaved = true;
        return;
    }
    paramIniTrouble.defaulted = keysOf(streamLines);
    paramIniTrouble.copyKept = true;
    qCWarning(lcCore).noquote() << appPaths.paramIniPath << "is damaged: it holds values that would read as binary "
                                << "data; the file is kept as" << copy << "and these settings load as defaults:"
                                << paramIniTrouble.defaulted.join(QLatin1String(", "));
}

// Why "param.ini" cannot be read although it may be there: its folder or the file refuses
// this user (a folder left by a start as another user), or a folder stands in its place.
std::optional<FileFailure> paramIniReadTrouble()
{
    const auto failed = [](FileFault fault, const QString &culprit, const QString &detail = QString()) {
        return FileFailure{FileFailure::Read, appPaths.paramIniPath, fault, culprit, detail};
    };
    const QByteArray folder = QFile::encodeName(appPaths.paramDir);
    if (::access(folder.constData(), R_OK | X_OK) != 0 && errno != ENOENT)
        return failed(faultOfErrno(errno), appPaths.paramDir, qt_error_string(errno));
    struct stat entry {};
    if (::stat(QFile::encodeName(appPaths.paramIniPath).constData(), &entry) != 0)
        return errno == ENOENT ? std::nullopt
                               : std::optional(failed(faultOfErrno(errno), appPaths.paramIniPath, qt_error_string(errno)));
    if (!S_ISREG(entry.st_mode))
        return failed(FileFault::NotRegular, appPaths.paramIniPath);
    QFile file(appPaths.paramIniPath);
    if (file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const int error = ::access(QFile::encodeName(appPaths.paramIniPath).constData(), R_OK) != 0 ? errno : 0;
    return failed(faultOfErrno(error), appPaths.paramIniPath, file.errorString());
}

// The path the loaders read: none while the file cannot be read safely.
QString paramIniReadPath()
{
    return paramIniUnreadable ? QString() : appPaths.paramIniPath;
}

// A NUL byte is nothing anyone types: it is damage, and its setting loads as the default
// (the start-up check names it).
bool holdsNul(const QVariant &value)
{
    return value.toString().contains(QChar(0)) || value.toStringList().join(QString()).contains(QChar(0));
}

QString text(const QSettings &ini, const char *key, const QString &fallback)
{
    QVariant value = ini.value(QLatin1String(key), fallback);
    if (holdsNul(value))
        value = fallback;
    // An unquoted value with commas, as a hand edit may leave it, reads as a list: the
    // value is the text as written, commas and spaces where they stand.
    if (value.userType() == QMetaType::QStringList)
        return rawIniText(ini.fileName(), key);
    return value.toString();
}

bool keepDamagedCopy()
{
    const QString copy = damagedCopyPath(appPaths.paramIniPath);
    QFile::remove(copy);
    if (!QFile::copy(appPaths.paramIniPath, copy)) {
        qCWarning(lcCore) << "cannot keep a copy of the damaged" << appPaths.paramIniPath << "as" << copy
                          << "; the file is not rewritten";
        return false;
    }
    // The one warning was given at start; this only says where the copy went.
    qCInfo(lcCore) << "the damaged" << appPaths.paramIniPath << "was kept as" << copy << "before it is rewritten";
    return true;
}

template<typename Record, int N>
void loadKeys(const QSettings &ini, Record &record, const SettingsKey<Record> (&keys)[N])
{
    for (const SettingsKey<Record> &k : keys) {
        // An empty default loads as the null text, as a key that was never written.
        const QString fallback = *k.fallback ? QString::fromLatin1(k.fallback) : QString();
        record.*k.member = text(ini, k.key, fallback);
    }
}

template<typename Record, int N>
QLatin1String keyOf(const SettingsKey<Record> (&keys)[N], QString Record::*member)
{
    for (const SettingsKey<Record> &k : keys) {
        if (k.member == member)
            return QLatin1String(k.key);
    }
    Q_ASSERT_X(false, "paramKey", "a member without a \"param.ini\" key");
    return QLatin1String("");
}

// Reads one recipient table (column 0 the address or number, column 1 the event mask).
// False, with a warning, when the file exists but its table could not be read: busy
// beyond the connection's wait (another process holds it), damaged, or not ours.
bool loadRecipients(const QString &connection, const QString &path, const QString &table,
                    QStringList *addresses, QStringList *masks)
{
    addresses->clear();
    masks->clear();
    if (!QFileInfo::exists(path))
        return true;
    DbConnection db(connection, path, DbConnection::ReadExisting);
    bool ok = db.isOpen();
    const QList<QStringList> rows =
        ok ? db.selectRows(QStringLiteral("select * from %1").arg(table), {}, &ok) : QList<QStringList>();
    if (!ok) {
        qCWarning(lcCore) << "recipients could not be read from" << path
                          << "; the file is kept as it is until a new list is saved";
        return false;
    }
    for (const QStringList &row : rows) {
        // A table with fewer than two columns is not ours; keep the lists parallel.
        if (row.size() < 2)
            continue;
        addresses->append(row.at(0));
        masks->append(row.at(1));
    }
    return true;
}

bool saveRecipients(const QString &connection, const QString &path, const QString &table,
                    const QString &createSql, const QStringList &addresses, const QStringList &masks,
                    QString *failure)
{
    if (!settingsFileSafe(path, failure))
        return false;
    QList<QVariantList> rows;
    rows.reserve(addresses.size());
    for (int i = 0; i < addresses.size(); ++i)
        rows.append({addresses.at(i), masks.value(i)});
    QString reason;
    const bool saved = replaceTableInFile(connection, path, table, createSql,
                                          QStringLiteral("insert into %1 values(?,?)").arg(table), rows, &reason);
    if (!saved)
        qCWarning(lcCore).noquote() << "recipients not saved to" << path << ":" << reason;
    if (!saved && failure)
        *failure = reason;
    return saved;
}
}

bool saveEmailRecipients(const QStringList &recipients, const QStringList &eventFlags, QString *failure)
{
    return saveRecipients(QStringLiteral("saveemailrec"), appPaths.smtpRecDbPath, QStringLiteral("emailrec"),
                          QStringLiteral("create table emailrec(recipient varchar,eventflag varchar)"),
                          recipients, eventFlags, failure);
}

bool saveSmsRecipients(const QStringList &phones, const QStringList &eventFlags, QString *failure)
{
    return saveSmsRecipientsAt(appPaths.smsRecDbPath, phones, eventFlags, failure);
}

bool readSmsRecipientsAt(const QString &path, QStringList *phones, QStringList *eventFlags)
{
    return loadRecipients(QStringLiteral("initsmsrec"), path, QStringLiteral("smsrec"), phones, eventFlags);
}

bool saveSmsRecipientsAt(const QString &path, const QStringList &phones, const QStringList &eventFlags,
                         QString *failure)
{
    return saveRecipients(QStringLiteral("savesmsrec"), path, QStringLiteral("smsrec"),
                          QStringLiteral("create table smsrec(recnumber varchar,eventflag varchar)"), phones,
                          eventFlags, failure);
}

bool portChosen(const QString &name)
{
    return !name.trimmed().isEmpty() && name != QLatin1String(kNoPortName);
}

bool portsClash(const QString &devicePort, const QString &modemPort)
{
    return portChosen(devicePort) && devicePort == modemPort;
}

bool eventMaskSelects(quint64 mask, int code, int lastMaskedCode)
{
    if (code > lastMaskedCode)
        return true;
    return code >= 0 && ((mask >> (code / 2)) & 1u);
}

bool eventMaskSelects(const QString &mask, int code, int lastMaskedCode)
{
    return eventMaskSelects(mask.toULongLong(), code, lastMaskedCode);
}

QStringList recipientsOfEvent(const QStringList &addresses, const QStringList &masks, int code, int lastMaskedCode)
{
    QStringList out;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (!addresses.at(i).isEmpty() && eventMaskSelects(masks.value(i), code, lastMaskedCode))
            out << addresses.at(i);
    }
    return out;
}

bool mayRewriteRecipients(bool recipientsRead, const QStringList &storedAddresses, const QStringList &storedMasks,
                          const QStringList &addresses, const QStringList &masks)
{
    if (recipientsRead)
        return true;
    // The page shows what the failed read left, which the request carries back padded
    // to one empty entry; only a list with something in it is the user's own.
    const auto blank = [](const QStringList &list) {
        return std::all_of(list.begin(), list.end(), [](const QString &item) { return item.isEmpty(); });
    };
    if (storedAddresses.isEmpty() && storedMasks.isEmpty())
        return !(blank(addresses) && blank(masks));
    return addresses != storedAddresses || masks != storedMasks;
}

void loadSystemSettings()
{
    const QSettings ini(paramIniReadPath(), QSettings::IniFormat);
    loadKeys(ini, systemSettings, kSystemKeys);
    // Start-up runs before any thread: the schedule's lead time needs no lock here.
    preAlarm = text(ini, kPreAlarmKey, QString());
}

void loadDeviceSettings()
{
    const QSettings ini(paramIniReadPath(), QSettings::IniFormat);
    DeviceSettings &d = deviceSettings;
    loadKeys(ini, d, kDeviceKeys);
    const QVariant depth = ini.value(QLatin1String(kDepthDischargeKey));
    d.depthDischarge = depth.isValid() && !holdsNul(depth) ? depth.toDouble() : kDefaultDepthDischarge;

    const QString now = appClock().now().toString(QLatin1String(kMinuteFormat));
    d.strNextTestTime = catchUpSelfTestTime(d.strNextTestTime, d.testInterval, now);
}

void loadEmailSettings()
{
    {
        const QSettings ini(paramIniReadPath(), QSettings::IniFormat);
        EmailSettings &e = emailSettings;
        loadKeys(ini, e, kEmailKeys);
        e.senderPassword = scramblePassword(e.senderPassword, ScrambleDecode);
    }
    emailSettings.recipientsRead = loadRecipients(QStringLiteral("initemailrec"), appPaths.smtpRecDbPath,
                                                  QStringLiteral("emailrec"), &emailSettings.mailRecipients,
                                                  &emailSettings.mailEventFlags);
}

void loadSmsSettings()
{
    {
        const QSettings ini(paramIniReadPath(), QSettings::IniFormat);
        SmsSettings &s = smsSettings;
        loadKeys(ini, s, kSmsKeys);
        s.connect = ini.value(QLatin1String(kModemConnectKey), 0).toInt();
    }
    smsSettings.recipientsRead =
        readSmsRecipientsAt(appPaths.smsRecDbPath, &smsSettings.smsPhones, &smsSettings.smsEventFlags);
}

QString currentLang()
{
    QReadLocker locker(&settingsLock);
    return systemSettings.lang;
}

void setTestSmsOutcome(quint64 request, TestSmsState state, const QString &reason)
{
    QWriteLocker locker(&settingsLock);
    if (request == 0 || request != smsSettings.testSmsRequest)
        return;
    smsSettings.testSmsState = state;
    smsSettings.testSmsReason = reason;
}

namespace {
// The settings of this program that a damaged file does not give: missing from it, or on
// a line with a NUL byte. Empty when it gives none of them: every setting is a default.
QStringList settingsNotRead(const QSettings &ini)
{
    QStringList keys{QLatin1String(kPreAlarmKey), QLatin1String(kDepthDischargeKey), QLatin1String(kModemConnectKey)};
    for (const auto &k : kSystemKeys)
        keys << QLatin1String(k.key);
    for (const auto &k : kDeviceKeys)
        keys << QLatin1String(k.key);
    for (const auto &k : kEmailKeys)
        keys << QLatin1String(k.key);
    for (const auto &k : kSmsKeys)
        keys << QLatin1String(k.key);
    QStringList notRead;
    for (const QString &key : keys) {
        const QVariant value = ini.value(key);
        if (!value.isValid() || holdsNul(value))
            notRead << key;
    }
    return notRead.size() == keys.size() ? QStringList() : notRead;
}
} // namespace

namespace {
// What the name of a save's staged copy of "param.ini" adds to the file's own name.
constexpr char kStagedCopyInfix[] = ".saving-";

// A save cut short by a crash or a power cut leaves its staged copy beside "param.ini":
// never read, but packed into a settings archive and gathering in the folder. Only the
// program that holds the instance lock saves here, so each one found at start is left over.
void removeLeftoverStagedCopies()
{
    const QFileInfo ini(appPaths.paramIniPath);
    QDir folder = ini.absoluteDir();
    const QStringList left = folder.entryList({ini.fileName() + QLatin1String(kStagedCopyInfix) + QLatin1Char('*')},
                                              QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : left) {
        if (folder.remove(name))
            qCInfo(lcCore).noquote() << "removed" << folder.filePath(name) << "left by a save that did not end";
    }
}
} // namespace

bool checkParamIni()
{
    paramIniDamaged = false;
    paramIniUnreadable = false;
    paramIniReadFailure.reset();
    {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble = ParamIniTrouble();
    }
    const std::optional<FileFailure> unsafe = unsafeSettingsFile(appPaths.paramIniPath);
    if (unsafe) {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.found = true;
        paramIniTrouble.notWritten = unsafe;
        qCWarning(lcCore).noquote() << fileFailureText(*unsafe, QString()) << "(" + unsafe->culprit + ")"
                                    << ": no setting is saved until it is put right";
    } else {
        removeLeftoverStagedCopies();
    }
    if (const std::optional<FileFailure> unread = paramIniReadTrouble()) {
        // Nothing is read from it, and nothing written over it: a save would replace every
        // setting the file holds with the few of one page.
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniUnreadable = true;
        paramIniReadFailure = unread;
        paramIniTrouble.found = true;
        paramIniTrouble.unread = unread;
        qCWarning(lcCore).noquote() << fileFailureText(*unread, QString()) << "(" + unread->culprit + ")"
                                    << ": every setting loads as its default, the file is kept as it is and "
                                       "no setting is saved until it can be read";
        return false;
    }
    QFile file(appPaths.paramIniPath);
    if (!file.exists() || file.size() == 0)
        return !unsafe;
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QList<IniEntry> streamLines = iniEntries(content);
    streamLines.removeIf([](const IniEntry &entry) { return !readsAsStreamData(entry); });
    if (!streamLines.isEmpty()) {
        QMutexLocker locker(&paramIniTroubleMutex);
        setStreamLinesAside(content, streamLines, !unsafe);
        return false;
    }
    // The INI reader reports what it cannot parse, but takes NUL bytes without a word.
    const QSettings ini(paramIniReadPath(), QSettings::IniFormat);
    ini.allKeys(); // the status of some parse errors is set only once a key is looked up
    if (!content.contains('\0') && ini.status() != QSettings::FormatError)
        return !unsafe;
    QMutexLocker locker(&paramIniTroubleMutex);
    paramIniTrouble.found = true;
    paramIniTrouble.damaged = true;
    paramIniTrouble.defaulted = settingsNotRead(ini);
    qCWarning(lcCore).noquote() << appPaths.paramIniPath << "is damaged: a copy is kept as"
                                << damagedCopyPath(appPaths.paramIniPath)
                                << "before it is rewritten; these settings load as defaults:"
                                << (paramIniTrouble.defaulted.isEmpty()
                                        ? QStringLiteral("every one")
                                        : paramIniTrouble.defaulted.join(QLatin1String(", ")));
    paramIniDamaged = true;
    return false;
}

ParamIniTrouble takeParamIniTrouble()
{
    QMutexLocker locker(&paramIniTroubleMutex);
    return std::exchange(paramIniTrouble, ParamIniTrouble());
}

QString storedLangReadOnly()
{
    QFile file(appPaths.paramIniPath);
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        // The program writes its keys at the top level only; a box's language is all this
        // decides, so a "lang" under another section is not told apart. Of two lines with
        // the key the INI reader keeps the last; a stream line the start-up check removes.
        const QList<IniEntry> entries = iniEntries(content);
        for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
            if (entry->key != QLatin1String(kSystemKeys[0].key) || readsAsStreamData(*entry))
                continue;
            if (!entry->value.list && entry->value.items.size() == 1)
                return entry->value.items.first();
            break;
        }
    }
    return QLatin1String(kSystemKeys[0].fallback);
}

void loadAllSettings()
{
    checkParamIni();
    loadSystemSettings();
    loadDeviceSettings();
    loadEmailSettings();
    loadSmsSettings();
}

namespace {
// "0" and unknown interval codes do not repeat.
int selfTestPeriodDays(const QString &testInterval)
{
    if (testInterval == QLatin1String("1"))
        return 7;
    if (testInterval == QLatin1String("2"))
        return 14;
    return 0;
}
}

QString catchUpSelfTestTime(const QString &nextTestTime, const QString &testInterval, const QString &now)
{
    return catchUpDueTime(nextTestTime, selfTestPeriodDays(testInterval), now);
}

QString pullBackSelfTestTime(const QString &nextTestTime, const QString &testInterval, const QString &before,
                             const QString &now)
{
    return pullBackAfterClockStep(nextTestTime, selfTestPeriodDays(testInterval), before, now);
}

const SettingsKey<SystemSettings> kSystemKeys[kSystemKeyCount] = {
    {"lang", &SystemSettings::lang, "1"},
    {"dev_boudrate", &SystemSettings::dev_boudrate, "2"},
    {"dev_databit", &SystemSettings::dev_databit, "3"},
    {"dev_checkbit", &SystemSettings::dev_checkbit, "1"},
    {"dev_stopbit", &SystemSettings::dev_stopbit, "1"},
    {"msg_boudrate", &SystemSettings::msg_boudrate, "4"},
    {"msg_databit", &SystemSettings::msg_databit, "3"},
    {"msg_checkbit", &SystemSettings::msg_checkbit, "1"},
    {"msg_stopbit", &SystemSettings::msg_stopbit, "1"},
};

const SettingsKey<DeviceSettings> kDeviceKeys[kDeviceKeyCount] = {
    {"comProtocol", &DeviceSettings::comProtocol, "0"},
    {"comType", &DeviceSettings::comType, "0"},
    {"comAddr", &DeviceSettings::comAddr, "1"},
    {"inverterSelectName", &DeviceSettings::inverterSelectName, kNoPortName},
    {"testInterval", &DeviceSettings::testInterval, "0"},
    {"testTimePerWeek", &DeviceSettings::testTimePerWeek, "0"},
    {"selftestTime", &DeviceSettings::selftestTime, "08:00"},
    {"selftestType", &DeviceSettings::selftestType, "0"},
    {"manBypassSwitch", &DeviceSettings::manBypassSwitch, "0"},
    {"countdownOffITime", &DeviceSettings::countdownOffITime, "10"},
    {"delayStartITime", &DeviceSettings::delayStartITime, "10"},
    {"longctlSelected", &DeviceSettings::longctlSelected, ""},
    {"strNextTestTime", &DeviceSettings::strNextTestTime, ""},
};

const EmailSettingsKey kEmailKeys[kEmailKeyCount] = {
    {"serverHostaddr", &EmailSettings::serverHostaddr, kDefaultServerHostaddr},
    {"serverHostPort", &EmailSettings::serverHostPort, "25"},
    {"senderAddr", &EmailSettings::senderAddr, ""},
    {"serverAuthFlag", &EmailSettings::serverAuthFlag, "1"},
    {"senderAccount", &EmailSettings::senderAccount, ""},
    {"senderPassword", &EmailSettings::senderPassword, ""},
    {"sslFlag", &EmailSettings::sslFlag, "1"},
    {"genRDFlag", &EmailSettings::genRDFlag, "0"},
    {"genRDay", &EmailSettings::genRDay, ""},
    {"genRMFlag", &EmailSettings::genRMFlag, "0"},
    {"genRMonth", &EmailSettings::genRMonth, ""},
    {"genRYFlag", &EmailSettings::genRYFlag, "0"},
    {"genRYear", &EmailSettings::genRYear, ""},
};

const SettingsKey<SmsSettings> kSmsKeys[kSmsKeyCount] = {
    {"smsFlag", &SmsSettings::smsFlag, "0"},
    {"SMSSelectName", &SmsSettings::SMSSelectName, kNoPortName},
};

QLatin1String paramKey(QString SystemSettings::*member)
{
    return keyOf(kSystemKeys, member);
}

QLatin1String paramKey(QString DeviceSettings::*member)
{
    return keyOf(kDeviceKeys, member);
}

QLatin1String paramKey(QString EmailSettings::*member)
{
    return keyOf(kEmailKeys, member);
}

QLatin1String paramKey(QString SmsSettings::*member)
{
    return keyOf(kSmsKeys, member);
}

ParamKeys emailParamKeys(const QString *values, int count)
{
    ParamKeys keys;
    for (int i = 0; i < count && i < kEmailKeyCount; ++i) {
        const bool password = kEmailKeys[i].member == &EmailSettings::senderPassword;
        keys.append({QLatin1String(kEmailKeys[i].key),
                     password ? scramblePassword(values[i], ScrambleEncode) : values[i]});
    }
    return keys;
}

namespace {
// A name of its own beside "param.ini" for each save, so that no settings object of the
// process holds what an earlier save left there.
QString stagedParamIniPath()
{
    static std::atomic<unsigned> saves{0};
    return appPaths.paramIniPath + QLatin1String(kStagedCopyInfix)
        + QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++saves);
}

// Starts the staged copy as the file is, keys in their order (as a second name, where the
// file system allows it: the save then needs no more room than a save in place).
bool stageParamIni(const QString &staged)
{
    QFile::remove(staged);
    return !QFileInfo::exists(appPaths.paramIniPath) || keepSecondName(appPaths.paramIniPath, staged);
}

// The settings writer ends every line, the last too, and gives each key one line; a
// write cut short by a full disk leaves a cut line or fewer lines than keys.
bool iniHoldsEveryKey(const QString &path, int keyCount)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError || (!content.isEmpty() && !content.endsWith('\n')))
        return false;
    int lines = 0;
    for (const QByteArray &line : content.split('\n')) {
        if (!line.isEmpty() && !line.startsWith('['))
            ++lines;
    }
    return lines == keyCount;
}

// Puts the staged file in place of "param.ini" in one rename.
bool replaceParamIni(const QString &staged)
{
    // The settings objects of the process reread a file whose size or time (to the
    // millisecond) changed: a save of the same size within the millisecond of the last
    // would go unseen by them.
    const QFileInfo old(appPaths.paramIniPath);
    const QFileInfo now(staged);
    if (old.exists() && old.size() == now.size() && old.lastModified() >= now.lastModified()) {
        QFile file(staged);
        if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)
            || !file.setFileTime(old.lastModified().addMSecs(1), QFileDevice::FileModificationTime))
            return false;
    }
    return ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(appPaths.paramIniPath).constData()) == 0;
}
} // namespace

bool settingsFileSafe(const QString &path, QString *failure)
{
    const std::optional<FileFailure> unsafe = unsafeSettingsFile(path);
    if (!unsafe)
        return true;
    qCWarning(lcCore).noquote() << "not saved:" << fileFailureText(*unsafe, QString()) << "(" + unsafe->culprit + ")";
    if (failure)
        *failure = fileFailureText(*unsafe, currentLang());
    return false;
}

bool writeParamKeys(const ParamKeys &keys, QString *failure)
{
    if (paramIniUnreadable) {
        // Writing goes through the reader, which must not see this file.
        if (failure)
            *failure = paramIniReadFailure ? fileFailureText(*paramIniReadFailure, currentLang())
                                           : ThreadTranslator(currentLang())
                                                 .translate("QObject", kNotSetAsideText)
                                                 .arg(QFileInfo(appPaths.paramIniPath).fileName());
        return false;
    }
    if (!settingsFileSafe(appPaths.paramIniPath, failure))
        return false;
    if (paramIniDamaged) {
        QMutexLocker locker(&damagedCopyMutex);
        if (paramIniDamaged) {
            if (!keepDamagedCopy()) {
                if (failure)
                    *failure = fileFailureText(
                        diagnoseWriteFailure(damagedCopyPath(appPaths.paramIniPath), QString()),
                        currentLang());
                return false;
            }
            paramIniDamaged = false;
        }
    }
    // Every settings object of the process on this file shares one cache of pending keys:
    // two writers from different threads would each sync the other's keys, and the one
    // whose keys were set last would win whichever synced last. One write at a time.
    static QMutex oneWriteAtATime;
    QMutexLocker writing(&oneWriteAtATime);
    const QString staged = stagedParamIniPath();
    const auto failed = [&failure, &staged]() {
        // Looked for before the staged copy goes, whose pages tell a full disk.
        const FileFailure why = diagnoseWriteFailure(appPaths.paramIniPath, QString());
        QFile::remove(staged);
        qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + appPaths.paramIniPath + ")";
        if (failure)
            *failure = fileFailureText(why, currentLang());
        return false;
    };
    if (!stageParamIni(staged))
        return failed();
    int keyCount = 0;
    {
        QSettings ini(staged, QSettings::IniFormat);
        // Written whole beside the staged copy and renamed over it, never in place.
        ini.setAtomicSyncRequired(true);
        for (const auto &kv : keys)
            ini.setValue(kv.first, kv.second);
        ini.sync();
        // A file that did not parse leaves FormatError behind a write that succeeded.
        if (ini.status() == QSettings::AccessError)
            return failed();
        keyCount = int(ini.allKeys().size());
    }
    // QSettings renames its file into place even when the disk filled before its last
    // bytes were out (see writeWhole): only a staged copy found whole replaces the file.
    if (!iniHoldsEveryKey(staged, keyCount) || !replaceParamIni(staged))
        return failed();
    // A first save creates the file with the process's default mode; a later one keeps the
    // mode of the file it replaces.
    keepOwnerOnly(appPaths.paramIniPath);
    return true;
}

void storeSelfTestTime(const QString &stored)
{
    const QLatin1String key = paramKey(&DeviceSettings::strNextTestTime);
    writeParamKeys({{key, stored}});
    QString held;
    {
        QReadLocker locker(&settingsLock);
        held = deviceSettings.strNextTestTime;
    }
    if (held != stored)
        writeParamKeys({{key, held}});
}

bool storeThenPutInForce(const SettingsStore &store, const std::function<void()> &putInForce, QString *failure,
                         QReadWriteLock *hold)
{
    bool stored;
    {
        QWriteLocker locker(hold);
        stored = store(failure);
        if (stored)
            putInForce();
    }
    // Whether or not anything changed: a look costs a sleeper little.
    wakeAllSleepers();
    return stored;
}

bool storeThenPutInForce(const ParamKeys &keys, const std::function<void()> &putInForce, QString *failure)
{
    return storeThenPutInForce([&keys](QString *reason) { return writeParamKeys(keys, reason); }, putInForce,
                               failure);
}

int devicePortBaud(const QString &code)
{
    // The codes are matched as texts, like the other line codes: "04" or " 4" is no
    // code of the table and opens at the fallback rate.
    static const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400};
    if (code.size() == 1 && code[0] >= QLatin1Char('1') && code[0] <= QLatin1Char('6'))
        return rates[code[0].unicode() - '1'];
    return 115200;
}

int modemPortBaud(const QString &code)
{
    static const int rates[] = {1200, 2400, 4800, 9600, 19200, 38400, 115200};
    if (code.size() == 1 && code[0] >= QLatin1Char('1') && code[0] <= QLatin1Char('7'))
        return rates[code[0].unicode() - '1'];
    return 9600;
}

int portDataBits(const QString &code, int otherwise)
{
    if (code == QLatin1String("1"))
        return 6;
    if (code == QLatin1String("2"))
        return 7;
    if (code == QLatin1String("3"))
        return 8;
    return otherwise;
}

char portParity(const QString &code, char otherwise)
{
    if (code == QLatin1String("1"))
        return 'N';
    if (code == QLatin1String("2"))
        return 'O';
    if (code == QLatin1String("3"))
        return 'E';
    return otherwise;
}

int portStopBits(const QString &code, int otherwise)
{
    if (code == QLatin1String("1"))
        return 1;
    if (code == QLatin1String("2"))
        return 2;
    return otherwise;
}
