#pragma once
// What the header, the Overview, the alarm badge and the tray icon show as the device's
// state at a glance: the link state and the alarm bits and slots that are set right now.
// The warning list holds events (and is cleared by the user); this is the device's
// present condition.
//
// Thread: any; copies under the read side of upsInfo.lock and settingsLock in turn,
// never both at once.
#include "core/files/portlock.h"
#include "core/state/commandqueue.h"

#include <QList>
#include <QString>

struct DeviceStatus
{
    int comm = 0; // CommState
    bool inverter = false;
    QString protocol;
    // The set status bits (UPS, only those the device reports) or alarm slots (inverter)
    // in ascending order; empty while the link is not communicating, as stored bits are
    // stale then.
    QList<int> active;
    QString reason; // why the link is down, when that is known
    // While another program holds the device port: who (reason then says it in English).
    PortHolder holder;
    // The latest command word that could not be written, or was written without the
    // device's confirmation, until a later one is written and confirmed.
    CommandNotSent unsent;
    bool operator==(const DeviceStatus &o) const
    {
        return comm == o.comm && inverter == o.inverter && protocol == o.protocol && active == o.active
            && reason == o.reason && holder == o.holder && unsent.time == o.unsent.time && unsent.word == o.unsent.word
            && unsent.reason == o.unsent.reason && unsent.unconfirmed == o.unsent.unconfirmed;
    }
};

DeviceStatus readDeviceStatus();

// One JSON object: "comm" the link state (1, 2, 3), "family" "ups" or "inverter",
// "active" as in DeviceStatus, "reason" why the link is down when that is known (another
// program on the port in the language of the installed translators); and while
// the latest command word was not written, "unsent": its "time" ("yyyy-MM-dd hh:mm"), its
// "command" (the text of its event in the family's table, "" for the working mode's hours),
// "reason" in the program's own words, and "unconfirmed" true when it went out but the
// device did not confirm it.
QString deviceStatusText(const DeviceStatus &status);
QString deviceStatusText();

// The active conditions that need attention (alarms, not ways of running), ascending.
QList<int> activeAlarms(const DeviceStatus &status);
// What needs attention now, as the cleared warning list names it and the alarm badge
// then counts it: the active alarms, or the link itself while it is lost.
int attentionCount(const DeviceStatus &status);
