#include "bridge/bridgecommon.h"

#include "core/logging.h"
#include "core/paths.h"
#include "core/protocolcode.h"
#include "core/settings.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QReadLocker>

QString bridgeProtocol()
{
    QReadLocker locker(&settingsLock);
    return deviceSettings.comProtocol;
}

QString bridgeLang()
{
    QReadLocker locker(&settingsLock);
    return systemSettings.lang;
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

bool storeSettingsSet(const ParamKeys &keys, const ParamKeys &previous, const TableStore &storeTable,
                      QString *failure)
{
    if (!writeParamKeys(keys, failure))
        return false;
    if (!storeTable || storeTable(failure))
        return true;
    if (!writeParamKeys(previous))
        qCWarning(lcBridge) << "the settings before the failed save could not be written back to param.ini;"
                               " the next start loads part of the new ones";
    return false;
}
