// A start of the program's core in a process of its own, for the tests that need another
// user (setpriv) or a umask of their own: starts on a data location, tells what the start
// found and the settings it loaded, then saves the account when asked, and its peak memory.
//   startprobe DATA_LOCATION APP_DIR [ACCOUNT_TO_SAVE]
#include "core/files/datafolder.h"
#include "core/files/paths.h"
#include "core/settings/paramcheck.h"
#include "core/settings/schedule.h"
#include "core/settings/settings.h"
#include "core/settings/settingssave.h"
#include "core/state/startup.h"

#include <QCoreApplication>
#include <QTextStream>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    runStartup(args.at(1), args.at(2));
    QTextStream out(stdout);
    const ParamIniTrouble trouble = takeParamIniTrouble();
    if (const std::optional<FileFailure> refused = dataFolderRefusal())
        out << "data folder refused: " << failureReason(*refused, QString()) << '\n';
    for (const QString &open : trouble.foundOpen)
        out << "found open: " << open << '\n';
    if (trouble.unread)
        out << "unread: " << fileFailureText(*trouble.unread, QString()) << '\n';
    if (trouble.notWritten)
        out << "not written: " << fileFailureText(*trouble.notWritten, QString()) << '\n';
    for (const FileFailure &table : trouble.tablesUnread)
        out << "table unread: " << fileFailureText(table, QString()) << '\n';
    for (const FileFailure &leftover : trouble.leftovers)
        out << "leftover: " << failureReason(leftover, QString()) << '\n';
    if (trouble.notInPlace)
        out << "not in place: " << fileFailureText(*trouble.notInPlace, QString()) << '\n';
    out << "account: " << emailSettings.senderAccount << '\n';
    out << "server: " << emailSettings.serverHostaddr << '\n';
    out << "self-test: " << deviceSettings.testInterval << ' ' << deviceSettings.selftestType << ' '
        << deviceSettings.strNextTestTime << '\n';
    out << "recipients: " << emailSettings.mailRecipients.join(QLatin1Char(',')) << '\n';
    out << "phones: " << smsSettings.smsPhones.join(QLatin1Char(',')) << '\n';
    out << "schedule: " << scheduleList.size() << '\n';
    if (!trouble.setsNotLoaded.isEmpty())
        out << "sets not loaded: " << trouble.setsNotLoaded.join(QLatin1Char(',')) << '\n';
    for (const QString &name : trouble.setAside)
        out << "set aside: " << name << '\n';
    if (args.size() > 3) {
        QString failure;
        out << "save: " << (writeParamKeys({{QStringLiteral("senderAccount"), args.at(3)}}, &failure) ? QStringLiteral("ok") : failure)
            << '\n';
    }
    rusage usage {};
    if (::getrusage(RUSAGE_SELF, &usage) == 0)
        out << "peak kib: " << usage.ru_maxrss << '\n';
    return 0;
}
