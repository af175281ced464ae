#include "bridge/qmlobject.h"

#include "bridge/bridgecommon.h"
#include "core/base/clock.h"
#include "core/base/protocolcode.h"
#include "core/base/textformats.h"
#include "core/base/translation.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"
#include "core/state/events.h"

#include <QMetaObject>
#include <QQuickItem>
#include <QReadLocker>
#include <QWriteLocker>

#include <algorithm>
#include <optional>

namespace {
// The QML item of the window's alarm indicator and the function that switches it off.
const char kAlarmItemName[] = "alarmRect";
const char kAlarmOffFunction[] = "setOpacity_0";
}

qmlobject::qmlobject()
{
    assignGenTableNames();
}

qmlobject::~qmlobject() = default;

void qmlobject::handleWarningData()
{
    QList<EventItem> items;
    {
        QReadLocker locker(&warningListLock);
        items = warningList;
    }
    // The family is the one active now, not the one of the moment the event was posted.
    const QString protocol = bridgeProtocol();
    const QStringList texts = eventTextTable(protocol);
    const bool inverter = deviceFamily(protocol) == DeviceFamily::Inverter;
    WarningListJson list;
    // The notices' own texts are looked up in the catalogue; installing it is not free
    // (every installation tells the whole application), so only when one is listed.
    std::optional<ChineseTranslatorScope> translators;
    if (std::any_of(items.cbegin(), items.cend(), [](const EventItem &e) { return isNoticeCode(e.code); }))
        translators.emplace(currentLang());
    for (auto it = items.crbegin(); it != items.crend(); ++it)
        list.add(it->time.toString(QLatin1String(kMinuteFormat)), warningText(texts, *it),
                 eventKindName(eventKind(it->code, inverter)));
    emit warningDataSig(list.text());
}

void qmlobject::handleClearWarning()
{
    if (QQuickItem *alarm = findViewItem(QLatin1String(kAlarmItemName)))
        QMetaObject::invokeMethod(alarm, kAlarmOffFunction);
    {
        QWriteLocker locker(&warningListLock);
        warningList.clear();
    }
    emit clearAlarmSig();
}
