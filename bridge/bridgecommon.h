#pragma once
// Small helpers of the bridge's slots. GUI thread.
#include "core/settings.h"

#include <QString>

#include <functional>

class QQuickItem;

// comProtocol as it stands, copied under the read side of settingsLock.
QString bridgeProtocol();
// lang as it stands, copied under the read side of settingsLock.
QString bridgeLang();
// True when the active protocol code is one of the inverter family.
bool bridgeInverterActive();

// The first item named objectName among the descendants of the QML view's root item;
// null when there is no view, no root item or no such item.
QQuickItem *findViewItem(const QString &objectName);

// Stores one set of settings: its "param.ini" keys, then its table file when storeTable
// is given. When the table is not stored, the keys are written back as they were
// (previous), so the files hold the set whole or not at all. False, with the reason in
// failure, when the set was not stored; the caller puts it into force only on true.
using TableStore = std::function<bool(QString *failure)>;
bool storeSettingsSet(const ParamKeys &keys, const ParamKeys &previous, const TableStore &storeTable,
                      QString *failure);
