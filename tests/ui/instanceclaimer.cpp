// A start reduced to its claim on a data folder, for tests that need starts as real
// processes: prints "claimed", "held" or "refused" (why in the log), then, when it holds
// the folder, answers later starts until its standard input closes. With --ask, a start
// that finds the folder held asks for the window and adds "asked" or "unanswered".
//   instanceclaimer DATA_DIR [--ask]
#include "ui/runninginstance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool ask = argc == 3 && std::strcmp(argv[2], "--ask") == 0;
    if (argc != 2 && !ask) {
        std::fprintf(stderr, "usage: instanceclaimer DATA_DIR [--ask]\n");
        return 2;
    }
    RunningInstance instance(QString::fromLocal8Bit(argv[1]));
    const RunningInstance::Claim claim = instance.claim();
    if (claim == RunningInstance::Claim::Refused) {
        std::printf("refused\n");
        return 0;
    }
    if (claim == RunningInstance::Claim::HeldElsewhere) {
        if (!ask)
            std::printf("held\n");
        else
            std::printf("held %s\n", instance.askRunningToShow() ? "asked" : "unanswered");
        return 0;
    }
    std::printf("claimed\n");
    std::fflush(stdout);
    instance.windowReady();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
