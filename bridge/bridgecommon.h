#pragma once
// Small helpers of the bridge's slots. GUI thread.
#include "core/settings.h"

#include <QString>

#include <functional>

class QQuickItem;

// comProtocol as it stands, copied under the read side of settingsLock.
QString bridgeProtocol();
// True when the active protocol code is one of the inverter family.
bool bridgeInverterActive();

// The first item named objectName among the descendants of the QML view's root item;
// null when there is no view, no root item or no such item.
QQuickItem *findViewItem(const QString &objectName);

// The table file of a set of settings, and how the set writes it (false, with the reason
// in failure, when the file was left as it was).
struct TableStore
{
    QString path;
    std::function<bool(QString *failure)> write;
};
// Stores one set of settings: its table file when one is given, then its "param.ini"
// keys. When the keys are not stored, the table file is put back as it stood, so that
// the files hold the set whole or not at all, as memory does; should that fail too, the
// reason in failure says which file now holds the new settings. False, with the reason
// in failure, when the set was not stored; the caller puts it into force only on true.
bool storeSettingsSet(const ParamKeys &keys, const TableStore &table, QString *failure);
