#pragma once
// Another user's trap for a writer that judges a path and then goes by its name again: in a
// folder of that user's, a folder of their own and a link of theirs to a folder of root's
// (closed to them) swap names as fast as the kernel allows (renameat2, RENAME_EXCHANGE), so
// that "flip" is now the folder, now the link. A thread of the test swaps them: the writer
// judges who owns the link, not who renamed it. Or the other user swaps their folder with an
// entry of root's own that lies in their folder (root's link, root's folder): one they may
// rename, though not change, which the writer must not take for what the name meant.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

class NameSwapper
{
public:
    static constexpr uid_t kNobody = 65534;

    ~NameSwapper()
    {
        stop();
        if (m_folder >= 0)
            ::close(m_folder);
    }

    // What stands at "flop" before the first swap.
    enum Flop {
        TheirLink, // nobody's link to rootOnly
        RootsLink, // root's link to rootOnly
        RootsFolder, // rootOnly itself, moved there
    };

    // base/evil, nobody's, holding "flip" (nobody's folder) and "flop" (as flop says). False
    // when it could not be made.
    bool prepare(const QString &base, const QString &rootOnly, Flop flop = TheirLink)
    {
        m_evil = base + QStringLiteral("/evil");
        const QString flopPath = m_evil + QStringLiteral("/flop");
        if (!QDir().mkpath(m_evil + QStringLiteral("/flip"))
            || !(flop == RootsFolder ? QDir().rename(rootOnly, flopPath) : QFile::link(rootOnly, flopPath)))
            return false;
        for (const char *name : {"", "/flip", "/flop"}) {
            if (flop != TheirLink && qstrcmp(name, "/flop") == 0)
                continue;
            if (::lchown(QFile::encodeName(m_evil + QLatin1String(name)).constData(), kNobody, kNobody) != 0)
                return false;
        }
        m_folder = ::open(QFile::encodeName(m_evil).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_folder >= 0;
    }
    // The name a writer is given: now nobody's folder, now the link to root's.
    QString flip() const { return m_evil + QStringLiteral("/flip"); }
    QString evil() const { return m_evil; }

    void start()
    {
        m_stop = false;
        m_thread = std::thread([this] {
            while (!m_stop.load(std::memory_order_relaxed)) {
                if (::renameat2(m_folder, "flip", m_folder, "flop", RENAME_EXCHANGE) == 0)
                    m_swaps.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    long swaps() const { return m_swaps.load(); }

    // Runs write at least rounds times while the names swap, and on until bothMet() (when
    // given) says the writes met the folder and the link alike, for at most maxMs: a race
    // that a few hundred tries meet many times, bounded in time whatever the machine's speed.
    // On a loaded machine the swapping thread may not run at all for a few hundred quick
    // writes, which would then all meet one state.
    void during(int rounds, int maxMs, const std::function<void()> &write,
                const std::function<bool()> &bothMet = {})
    {
        start();
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < maxMs && (i < rounds || (bothMet && !bothMet())); ++i)
            write();
        stop();
    }

private:
    QString m_evil;
    int m_folder = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_swaps{0};
};
