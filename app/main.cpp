#include "core/files/paths.h"
#include "core/settings/paramcheck.h"
#include "core/state/startup.h"
#include "ui/mainwindow.h"
#include "ui/qmlsource.h"
#include "ui/renderchoice.h"
#include "ui/runninginstance.h"
#include "ui/stopsignals.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // From the start: a signal during start-up waits in its socket and ends the event
    // loop as soon as it runs.
    StopSignals stopSignals;
    // exit, not quit: quit first closes the window, which asks the user whether to end
    // monitoring; a stop from outside has nobody to answer and is not refused.
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [] { QCoreApplication::exit(0); });
    preferSoftwareQuickWithoutGpu();
    const QString dataLocation = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    initAppPaths(dataLocation, QCoreApplication::applicationDirPath());
    // Before anything is read or written in the data folder: a second program on it would
    // poll the same device and write the same history. The claim judges the data folder
    // first (core/files/datafolder): a folder refused is neither locked nor touched, and what
    // follows works beneath the one descriptor it judged.
    RunningInstance instance(appPaths.dataDir);
    const RunningInstance::Claim claim = instance.claim();
    if (claim == RunningInstance::Claim::HeldElsewhere && instance.askRunningToShow())
        return 0;
    if (claim != RunningInstance::Claim::Claimed) {
        // The box in the user's language. The settings folder may be a running program's:
        // nothing in it is checked, set aside or rewritten from here.
        if (claim == RunningInstance::Claim::HeldElsewhere)
            instance.tellAlreadyRunning(storedLangReadOnly());
        else
            instance.tellCannotLock(storedLangReadOnly());
        return 1;
    }
    runStartup(dataLocation, QCoreApplication::applicationDirPath());
    // The compiled user interface is cached in the data folder, not in the user's cache
    // folder: the program writes nowhere else.
    // A build tree's own pages beside its working folder, so they can be edited in place
    // (tools/run); an installed program runs only the pages built into it.
    const QString pages = isBuildTree(appPaths.appDir) ? QStringLiteral("../Kestrava/qml/qmlmain.qml") : QString();
    useQmlCache(appPaths.dataDir, pages);
    auto *window = new MainWindow;
    QObject::connect(&instance, &RunningInstance::showRequested, window, &MainWindow::restoreWindow);
    window->loadQmlView(pages);
    window->show();
    // A later start that asked while a start-up box was open gets the window now.
    instance.windowReady();
    const int result = app.exec();
    keepQmlCacheOwnerOnly(); // and what pages shown since (the charts' views) have compiled
    delete window; // stops and waits for the worker threads
    return result;
}
