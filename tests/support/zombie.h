#pragma once
// A process number that stays taken by nothing alive for as long as the test needs it.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// A child that has ended and that this process does not collect yet: a zombie, which still
// answers kill(pid, 0), holds its number and nothing else.
class Zombie
{
public:
    Zombie()
    {
        m_pid = ::fork();
        if (m_pid == 0)
            ::_exit(0);
        siginfo_t ended{};
        if (m_pid > 0 && ::waitid(P_PID, id_t(m_pid), &ended, WEXITED | WNOWAIT) != 0)
            m_pid = -1;
    }
    ~Zombie()
    {
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    Zombie(const Zombie &) = delete;
    Zombie &operator=(const Zombie &) = delete;
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};
