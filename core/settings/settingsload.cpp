// The start-up loaders: the four settings records from "param.ini" and the recipient tables,
// each read through the folder's descriptor as the start-up check left the folder.
#include "core/settings/settingsload.h"

#include "core/base/clock.h"
#include "core/base/helpers.h"
#include "core/base/logging.h"
#include "core/files/paths.h"
#include "core/settings/paramcheck.h"
#include "core/settings/paramfolder.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingskeys.h"
#include "core/settings/tablefile.h"

#include <QFileInfo>

namespace {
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

template<typename Record, int N>
void loadKeys(const IniReading &ini, Record &record, const SettingsKey<Record> (&keys)[N])
{
    for (const SettingsKey<Record> &k : keys) {
        // An empty default loads as the null text, as a key that was never written.
        const QString fallback = *k.fallback ? QString::fromLatin1(k.fallback) : QString();
        record.*k.member = text(ini, k.key, fallback);
    }
}

// The rows of a recipient table from the bytes of its file, read in memory (column 0 the
// address or number, column 1 the event mask). False, with the English words why, when they
// could not be read.
bool recipientsOf(const QString &fileName, const QByteArray &database, QStringList *addresses, QStringList *masks,
                  QString *why)
{
    addresses->clear();
    masks->clear();
    QList<QStringList> rows;
    if (!readSettingsTableRows(fileName, database, &rows, why))
        return false;
    for (const QStringList &row : std::as_const(rows)) {
        addresses->append(row.at(0));
        masks->append(row.at(1));
    }
    return true;
}

// The recipient table of the settings file name, as the start loads it (readSettingsTable).
// False, with a warning, when the file exists but its table could not be read: busy beyond
// the connection's wait (another process holds it), damaged, or not ours.
bool loadRecipients(const QString &name, QStringList *addresses, QStringList *masks)
{
    addresses->clear();
    masks->clear();
    const KeptFolder::OwnRead read = readSettingsTable(name);
    if (!read.content && !read.refusal)
        return true;
    QString why;
    if (read.content && recipientsOf(name, *read.content, addresses, masks, &why))
        return true;
    if (read.content)
        tellNotOwnTable(name, why);
    addresses->clear();
    masks->clear();
    qCWarning(lcCore).noquote() << "recipients could not be read from"
                                << (read.refusal ? read.refusal->path : appPaths.paramDir + QLatin1Char('/') + name)
                                << "; the file is kept as it is until a new list is saved";
    return false;
}

} // namespace

bool readSmsRecipientsOf(const QByteArray &database, QStringList *phones, QStringList *eventFlags)
{
    QString why;
    return recipientsOf(QFileInfo(appPaths.smsRecDbPath).fileName(), database, phones, eventFlags, &why);
}

std::optional<TableShape> settingsTableShape(const QString &fileName)
{
    // As every version of the program wrote them.
    if (fileName == QFileInfo(appPaths.smtpRecDbPath).fileName())
        return TableShape{QStringLiteral("emailrec"), {QStringLiteral("recipient"), QStringLiteral("eventflag")}};
    if (fileName == QFileInfo(appPaths.smsRecDbPath).fileName())
        return TableShape{QStringLiteral("smsrec"), {QStringLiteral("recnumber"), QStringLiteral("eventflag")}};
    if (fileName == QFileInfo(appPaths.scheduleDbPath).fileName())
        return TableShape{QStringLiteral("schedtable"),
                          {QStringLiteral("tasktime"), QStringLiteral("taskfreq"), QStringLiteral("tasktype"),
                           QStringLiteral("tasksettime")}};
    return std::nullopt;
}

bool readSettingsTableRows(const QString &fileName, const QByteArray &database, QList<QStringList> *rows, QString *why)
{
    rows->clear();
    why->clear();
    const std::optional<TableShape> shape = settingsTableShape(fileName);
    if (!shape) {
        *why = QStringLiteral("%1 is no settings table file").arg(fileName);
        return false;
    }
    DbConnection db(QStringLiteral("read") + shape->table, QString(), DbConnection::InMemory, lcCore,
                    DbConnection::CallerReportsFailures);
    if (!db.isOpen() || !db.loadDatabase(database)) {
        *why = db.lastError();
        return false;
    }
    if (db.readOwnTable(*shape, kMaxSettingsTableRows, rows, why))
        return true;
    if (why->isEmpty())
        *why = db.lastError();
    return false;
}

KeptFolder::OwnRead readSettingsTable(const QString &name)
{
    // A log a program left is laid into the file first; one of a file a program holds makes
    // the file busy.
    KeptFolder folder(appPaths.paramDir);
    const std::optional<FileFailure> settled = settleLeftLog(folder, name, FileFailure::Read);
    // A program that opened the file since, and wrote to its log: the file's bytes lack that.
    KeptFolder::OwnRead read = settled ? KeptFolder::OwnRead{std::nullopt, settled}
                                       : readSettingsFile(name, [&folder, &name](int fd) {
                                             return takeDatabaseReadLock(fd) && !logHoldsChanges(folder, name);
                                         });
    if (read.refusal) {
        qCWarning(lcCore).noquote() << "not loaded:" << fileFailureText(*read.refusal, QString())
                                    << "(" + read.refusal->culprit + "); its settings load as their defaults";
        noteTableUnread(*read.refusal);
    }
    return read;
}

void tellNotOwnTable(const QString &name, const QString &why)
{
    const QString path = appPaths.paramDir + QLatin1Char('/') + name;
    qCWarning(lcCore).noquote() << "not loaded:" << path << "is damaged, or holds something other than its table ("
                                << why << "); its settings load as their defaults";
    noteTableUnread(FileFailure{FileFailure::Read, path, FileFault::NotOwnTable, path, QString()});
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
        loadRecipients(QFileInfo(appPaths.smtpRecDbPath).fileName(), &emailSettings.mailRecipients,
                       &emailSettings.mailEventFlags);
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
        loadRecipients(QFileInfo(appPaths.smsRecDbPath).fileName(), &smsSettings.smsPhones,
                       &smsSettings.smsEventFlags);
}

void loadAllSettings()
{
    checkParamIni();
    loadSystemSettings();
    loadDeviceSettings();
    loadEmailSettings();
    loadSmsSettings();
}

