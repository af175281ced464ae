// The wake-ups the sleeping threads wait on: no wake is missed between a look for work
// and the sleep after it, a sleep ends on its time, and a test clock's move wakes too.
#include "core/clock.h"
#include "core/commandqueue.h"
#include "core/events.h"
#include "core/wakeup.h"
#include "tests/support/eventqueues.h"

#include <QElapsedTimer>
#include <QtTest>

#include <atomic>
#include <thread>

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

QTEST_GUILESS_MAIN(TestWakeUp)
#include "tst_wakeup.moc"
