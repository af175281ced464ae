// A start reduced to what it does before its window, in that order, for tests that need a
// start as a real process of a user of their choice: the claim on the data folder, then the
// folders and the settings. Prints the claim, then (when claimed) what the start box would tell
// and what loaded; the reason of a refused claim is in the log.
//   startstate DATA_LOCATION APP_DIR
#include "core/files/paths.h"
#include "core/settings/paramcheck.h"
#include "core/settings/settings.h"
#include "core/state/startup.h"
#include "ui/runninginstance.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    initAppPaths(args.at(1), args.at(2));
    QTextStream out(stdout);
    RunningInstance instance(appPaths.dataDir);
    const RunningInstance::Claim claim = instance.claim();
    out << "claim: "
        << (claim == RunningInstance::Claim::Claimed ? "claimed" : claim == RunningInstance::Claim::HeldElsewhere ? "held" : "refused")
        << '\n';
    if (claim != RunningInstance::Claim::Claimed)
        return 0;
    runStartup(args.at(1), args.at(2));
    const ParamIniTrouble trouble = takeParamIniTrouble();
    for (const QString &open : trouble.foundOpen)
        out << "found open: " << open << '\n';
    if (trouble.unread)
        out << "unread: " << fileFailureText(*trouble.unread, QString()) << '\n';
    for (const FileFailure &table : trouble.tablesUnread)
        out << "table unread: " << fileFailureText(table, QString()) << '\n';
    out << "loaded: lang=" << systemSettings.lang << " port=" << deviceSettings.inverterSelectName
        << " selftestType=" << deviceSettings.selftestType << '\n';
    return 0;
}
