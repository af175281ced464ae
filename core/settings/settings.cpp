// The small rules the settings' users share: the language in force, the self-test's next
// time, which recipients an event selects and when a recipient list may be rewritten, and
// the test SMS's outcome. The loaders, the saves, the start-up check, the key tables and
// the port codes each have a file of their own (core/settings/settings*.cpp, core/settings/paramcheck.cpp,
// core/settings/portcodes.cpp).
#include "core/settings/settings.h"

#include "core/base/clock.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>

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
