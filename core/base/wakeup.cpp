#include "core/base/wakeup.h"

#include "core/base/clock.h"
#include "core/base/logging.h"

#include <QDeadlineTimer>
#include <QTimer>
#include <QMutexLocker>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <pthread.h>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

WakeUp deviceWakeUp("device");
WakeUp historyWakeUp("history");
WakeUp emailWakeUp("e-mail");
WakeUp smsWakeUp("SMS");

quint64 WakeUp::ticket() const
{
    QMutexLocker locker(&m_mutex);
    return m_generation;
}

void WakeUp::wake()
{
    QMutexLocker locker(&m_mutex);
    ++m_generation;
    m_condition.wakeAll();
    if (m_handler)
        m_handler();
}

bool WakeUp::sleep(quint64 ticket, qint64 wallMs)
{
    const QDeadlineTimer until = wallMs < 0 ? QDeadlineTimer(QDeadlineTimer::Forever) : QDeadlineTimer(wallMs);
    QMutexLocker locker(&m_mutex);
    while (m_generation == ticket) {
        if (until.hasExpired())
            return false;
        m_condition.wait(&m_mutex, until);
    }
    return true;
}

void WakeUp::setHandler(std::function<void()> handler)
{
    QMutexLocker locker(&m_mutex);
    m_handler = std::move(handler);
}

namespace {
constexpr qint64 kMsPerSecond = 1000;
constexpr qint64 kMsPerMinute = 60 * kMsPerSecond;
}

qint64 nextSecondDueMs(qint64 nowMs)
{
    return nowMs - nowMs % kMsPerSecond + kMsPerSecond + kPastTheMomentMs;
}

qint64 nextMinuteDueMs(const QDateTime &now)
{
    // By the local time: a zone's offset need not be whole minutes.
    const QTime time = now.time();
    return now.toMSecsSinceEpoch() - time.second() * kMsPerSecond - time.msec() + kMsPerMinute + kPastTheMomentMs;
}

qint64 wallMsUntil(qint64 dueMs)
{
    const Clock &clock = appClock();
    return clock.wallMsFor(qMax<qint64>(0, dueMs - clock.msSinceEpoch()));
}

void wakeAllSleepers()
{
    for (WakeUp *w : {&deviceWakeUp, &historyWakeUp, &emailWakeUp, &smsWakeUp})
        w->wake();
}

#ifdef Q_OS_LINUX
bool armClockStepTimer(int fd)
{
    // The latest moment the type holds, which the kernel takes as never: the timer ends
    // only by a set of the clock, whatever year the clock shows (a 32-bit moment passes in
    // 2038, after which every read would return at once).
    itimerspec never{};
    never.it_value.tv_sec = std::numeric_limits<time_t>::max();
    return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &never, nullptr) == 0;
}

namespace {
// The thread that reads the timer sleeps until the clock is set and costs nothing in
// between. The timer is armed once: a read that reports a set leaves it armed, and a set
// that comes before the next read makes that read return at once, so none is lost.
void clockStepWatch(int fd)
{
    // Named for the tools that list threads (it inherits the starting thread's name).
    pthread_setname_np(pthread_self(), "clock steps");
    if (!armClockStepTimer(fd)) {
        qCWarning(lcCore) << "no watch for clock steps:" << strerror(errno);
        return;
    }
    for (;;) {
        uint64_t expirations = 0;
        const ssize_t n = read(fd, &expirations, sizeof expirations);
        if (n < 0 && errno == ECANCELED) {
            qCInfo(lcCore) << "the system clock was set";
            wakeAllSleepers();
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // An error, or the timer ended without a set: reading on would return at once.
            qCWarning(lcCore) << "the watch for clock steps ended:" << (n < 0 ? strerror(errno) : "the timer ran out");
            return;
        }
    }
}
}
#endif

void watchClockSteps()
{
#ifdef Q_OS_LINUX
    static std::once_flag started;
    std::call_once(started, [] {
        const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
        if (fd < 0) {
            qCWarning(lcCore) << "no watch for clock steps:" << strerror(errno);
            return;
        }
        // Blocked in read() for the process's life; nothing to join at exit.
        std::thread(clockStepWatch, fd).detach();
    });
#endif
}

void driveByWakeUp(QTimer *timer, WakeUp &wakeUp, std::function<void()> tick,
                   std::function<qint64()> wallMsUntilNext, qint64 longestWallMs)
{
    timer->setSingleShot(true);
    // A tick may wait in a nested event loop (the mail client's wait for its connection),
    // where this timer fires again on a wake. That firing is skipped and arms nothing: the
    // tick under way sees the wake and starts the next one when it ends. Armed from in
    // there, the timer would find the moment passed and fire at once, again and again, for
    // as long as the wait lasts.
    auto ticking = std::make_shared<bool>(false);
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [timer, &wakeUp, tick = std::move(tick), wallMsUntilNext = std::move(wallMsUntilNext), longestWallMs,
         ticking] {
            if (*ticking)
                return;
            const quint64 wakeTicket = wakeUp.ticket();
            *ticking = true;
            tick();
            *ticking = false;
            const qint64 wallMs = wakeUp.ticket() != wakeTicket ? 0 : wallMsUntilNext();
            if (wallMs >= 0)
                timer->start(int(qMin(wallMs, longestWallMs)));
        },
        Qt::DirectConnection);
    // Posted by name: the queued call is built and run inside Qt, under Qt's own locking,
    // rather than as a functor of ours made in the waking thread and run in the timer's.
    wakeUp.setHandler([timer] { QMetaObject::invokeMethod(timer, "start", Qt::QueuedConnection, Q_ARG(int, 0)); });
    timer->start(0);
}

void stopDriving(WakeUp &wakeUp)
{
    wakeUp.setHandler({});
}
