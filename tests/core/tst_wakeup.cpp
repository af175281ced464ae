// The wake-ups the sleeping threads wait on: no wake is missed between a look for work
// and the sleep after it, a sleep ends on its time, and a test clock's move wakes too;
// the next due moments and the sleep until one; the watch for clock steps waits on a timer
// no clock can run past.
#include "core/base/clock.h"
#include "core/base/wakeup.h"
#include "core/state/commandqueue.h"
#include "core/state/events.h"
#include "tests/support/eventqueues.h"

#include <QElapsedTimer>
#include <QTimeZone>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

class TestWakeUp : public QObject
{
    Q_OBJECT
private slots:
    void wakeBeforeSleepEndsItAtOnce();
    void sleepEndsOnItsTime();
    void wakeFromAnotherThreadEndsSleep();
    void producersWakeTheirConsumer_data();
    void producersWakeTheirConsumer();
    void handlerRunsOnWake();
    void nextDueMoment_data();
    void nextDueMoment();
    void wallTimeUntilDue();
    void clockStepTimerOutlastsEveryClock_data();
    void clockStepTimerOutlastsEveryClock();
};

void TestWakeUp::wakeBeforeSleepEndsItAtOnce()
{
    WakeUp w("test");
    const quint64 ticket = w.ticket();
    w.wake(); // work handed over after the look, before the sleep
    QElapsedTimer t;
    t.start();
    QVERIFY(w.sleep(ticket, 5000));
    QVERIFY(t.elapsed() < 100);
}

void TestWakeUp::sleepEndsOnItsTime()
{
    WakeUp w("test");
    QElapsedTimer t;
    t.start();
    QVERIFY(!w.sleep(w.ticket(), 150));
    QVERIFY2(t.elapsed() >= 140 && t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
}

void TestWakeUp::wakeFromAnotherThreadEndsSleep()
{
    WakeUp w("test");
    std::atomic<bool> woken{false};
    std::thread sleeper([&] { woken = w.sleep(w.ticket(), -1); });
    QTest::qWait(100);
    QVERIFY(!woken);
    w.wake();
    sleeper.join();
    QVERIFY(woken);
}

void TestWakeUp::producersWakeTheirConsumer_data()
{
    QTest::addColumn<int>("producer");
    QTest::addColumn<QString>("consumer");
    QTest::newRow("a command") << 0 << "device";
    QTest::newRow("an event, history") << 1 << "history";
    QTest::newRow("an event, e-mail") << 1 << "e-mail";
    QTest::newRow("an event, SMS") << 1 << "SMS";
    QTest::newRow("a test SMS") << 2 << "SMS";
    QTest::newRow("a test clock's move, device") << 3 << "device";
    QTest::newRow("a test clock's move, history") << 3 << "history";
}

void TestWakeUp::producersWakeTheirConsumer()
{
    QFETCH(int, producer);
    QFETCH(QString, consumer);
    WakeUp *w = nullptr;
    for (WakeUp *candidate : {&deviceWakeUp, &historyWakeUp, &emailWakeUp, &smsWakeUp})
        if (consumer == QLatin1String(candidate->name()))
            w = candidate;
    QVERIFY(w);
    FixedClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
    setAppClock(&clock);
    const quint64 ticket = w->ticket();
    switch (producer) {
    case 0: appendCommand(QStringLiteral("selfTest1Min")); break;
    case 1: postEvent(EventCommFailed); break;
    case 2: postTestSmsEvent(QStringLiteral("13900000001"), 1); break;
    case 3: clock.advanceMs(1000); break;
    }
    QVERIFY(w->sleep(ticket, 0) || w->ticket() != ticket);
    setAppClock(nullptr);
    clearCommands();
    discardAllEvents();
}

void TestWakeUp::handlerRunsOnWake()
{
    WakeUp w("test");
    int calls = 0;
    w.setHandler([&] { ++calls; });
    w.wake();
    w.wake();
    w.setHandler({});
    w.wake();
    QCOMPARE(calls, 2);
}

void TestWakeUp::nextDueMoment_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("minute"); // the next minute, not the next second
    QTest::addColumn<QDateTime>("due");

    const QDate day(2026, 1, 15);
    const QTimeZone utc(0);
    // A local minute that does not begin on a minute of UTC (a zone's old mean time).
    const QTimeZone odd(19 * 60 + 32);
    QTest::newRow("second, within it") << QDateTime(day, QTime(12, 0, 5, 400), utc) << false
                                       << QDateTime(day, QTime(12, 0, 6, 2), utc);
    QTest::newRow("second, on its change") << QDateTime(day, QTime(12, 0, 5), utc) << false
                                           << QDateTime(day, QTime(12, 0, 6, 2), utc);
    QTest::newRow("second, past the moment") << QDateTime(day, QTime(12, 0, 6, 2), utc) << false
                                             << QDateTime(day, QTime(12, 0, 7, 2), utc);
    QTest::newRow("minute, within it") << QDateTime(day, QTime(12, 0, 59, 999), utc) << true
                                       << QDateTime(day, QTime(12, 1, 0, 2), utc);
    QTest::newRow("minute, over midnight") << QDateTime(day, QTime(23, 59, 30), utc) << true
                                           << QDateTime(day.addDays(1), QTime(0, 0, 0, 2), utc);
    QTest::newRow("minute, by the local clock") << QDateTime(day, QTime(12, 0, 30), odd) << true
                                                << QDateTime(day, QTime(12, 1, 0, 2), odd);
}

void TestWakeUp::nextDueMoment()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, minute);
    QFETCH(QDateTime, due);
    const qint64 dueMs = minute ? nextMinuteDueMs(now) : nextSecondDueMs(now.toMSecsSinceEpoch());
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(dueMs, due.timeZone()), due);
}

void TestWakeUp::wallTimeUntilDue()
{
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // On the system clock: the time left, and nothing once the moment has passed.
    const qint64 left = wallMsUntil(nowMs + 5000);
    QVERIFY2(left > 4000 && left <= 5000, qPrintable(QString::number(left)));
    QCOMPARE(wallMsUntil(nowMs - 5000), 0);
    // A test clock moves only when set: until the wake its move gives.
    FixedClock clock(QDateTime(QDate(2026, 1, 15), QTime(12, 0)));
    setAppClock(&clock);
    const qint64 fixed = wallMsUntil(clock.msSinceEpoch() + 5000);
    setAppClock(nullptr);
    QVERIFY(fixed < 0);
}

void TestWakeUp::clockStepTimerOutlastsEveryClock_data()
{
    // A clock the system may be set to (a wrong RTC, or simply the years going by), as UTC.
    QTest::addColumn<QDateTime>("clock");
    QTest::newRow("2038, past the 32-bit seconds")
        << QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8), Qt::UTC);
    QTest::newRow("2100") << QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC);
    QTest::newRow("2262, near the kernel's last moment") << QDateTime(QDate(2262, 1, 1), QTime(0, 0), Qt::UTC);
}

void TestWakeUp::clockStepTimerOutlastsEveryClock()
{
#ifndef Q_OS_LINUX
    QSKIP("the clock-step watch is Linux's");
#else
    QFETCH(QDateTime, clock);
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    QVERIFY(fd >= 0);
    QVERIFY(armClockStepTimer(fd));
    itimerspec left{};
    QVERIFY(timerfd_gettime(fd, &left) == 0);
    // Nothing to read: the timer waits for a set of the clock alone.
    uint64_t expirations = 0;
    const ssize_t n = read(fd, &expirations, sizeof expirations);
    const int readError = errno;
    close(fd);
    QCOMPARE(n, ssize_t(-1));
    QCOMPARE(readError, EAGAIN);
    // Its moment lies after that clock: a clock set there does not end every read at once.
    const qint64 armedSec = QDateTime::currentSecsSinceEpoch() + qint64(left.it_value.tv_sec);
    QVERIFY2(armedSec > clock.toSecsSinceEpoch(), qPrintable(QString::number(armedSec)));
#endif
}

QTEST_GUILESS_MAIN(TestWakeUp)
#include "tst_wakeup.moc"
