#include "core/state/startup.h"

#include "core/base/logging.h"
#include "core/base/protocolcode.h"
#include "core/files/paths.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingsload.h"
#include "core/state/devicestate.h"

void runStartup(const QString &dataLocation, const QString &appDir)
{
    qCDebug(lcCore) << "appDir" << dataLocation;
    initAppPaths(dataLocation, appDir);
    // An installed program's folder belongs to the system, even when its user (root) may
    // write it: its history goes to the data folder, under the same folder and file names.
    if (!isBuildTree(appDir)) {
        placeHistoryFolders(appPaths.dataDir);
        qCInfo(lcCore) << "the program in" << appDir << "is installed: history is kept in" << appPaths.dataDir;
    }
    createAppFolders();
    settingsValid = false;
    loadAllSettings();
    loadSchedule();
    // Chosen once per run: a later protocol change does not re-prime the placeholders.
    if (deviceFamily(deviceSettings.comProtocol) == DeviceFamily::ThreePhaseUps)
        upsInfo.initThreePhaseValues();
    else
        upsInfo.initSingleValues();
}
