#pragma once
// Another user on the same machine, as a real process: the system's "nobody", to which a test
// run as root switches with setpriv.
#include <QProcess>
#include <QString>
#include <QStringList>

inline constexpr int kNobodyUserId = 65534;

// setpriv's arguments that run command (a program and its arguments) as "nobody".
inline QStringList setprivAsNobody(const QStringList &command)
{
    return QStringList{QStringLiteral("--reuid=%1").arg(kNobodyUserId), QStringLiteral("--regid=%1").arg(kNobodyUserId),
                       QStringLiteral("--clear-groups")}
        + command;
}

// Runs command as "nobody"; true when it ran and succeeded.
inline bool runAsNobody(const QStringList &command)
{
    return QProcess::execute(QStringLiteral("setpriv"), setprivAsNobody(command)) == 0;
}
