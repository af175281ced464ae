/*
 * Takes a snapshot of the device's present condition and turns it into the JSON text and the
 * attention count the window shows. readDeviceStatus reads the protocol under settingsLock, then
 * the link state and the set bits or slots under upsInfo.lock. While the link is not OK, the
 * snapshot keeps only the fault and the port holder, and its active list stays empty. The other
 * functions work from such a snapshot alone.
 */
#include "ui/devicestatus.h"

#include "core/base/clock.h"
#include "core/base/protocolcode.h"
#include "core/settings/settings.h"
#include "core/state/devicestate.h"
#include "core/state/events.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QReadLocker>

namespace {
// Status bits 28 to 31 have no meaning that the program knows of.
constexpr int kKnownStatusBits = 28;

bool statusBitReported(int bit)
{
    // Bits 0 to 15 test statusMaskLo and the rest test statusMaskHi, shifted down by 16: bit 20
    // tests bit 4 of statusMaskHi.
    return bit < 16 ? (upsInfo.statusMaskLo >> bit) & 1u : (upsInfo.statusMaskHi >> (bit - 16)) & 1u;
}
}

DeviceStatus readDeviceStatus()
{
    DeviceStatus status;
    {
        QReadLocker locker(&settingsLock);
        status.protocol = deviceSettings.comProtocol;
    }
    status.inverter = deviceFamily(status.protocol) == DeviceFamily::Inverter;
    status.comm = upsInfo.commState.load();
    status.unsent = lastCommandNotSent();

    QReadLocker locker(&upsInfo.lock);
    if (status.comm != CommOk) {
        status.reason = upsInfo.linkFault;
        status.holder = upsInfo.linkPortHolder;
        return status;
    }
    if (status.inverter) {
        for (int slot = 0; slot < InverterInfo::kAlarmCount; ++slot) {
            if (inverterInfo.alarms[slot])
                status.active.append(slot);
        }
    } else {
        for (int bit = 0; bit < kKnownStatusBits; ++bit) {
            if (upsInfo.statusBits[bit] && statusBitReported(bit))
                status.active.append(bit);
        }
    }
    return status;
}

QString deviceStatusText(const DeviceStatus &status)
{
    QJsonArray active;
    for (int index : status.active)
        active.append(index);
    QJsonObject o;
    o.insert(QStringLiteral("comm"), status.comm);
    o.insert(QStringLiteral("family"), status.inverter ? QStringLiteral("inverter") : QStringLiteral("ups"));
    o.insert(QStringLiteral("active"), active);
    // While another program holds the port, the holder's text replaces the stored reason.
    o.insert(QStringLiteral("reason"), status.holder.inUse() ? portInUseText(status.holder) : status.reason);
    if (!status.unsent.isEmpty()) {
        // An event of zero or below gives an empty command.
        const QString command = status.unsent.event > 0 ? eventText(status.unsent.event, status.protocol) : QString();
        QJsonObject unsent;
        unsent.insert(QStringLiteral("time"), status.unsent.time.toString(QLatin1String(kMinuteFormat)));
        unsent.insert(QStringLiteral("command"), command.simplified());
        unsent.insert(QStringLiteral("reason"), status.unsent.reason);
        unsent.insert(QStringLiteral("unconfirmed"), status.unsent.unconfirmed);
        o.insert(QStringLiteral("unsent"), unsent);
    }
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString deviceStatusText()
{
    return deviceStatusText(readDeviceStatus());
}

QList<int> activeAlarms(const DeviceStatus &status)
{
    QList<int> alarms;
    for (int index : status.active) {
        if (conditionIsAlarm(index, status.inverter))
            alarms.append(index);
    }
    return alarms;
}

int attentionCount(const DeviceStatus &status)
{
    // A lost link counts as one. Any other state that is not OK counts zero, since its active list
    // is empty.
    if (status.comm == CommLost)
        return 1;
    return int(activeAlarms(status).size());
}
