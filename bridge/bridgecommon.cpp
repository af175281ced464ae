/*
 * Small lookups for the bridge's slots: the active protocol code, read under settingsLock, whether
 * that code is of the inverter family, and a named item in the QML view.
 */
#include "bridge/bridgecommon.h"

#include "core/base/protocolcode.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QReadLocker>

QString bridgeProtocol()
{
    // The lock is held only while the string is copied out, so a setter holding the write side is
    // never seen halfway through.
    QReadLocker locker(&settingsLock);
    return deviceSettings.comProtocol;
}

bool bridgeInverterActive()
{
    return deviceFamily(bridgeProtocol()) == DeviceFamily::Inverter;
}

QQuickItem *findViewItem(const QString &objectName)
{
    if (!declarativeView)
        return nullptr;
    QQuickItem *root = declarativeView->rootObject();
    if (!root)
        return nullptr;
    return root->findChild<QQuickItem *>(objectName);
}

