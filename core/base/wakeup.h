#pragma once
// Wake-ups for the threads that sleep until their next due moment. A thread computes when
// it next has something to do (the next change of the second, the next report minute) and
// sleeps until then; whoever hands it work sooner (a queued command or event, a changed
// setting, a stop) wakes it, and so does a step of the clock, so that no thread has to
// poll a queue or the clock in a short loop.
//
// Threads: every member is safe from any thread. A sleeper takes a ticket before it looks
// for work; a wake that comes after the ticket ends the sleep at once, so none is missed.
#include <QMutex>
#include <QWaitCondition>

class QDateTime;
class QTimer;

#include <functional>

class WakeUp
{
public:
    explicit WakeUp(const char *name) : m_name(name) {}
    WakeUp(const WakeUp &) = delete;
    WakeUp &operator=(const WakeUp &) = delete;

    const char *name() const { return m_name; }
    quint64 ticket() const;
    // Wakes every sleeper and calls the handler, if one is set.
    void wake();
    // Sleeps until a wake after `ticket`, or until wallMs of real time have passed
    // (negative: no time limit). True when woken.
    bool sleep(quint64 ticket, qint64 wallMs);
    // For a thread with an event loop, which cannot sleep here: called by wake() in the
    // waking thread, under this object's mutex, so it must only post to its own loop.
    // An empty function removes it; the thread removes it before its loop ends.
    void setHandler(std::function<void()> handler);

private:
    const char *m_name;
    mutable QMutex m_mutex;
    QWaitCondition m_condition;
    quint64 m_generation = 0;
    std::function<void()> m_handler;
};

// The device thread: the command queue, a changed device or port setting, a stop.
extern WakeUp deviceWakeUp;
// The history thread: dbEventQueue, a changed setting or schedule.
extern WakeUp historyWakeUp;
// The e-mail thread: emailEventQueue, a changed setting.
extern WakeUp emailWakeUp;
// The SMS thread: smsEventQueue, a changed setting.
extern WakeUp smsWakeUp;

// A thread that acts when the second or the minute of the clock changes sleeps until this
// long after the change, so that the clock it reads then has passed it even when its timer
// ends a little early.
inline constexpr qint64 kPastTheMomentMs = 2;
// The longest sleep of a thread that has something due every minute.
inline constexpr qint64 kMinuteTickWallMs = 60 * 1000 + kPastTheMomentMs;
// The moment (ms since the epoch) just past the next change of the second after nowMs.
qint64 nextSecondDueMs(qint64 nowMs);
// The moment (ms since the epoch) just past the next change of the local minute after now.
qint64 nextMinuteDueMs(const QDateTime &now);
// The real time (ms) a thread sleeps until that moment of appClock(): 0 once it has passed;
// negative (until a wake) on a clock that moves only when it is set.
qint64 wallMsUntil(qint64 dueMs);

// For a thread with an event loop: whenever the single-shot timer fires or wakeUp is
// woken, runs tick on the timer's thread, then arms the timer again for the real time
// wallMsUntilNext gives (negative: until the next wake), at most longestWallMs; a wake
// during the tick (work it handed over, a setting it stored) starts the next one at once.
// A tick that waits in a nested event loop is not entered again from in there.
// Call in the thread that owns the timer, before its loop; stopDriving before the loop ends.
void driveByWakeUp(QTimer *timer, WakeUp &wakeUp, std::function<void()> tick,
                   std::function<qint64()> wallMsUntilNext, qint64 longestWallMs);
void stopDriving(WakeUp &wakeUp);

// A setting or the schedule changed (called after the writer released its lock): every
// sleeper looks again, as its next due moment may have moved.
void wakeAllSleepers();

// Starts, once per process, the watch that wakes every sleeper when the system clock is
// set (by the user, NTP stepping it, a resume): a sleep computed before the step would
// otherwise end at the wrong moment. The sleepers start it themselves; calling it again
// does nothing.
void watchClockSteps();

#ifdef Q_OS_LINUX
// Arms fd, a timerfd on CLOCK_REALTIME, so that a read on it ends only when the system
// clock is set (with ECANCELED), however far ahead the clock is put, and stays armed after
// such a read. False (errno set) when the system refuses.
bool armClockStepTimer(int fd);
#endif
