#pragma once
// The serial link in a process of its own (tests/device/portholder.cpp): another program on
// the same port, run as another user where asked.
#include "tests/support/peerprocess.h"

class OtherProgram
{
public:
    ~OtherProgram() { quit(); }
    bool start(const QString &port, bool asNobody)
    {
        const QString program = QStringLiteral(KESTRAVA_BINARY_DIR "/tests/device/device-port-holder");
        return asNobody ? m_process.startAsNobody(program, {port}) : m_process.start(program, {port});
    }
    qint64 pid() const { return m_process.pid(); }
    // Its next line of output, or "" when none comes.
    QString reply(const QString &line = QString()) { return m_process.reply(line); }
    void quit() { m_process.quit("quit"); }
    // Ends it as a crash or an out-of-memory kill would: nothing of its own is cleaned up.
    void kill() { m_process.kill(); }

private:
    PeerProcess m_process;
};
