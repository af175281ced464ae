// The "param.ini" key of every member of the settings records, with its default: one table
// a record, which the loaders, the saves and the start-up check share.
#include "core/settings/settingskeys.h"

#include "core/base/helpers.h"
#include "core/settings/portcodes.h"
#include "core/settings/settings.h"

namespace {
// Searches the table entry by entry for the one whose member pointer equals member and returns
// that entry's key. For example, &DeviceSettings::strNextTestTime matches the last of the 13
// device entries, giving "strNextTestTime".
template<typename Record, int N>
QLatin1String keyOf(const SettingsKey<Record> (&keys)[N], QString Record::*member)
{
    for (const SettingsKey<Record> &k : keys) {
        if (k.member == member)
            return QLatin1String(k.key);
    }
    // Reached only when no entry holds member: debug builds stop here, and release builds return
    // the empty key.
    Q_ASSERT_X(false, "paramKey", "a member without a \"param.ini\" key");
    return QLatin1String("");
}

} // namespace

// The order is the reply order: index 0 is "lang", then from kPortKeyFirst the four device-port
// codes, then the four modem-port codes. More initializers than kSystemKeyCount would not compile.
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

// depthDischarge is absent because it is a number. The loader turns the "" defaults into null
// text.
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

// Index i pairs with values[i] in emailParamKeys. The first kEmailServerKeyCount (7) entries,
// ending at "sslFlag", are the SMTP server values.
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
    // Values past kEmailKeyCount are dropped, and a count of 0 or less gives an empty list. With
    // count 7, the seven server keys come out, and index 5, senderPassword, is scrambled.
    for (int i = 0; i < count && i < kEmailKeyCount; ++i) {
        // A password UTF-8 cannot hold (a lone surrogate) would lose it to its scrambled form:
        // it goes as it is, which the save refuses with the reason.
        const bool password = kEmailKeys[i].member == &EmailSettings::senderPassword && values[i].isValidUtf16();
        // The key is a view of the table's static text, which lives for the whole program.
        keys.append({QLatin1String(kEmailKeys[i].key),
                     password ? scramblePassword(values[i], ScrambleEncode) : values[i]});
    }
    return keys;
}

