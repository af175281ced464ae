// The start-up loaders: the four settings records from "param.ini" and the recipient tables,
// each read through the folder's descriptor as the start-up check left the folder.
#include "core/settings.h"

#include "core/clock.h"
#include "core/helpers.h"
#include "core/logging.h"
#include "core/paramfolder.h"
#include "core/paramini.h"
#include "core/paths.h"
#include "core/schedule.h"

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

} // namespace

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
        noteTableUnread(*read.refusal);
    }
    return read;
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

void loadAllSettings()
{
    checkParamIni();
    loadSystemSettings();
    loadDeviceSettings();
    loadEmailSettings();
    loadSmsSettings();
}

