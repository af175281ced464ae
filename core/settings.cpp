#include "core/settings.h"

#include "core/clock.h"
#include "core/helpers.h"
#include "core/inivalues.h"
#include "core/iniwrite.h"
#include "core/keptfolder.h"
#include "core/logging.h"
#include "core/paramfolder.h"
#include "core/paths.h"
#include "core/schedule.h"
#include "core/sqlutil.h"
#include "core/translation.h"
#include "core/wakeup.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QReadLocker>
#include <QSettings>
#include <QWriteLocker>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace {
bool keepDamagedCopy(KeptFolder &folder);
bool replaceParamIniWith(KeptFolder &folder, const QByteArray &content);

// Set at start when "param.ini" is damaged, cleared once its copy is kept.
// Guard: damagedCopyMutex (the flag is atomic so that a clean file costs no lock).
std::atomic<bool> paramIniDamaged{false};
QMutex damagedCopyMutex;
// Set at start when "param.ini" holds values the INI reader must not see and the file
// could not be replaced by a safe one. Written before any thread starts, read after.
std::atomic<bool> paramIniUnreadable{false};
// Why a save of "param.ini" is refused while the start did not read it: why it may not be
// written through, else why it could not be read. Written before any thread starts, read after.
std::optional<FileFailure> paramIniReadFailure;
const char kNotSetAsideText[] = QT_TRANSLATE_NOOP("QObject", "%1 holds damaged values and could not be set aside");
// Why a table file's table could not be rewritten, when SQLite could not make it so.
const char kNoTableText[] = QT_TRANSLATE_NOOP("QObject", "%1 is damaged, or holds something other than its table");
// What SQLite adds to a table file's name for its write-ahead log.
constexpr char kWriteAheadLogSuffix[] = "-wal";
// What the check found, until the window takes it. Written before any thread starts;
// taken on the GUI thread. Guard: paramIniTroubleMutex.
ParamIniTrouble paramIniTrouble;
QMutex paramIniTroubleMutex;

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
// The caller holds paramIniTroubleMutex and, when it may rewrite, the folder's guard.
void setStreamLinesAside(KeptFolder *folder, const QByteArray &content, const QList<IniEntry> &streamLines)
{
    const QString copy = damagedCopyPath(appPaths.paramIniPath);
    QByteArray cleaned = withoutEntries(content, streamLines);
    // Never expected: what is left still holds such a value; then nothing of it is read.
    const QList<IniEntry> left = iniEntries(cleaned);
    if (std::any_of(left.begin(), left.end(), [](const IniEntry &e) { return readsAsStreamData(e); }))
        cleaned.clear();
    const bool replaced = folder && keepDamagedCopy(*folder) && replaceParamIniWith(*folder, cleaned);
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

// "param.ini" as the loaders read it: nothing while it cannot be read safely, else the file
// under the name the start chose (readSettingsFile), judged on the descriptor it is read
// through; one that may not be read was told by the start-up check.
IniReading paramIniForLoaders()
{
    if (paramIniUnreadable)
        return IniReading();
    const KeptFolder::OwnRead read = readSettingsFile(paramIniName());
    return IniReading(read.content.value_or(QByteArray()));
}

// A NUL byte is nothing anyone types: it is damage, and its setting loads as the default
// (the start-up check names it).
bool holdsNul(const QVariant &value)
{
    return value.toString().contains(QChar(0)) || value.toStringList().join(QString()).contains(QChar(0));
}

QString text(const IniReading &ini, const char *key, const QString &fallback)
{
    QVariant value = ini.value(QLatin1String(key), fallback);
    if (holdsNul(value))
        value = fallback;
    // An unquoted value with commas, as a hand edit may leave it, reads as a list: the
    // value is the text as written, commas and spaces where they stand.
    if (value.userType() == QMetaType::QStringList)
        return ini.rawText(QLatin1String(key));
    return value.toString();
}

// Keeps "param.ini" as it stands under its damaged copy's name: a second name suffices, as
// the file is only ever replaced whole by a rename, never written in place. Synced before
// the file is replaced, so that a power cut cannot keep the new file without the copy.
bool keepDamagedCopy(KeptFolder &folder)
{
    const QString copyName = damagedCopyPath(paramIniName());
    return folder.remove(copyName) && folder.secondName(paramIniName(), copyName) && folder.sync();
}

// The same before a save first rewrites the file, which the start told about already.
bool keepDamagedCopyBeforeSave(KeptFolder &folder)
{
    const QString copy = damagedCopyPath(appPaths.paramIniPath);
    if (!keepDamagedCopy(folder)) {
        qCWarning(lcCore) << "cannot keep a copy of the damaged" << appPaths.paramIniPath << "as" << copy
                          << "; the file is not rewritten";
        return false;
    }
    // The one warning was given at start; this only says where the copy went.
    qCInfo(lcCore) << "the damaged" << appPaths.paramIniPath << "was kept as" << copy << "before it is rewritten";
    return true;
}

template<typename Record, int N>
void loadKeys(const IniReading &ini, Record &record, const SettingsKey<Record> (&keys)[N])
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
bool readRecipientRows(DbConnection &db, const QString &table, QStringList *addresses, QStringList *masks);

// The rows of a recipient table from the bytes of its file, read in memory.
bool recipientsOf(const QString &connection, const QByteArray &database, const QString &table, QStringList *addresses,
                  QStringList *masks)
{
    addresses->clear();
    masks->clear();
    DbConnection db(connection, QString(), DbConnection::InMemory);
    return db.isOpen() && db.loadDatabase(database) && readRecipientRows(db, table, addresses, masks);
}

// The recipient table of the settings file name, as the start loads it (readSettingsTable).
bool loadRecipients(const QString &connection, const QString &name, const QString &table, QStringList *addresses,
                    QStringList *masks)
{
    addresses->clear();
    masks->clear();
    const KeptFolder::OwnRead read = readSettingsTable(name);
    if (!read.content && !read.refusal)
        return true;
    if (read.content && recipientsOf(connection, *read.content, table, addresses, masks))
        return true;
    addresses->clear();
    masks->clear();
    qCWarning(lcCore).noquote() << "recipients could not be read from"
                                << (read.refusal ? read.refusal->path : appPaths.paramDir + QLatin1Char('/') + name)
                                << "; the file is kept as it is until a new list is saved";
    return false;
}

// The rows of a recipient table through db; false when it could not be read.
bool readRecipientRows(DbConnection &db, const QString &table, QStringList *addresses, QStringList *masks)
{
    bool ok = db.isOpen();
    const QList<QStringList> rows =
        ok ? db.selectRows(QStringLiteral("select * from %1").arg(table), {}, &ok) : QList<QStringList>();
    if (!ok)
        return false;
    for (const QStringList &row : rows) {
        // A table with fewer than two columns is not ours; keep the lists parallel.
        if (row.size() < 2)
            continue;
        addresses->append(row.at(0));
        masks->append(row.at(1));
    }
    return true;
}

TableRewrite recipientsTable(const QString &table, const QString &createSql, const QStringList &addresses,
                             const QStringList &masks)
{
    TableRewrite rewrite{table, createSql, QStringLiteral("insert into %1 values(?,?)").arg(table), {}};
    rewrite.rows.reserve(addresses.size());
    for (int i = 0; i < addresses.size(); ++i)
        rewrite.rows.append({addresses.at(i), masks.value(i)});
    return rewrite;
}

bool saveRecipients(const QString &connection, const QString &path, const TableRewrite &rewrite, QString *failure)
{
    QString reason;
    const bool saved = replaceSettingsTable(path, connection, rewrite, &reason);
    if (!saved)
        qCWarning(lcCore).noquote() << "recipients not saved to" << path << ":" << reason;
    // Saved, it may carry a warning.
    if (failure)
        *failure = reason;
    return saved;
}
}

TableRewrite emailRecipientsTable(const QStringList &recipients, const QStringList &eventFlags)
{
    return recipientsTable(QStringLiteral("emailrec"),
                           QStringLiteral("create table emailrec(recipient varchar,eventflag varchar)"), recipients,
                           eventFlags);
}

TableRewrite smsRecipientsTable(const QStringList &phones, const QStringList &eventFlags)
{
    return recipientsTable(QStringLiteral("smsrec"),
                           QStringLiteral("create table smsrec(recnumber varchar,eventflag varchar)"), phones,
                           eventFlags);
}

bool saveEmailRecipients(const QStringList &recipients, const QStringList &eventFlags, QString *failure)
{
    return saveRecipients(QStringLiteral("saveemailrec"), appPaths.smtpRecDbPath,
                          emailRecipientsTable(recipients, eventFlags), failure);
}

bool saveSmsRecipients(const QStringList &phones, const QStringList &eventFlags, QString *failure)
{
    return saveRecipients(QStringLiteral("savesmsrec"), appPaths.smsRecDbPath, smsRecipientsTable(phones, eventFlags),
                          failure);
}

bool readSmsRecipientsOf(const QByteArray &database, QStringList *phones, QStringList *eventFlags)
{
    return recipientsOf(QStringLiteral("importsmsrec"), database, QStringLiteral("smsrec"), phones, eventFlags);
}

KeptFolder::OwnRead readSettingsTable(const QString &name)
{
    // A log of a database in write-ahead-log mode that still holds pages (a program has it
    // open, or stopped) may hold its latest changes, which the file's bytes lack: the file is
    // then busy, not read as a whole table.
    const QFileInfo log(appPaths.paramDir + QLatin1Char('/') + name + QLatin1String("-wal"));
    KeptFolder::OwnRead read =
        readSettingsFile(name, [&log](int fd) { return takeDatabaseReadLock(fd) && log.size() == 0; });
    if (read.refusal) {
        qCWarning(lcCore).noquote() << "not loaded:" << fileFailureText(*read.refusal, QString())
                                    << "(" + read.refusal->culprit + "); its settings load as their defaults";
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.found = true;
        paramIniTrouble.tablesUnread.append(*read.refusal);
    }
    return read;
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
    const IniReading ini = paramIniForLoaders();
    loadKeys(ini, systemSettings, kSystemKeys);
    // Start-up runs before any thread: the schedule's lead time needs no lock here.
    preAlarm = text(ini, kPreAlarmKey, QString());
}

void loadDeviceSettings()
{
    const IniReading ini = paramIniForLoaders();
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
        const IniReading ini = paramIniForLoaders();
        EmailSettings &e = emailSettings;
        loadKeys(ini, e, kEmailKeys);
        e.senderPassword = scramblePassword(e.senderPassword, ScrambleDecode);
    }
    emailSettings.recipientsRead =
        loadRecipients(QStringLiteral("initemailrec"), QFileInfo(appPaths.smtpRecDbPath).fileName(),
                       QStringLiteral("emailrec"), &emailSettings.mailRecipients, &emailSettings.mailEventFlags);
}

void loadSmsSettings()
{
    {
        const IniReading ini = paramIniForLoaders();
        SmsSettings &s = smsSettings;
        loadKeys(ini, s, kSmsKeys);
        s.connect = ini.value(QLatin1String(kModemConnectKey), 0).toInt();
    }
    smsSettings.recipientsRead =
        loadRecipients(QStringLiteral("initsmsrec"), QFileInfo(appPaths.smsRecDbPath).fileName(),
                       QStringLiteral("smsrec"), &smsSettings.smsPhones, &smsSettings.smsEventFlags);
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
QStringList settingsNotRead(const IniReading &ini)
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

bool checkParamIni()
{
    paramIniDamaged = false;
    paramIniUnreadable = false;
    paramIniReadFailure.reset();
    {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble = ParamIniTrouble();
    }
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    // What a stop left is settled first, in a folder that is the user's alone, and only then
    // is "param.ini" judged: as the file the start put in place is the file it loads.
    if (!folder.writeRefusal()) {
        SettledFolder settled = settleParamFolder(folder);
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.leftovers = settled.leftovers;
        paramIniTrouble.notInPlace = settled.notInPlace;
        paramIniTrouble.setsNotLoaded = settled.setsNotLoaded;
        paramIniTrouble.found = !settled.leftovers.isEmpty() || settled.notInPlace || !settled.setsNotLoaded.isEmpty();
    }
    const std::optional<FileFailure> unsafe = folder.writeRefusal(paramIniName());
    if (unsafe) {
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniTrouble.found = true;
        paramIniTrouble.notWritten = unsafe;
        qCWarning(lcCore).noquote() << fileFailureText(*unsafe, QString()) << "(" + unsafe->culprit + ")"
                                    << ": no setting is saved until it is put right";
    }
    // A set not yet in place is read from its committed name, which is never rewritten here.
    const QString loadName = settingsLoadName(folder, paramIniName());
    const KeptFolder::OwnRead read = folder.readOwn(loadName);
    if (read.refusal) {
        // Nothing is read from it, and nothing written over it: a save would replace every
        // setting the file holds with the few of one page. A file of another user's, or one
        // others may change, is not read at all: what it says is not the user's.
        const FileFailure &unread = *read.refusal;
        QMutexLocker locker(&paramIniTroubleMutex);
        paramIniUnreadable = true;
        paramIniReadFailure = unsafe ? unsafe : read.refusal;
        paramIniTrouble.found = true;
        paramIniTrouble.unread = unread;
        qCWarning(lcCore).noquote() << fileFailureText(unread, QString()) << "(" + unread.culprit + ")"
                                    << ": every setting loads as its default, the file is kept as it is and "
                                       "no setting is saved until it can be read";
        return false;
    }
    const QByteArray content = read.content.value_or(QByteArray());
    if (content.isEmpty())
        return !unsafe;
    QList<IniEntry> streamLines = iniEntries(content);
    streamLines.removeIf([](const IniEntry &entry) { return !readsAsStreamData(entry); });
    if (!streamLines.isEmpty()) {
        QMutexLocker locker(&paramIniTroubleMutex);
        setStreamLinesAside(unsafe || loadName != paramIniName() ? nullptr : &folder, content, streamLines);
        return false;
    }
    // The INI reader reports what it cannot parse, but takes NUL bytes without a word.
    const IniReading ini(content);
    if (!content.contains('\0') && !ini.formatError())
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
    // Judged as the loaders judge it: the language of another user's file is not taken.
    const KeptFolder::OwnRead read = KeptFolder(appPaths.paramDir).readOwn(paramIniName());
    if (read.content) {
        const QByteArray &content = *read.content;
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
// The settings objects of the process (the loaders' INI reader) reread a file whose size or
// time (to the millisecond) changed: a staged copy of the same size as "param.ini", made
// within the millisecond of it, gets a later time, or its save would go unseen by them.
bool seenAsChanged(KeptFolder &folder, const QString &staged)
{
    struct stat old {};
    struct stat now {};
    if (!folder.status(paramIniName(), &old))
        return errno == ENOENT;
    if (!folder.status(staged, &now))
        return false;
    const auto milliseconds = [](const timespec &t) { return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000; };
    const qint64 oldTime = milliseconds(old.st_mtim);
    if (old.st_size != now.st_size || oldTime < milliseconds(now.st_mtim))
        return true;
    const qint64 later = oldTime + 1;
    return folder.setModified(staged, timespec{time_t(later / 1000), long(later % 1000) * 1000000});
}

// Whether the staged file holds what was written, and each key the value it was given, as
// the reader will take it.
bool holdsSavedValues(const std::optional<QByteArray> &staged, const QByteArray &written, const ParamKeys &keys)
{
    if (!staged || *staged != written)
        return false;
    return std::all_of(keys.begin(), keys.end(), [&written](const auto &kv) {
        return iniTopLevelText(written, kv.first) == kv.second.toString();
    });
}

// Why a writer of the folder may not write name in it now, in the log and in failure; true
// when it may. Every writer asks at each save, on the folder it then writes through: the
// folder may change while the program runs.
bool mayWrite(const ParamFolderGuard &guard, KeptFolder &folder, const QString &name, QString *failure)
{
    std::optional<FileFailure> refusal = guard.refusal();
    if (!refusal)
        refusal = folder.writeRefusal(name);
    if (!refusal)
        refusal = leftoverRefusal(folder, name);
    if (!refusal)
        return true;
    qCWarning(lcCore).noquote() << "not saved:" << fileFailureText(*refusal, QString())
                                << "(" + (refusal->culprit.isEmpty() ? refusal->path : refusal->culprit) + ")";
    if (failure)
        *failure = fileFailureText(*refusal, currentLang());
    return false;
}

// Writes keys into a staged copy of "param.ini" beneath folder, whole and checked, owner-
// only, under a name of its own (stagedParamIniName), which it gives in staged. False, with
// a warning and the reason in failure, when it could not: nothing is then left behind. The
// caller holds the folder's guard: a save staged from the file as it stands must be the
// next to replace it, or it would put back what another writer replaced meanwhile.
bool stageParamKeys(const ParamFolderGuard &guard, KeptFolder &folder, const ParamKeys &keys, QString *staged,
                    QString *failure)
{
    if (paramIniUnreadable) {
        // The new file would keep what this one holds, which is not to be read.
        if (failure)
            *failure = paramIniReadFailure ? fileFailureText(*paramIniReadFailure, currentLang())
                                           : ThreadTranslator(currentLang())
                                                 .translate("QObject", kNotSetAsideText)
                                                 .arg(paramIniName());
        return false;
    }
    if (!mayWrite(guard, folder, paramIniName(), failure))
        return false;
    if (paramIniDamaged) {
        QMutexLocker locker(&damagedCopyMutex);
        if (paramIniDamaged) {
            if (!keepDamagedCopyBeforeSave(folder)) {
                if (failure)
                    *failure = fileFailureText(
                        diagnoseWriteFailure(damagedCopyPath(appPaths.paramIniPath), QString()),
                        currentLang());
                return false;
            }
            paramIniDamaged = false;
        }
    }
    const QString name = stagedParamIniName();
    const auto failed = [&](int error, const QString &detail = QString()) {
        FileFailure why = diagnoseWriteFailure(appPaths.paramIniPath, detail.isEmpty() ? qt_error_string(error) : detail);
        // The room a full disk lacked is free again once the staged copy is gone.
        if (why.fault == FileFault::Other && faultOfErrno(error) != FileFault::Other)
            why = FileFailure{FileFailure::Write, appPaths.paramIniPath, faultOfErrno(error), QString(), QString()};
        folder.remove(name);
        qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + appPaths.paramIniPath + ")";
        if (failure)
            *failure = fileFailureText(why, currentLang());
        return false;
    };
    // The file is read and written through the folder's descriptor alone: the INI writer,
    // which takes a name only, would be handed one that leads through /proc, which need not
    // be there (and where it is not, the writer makes real folders of that name).
    struct stat entry {};
    std::optional<QByteArray> current = QByteArray();
    if (folder.status(paramIniName(), &entry)) {
        // A file the user closed to writes (or made immutable) is not replaced behind it.
        if (!folder.writable(paramIniName()))
            return failed(errno);
        current = folder.read(paramIniName());
    } else if (errno != ENOENT) {
        current.reset();
    }
    if (!current)
        return failed(errno);
    // Every key the file holds is kept, in the form and order the INI writer gives them.
    const QByteArray content = iniWithValues(*current, keys);
    if (!folder.writeNew(name, content))
        return failed(errno);
    // Read back whole before it replaces the file: a save is told done only when the file
    // holds the values saved.
    const std::optional<QByteArray> written = folder.read(name);
    if (!written)
        return failed(errno);
    if (!holdsSavedValues(written, content, keys))
        return failed(0, QStringLiteral("the file did not read back as it was written"));
    if (!seenAsChanged(folder, name))
        return failed(errno);
    *staged = name;
    return true;
}

// Writes the replacement of the table file name beneath folder, whole and synced
// (tableReplacementName), without renaming it in. False, with the reason in failure, when
// it could not: nothing is then left behind.
bool stageTable(KeptFolder &folder, const QString &name, const QString &namePrefix, const TableRewrite &rewrite,
                QString *failure)
{
    const QString replacement = tableReplacementName(name);
    const auto failed = [&](const QString &detail) {
        if (failure)
            *failure = fileFailureText(diagnoseWriteFailure(folder.filePath(name), detail), currentLang());
        folder.remove(replacement);
        return false;
    };
    // One a crash left.
    if (!folder.remove(replacement))
        return failed(qt_error_string(errno));
    // A file in write-ahead-log mode whose log holds what is not yet in the file itself is
    // open in another program (or was when it stopped): what it reads is more than the file,
    // and SQLite would lay that log over a new file put in its place.
    struct stat log {};
    if (folder.status(name + QLatin1String(kWriteAheadLogSuffix), &log) && log.st_size > 0) {
        if (failure)
            *failure = fileFailureText(FileFailure{FileFailure::Write, folder.filePath(name), FileFault::Busy, {}, {}},
                                       currentLang());
        return false;
    }
    const std::optional<QByteArray> current = folder.exists(name) ? folder.read(name) : QByteArray();
    if (!current)
        return failed(qt_error_string(errno));
    QByteArray database;
    QString detail;
    if (!rewrittenDatabase(namePrefix, *current, rewrite, &database, &detail)) {
        // SQLite's words name the statement: detail for the trace, not the page.
        qCDebug(lcCore).noquote() << "rewriting" << rewrite.table << "of" << folder.filePath(name) << "failed:" << detail;
        folder.remove(replacement);
        if (failure)
            *failure = fileFailureText(
                FileFailure{FileFailure::Write, folder.filePath(name), FileFault::Other, {},
                            ThreadTranslator(currentLang()).translate("QObject", kNoTableText).arg(name)},
                currentLang());
        return false;
    }
    if (!folder.writeNew(replacement, database))
        return failed(qt_error_string(errno));
    return true;
}

// The reason a rename into the folder failed, for a file name in it; errno tells.
bool renameFailed(KeptFolder &folder, const QString &name, const QString &staged, QString *failure)
{
    const FileFailure why = diagnoseWriteFailure(folder.filePath(name), qt_error_string(errno));
    folder.remove(staged);
    qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + folder.filePath(name) + ")";
    if (failure)
        *failure = fileFailureText(why, currentLang());
    return false;
}

// When the rename succeeded and only the sync after it failed: the file holds the new
// settings, which the next start loads unless a power cut comes first. The save stands
// (undoing it would take another write, which may fail as well): it is put in force and
// sent like any other, and failure holds the warning.
bool syncFailed(KeptFolder &folder, const QString &name, QString *failure)
{
    const FileFailure why = diagnoseWriteFailure(folder.filePath(name), qt_error_string(errno));
    qCWarning(lcCore).noquote() << fileFailureText(why, QString()) << "(" + folder.filePath(name)
            + "); the new file is in place, but the folder could not be synced: it may not survive a power cut";
    if (failure)
        *failure = settingsUnsyncedText(fileFailureText(why, currentLang()), currentLang());
    return true;
}

bool replaceParamIniWith(KeptFolder &folder, const QByteArray &content)
{
    const QString staged = stagedParamIniName();
    if (folder.writeNew(staged, content) && folder.rename(staged, paramIniName()) && folder.sync())
        return true;
    folder.remove(staged);
    return false;
}
} // namespace

bool writeParamKeys(const ParamKeys &keys, QString *failure)
{
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    QString staged;
    if (!stageParamKeys(guard, folder, keys, &staged, failure))
        return false;
    if (!folder.rename(staged, paramIniName()))
        return renameFailed(folder, paramIniName(), staged, failure);
    return folder.sync() || syncFailed(folder, paramIniName(), failure);
}

bool replaceSettingsTable(const QString &path, const QString &namePrefix, const TableRewrite &rewrite,
                          QString *failure)
{
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    const QString name = QFileInfo(path).fileName();
    if (!mayWrite(guard, folder, name, failure) || !stageTable(folder, name, namePrefix, rewrite, failure))
        return false;
    if (!folder.rename(tableReplacementName(name), name))
        return renameFailed(folder, name, tableReplacementName(name), failure);
    return folder.sync() || syncFailed(folder, name, failure);
}

bool storeSettingsSet(const ParamKeys &keys, const TableStore &table, QString *failure)
{
    if (!table.rewrite)
        return writeParamKeys(keys, failure);
    ParamFolderGuard guard;
    KeptFolder &folder = guard.folder();
    const QString name = QFileInfo(table.path).fileName();
    QString staged;
    // The table goes first: of the two it is the larger write, the one a nearly full disk
    // refuses. Neither file in place is touched until both are staged whole.
    if (!mayWrite(guard, folder, name, failure))
        return false;
    if (!stageTable(folder, name, QStringLiteral("save") + table.rewrite->table, *table.rewrite, failure)) {
        qCWarning(lcCore).noquote() << "settings not saved to" << folder.filePath(name) << ":"
                                    << (failure ? *failure : QString());
        return false;
    }
    if (!stageParamKeys(guard, folder, keys, &staged, failure)) {
        folder.remove(tableReplacementName(name));
        return false;
    }
    return commitParamSet(folder, staged, name, currentLang(), failure);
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
