#pragma once
// Another user on the same machine, as a real process: the system's "nobody", to which a test
// run as root switches with setpriv.
#include <QProcess>
#include <QString>
#include <QStringList>

inline constexpr int kNobodyUserId = 65534;

// Runs command (a program and its arguments) as "nobody"; true when it ran and succeeded.
inline bool runAsNobody(const QStringList &command)
{
    const QStringList user{QStringLiteral("--reuid=%1").arg(kNobodyUserId),
                           QStringLiteral("--regid=%1").arg(kNobodyUserId), QStringLiteral("--clear-groups")};
    return QProcess::execute(QStringLiteral("setpriv"), user + command) == 0;
}
