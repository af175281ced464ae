// Saves of the e-mail set (server "h<n>" with the one recipient "r<n>") in a process of its
// own, for the tests that stop a save as a crash or a power cut would: it kills itself at
// the k-th sync of the settings folder, or saves set after set until the test kills it.
//   setprobe DATA_LOCATION APP_DIR N KILL_AT_SYNC   (0: the save of set N runs to its end)
//   setprobe DATA_LOCATION APP_DIR N loop           (sets N, N+1, ... until killed)
#include "core/files/keptfolder.h"
#include "core/files/paths.h"
#include "core/settings/settingssave.h"
#include "core/state/startup.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

namespace {
bool storeSet(int n)
{
    const QString number = QString::number(n);
    QString failure;
    const bool stored = storeSettingsSet(
        {{QStringLiteral("serverHostaddr"), QStringLiteral("h") + number}},
        TableStore{appPaths.smtpRecDbPath, emailRecipientsTable({QStringLiteral("r") + number}, {QStringLiteral("1")})},
        &failure);
    if (!stored)
        QTextStream(stderr) << "set " << n << " not stored: " << failure << '\n';
    return stored;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 5)
        return 2;
    runStartup(args.at(1), args.at(2));
    const int first = args.at(3).toInt();
    if (args.at(4) == QLatin1String("loop")) {
        for (int n = first;; ++n) {
            if (!storeSet(n))
                return 1;
        }
    }
    const int killAt = args.at(4).toInt();
    int syncs = 0;
    setFolderSyncHook([&syncs, killAt](const QString &) {
        if (++syncs == killAt)
            std::raise(SIGKILL);
        return true;
    });
    return storeSet(first) ? 0 : 1;
}
