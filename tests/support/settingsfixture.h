#pragma once
// The settings a window test starts from: the test folder's, read whole, in one language.
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"

#include <QWriteLocker>

#include <functional>

// Before a window starts and reads them: the folder's settings loaded, then the language
// lang ("0" Chinese, "1" English) and what change sets, under the settings lock.
inline void loadSettingsIn(const QString &lang, const std::function<void()> &change = {})
{
    loadAllSettings();
    QWriteLocker locker(&settingsLock);
    systemSettings.lang = lang;
    if (change)
        change();
}
