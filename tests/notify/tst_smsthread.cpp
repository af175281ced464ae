// The SMS thread against the fake modem at the port seam, with pauses and deadlines
// shortened: the modem state on the settings page, who gets which event, every scripted
// fault of the modem and the port, and the SMS log read back with the sqlite3 tool.
#include "bridge/qmlobject.h"
#include "core/base/wakeup.h"
#include "core/files/historyfiles.h"
#include "core/files/paths.h"
#include "core/settings/settings.h"
#include "core/state/events.h"
#include "notify/sms_thread.h"
#include "notify/smspdu.h"
#include "tests/notify/smsfixture.h"
#include "tests/support/fakemodem.h"
#include "tests/support/quicktry.h"
#include "tests/support/sqlitelock.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QReadLocker>
#include <QSignalSpy>
#include <QWriteLocker>

#include <memory>

namespace {

// Shrinks every pause and deadline of the thread so a test runs in milliseconds; the reply
// deadlines stay above the fake modem's delays, so a reply that is late but within time is not
// taken for silence.
SmsTimings fastTimings()
{
    SmsTimings t;
    t.passPauseMs = 5;
    t.initPauseMs = 1;
    t.infoPauseMs = 1;
    t.commandReplyMs = 200;
    t.sendReplyMs = 300; // twice the fake modem's late reply
    t.restartReplyMs = 100;
    t.pollMs = 5;
    // Caps the growing pause between attempts to reopen a lost port; portVanishesAndComesBack
    // counts reopen attempts against this cap.
    t.reopenMaxPauseMs = 40;
    return t;
}

// Writes the SMS and serial settings under the settings write lock, before the thread starts.
// smsFlag "0" is the switched-on state, as switchedOffClearsState shows by setting "1" to turn SMS
// off. The line values are codes that lineSettings maps to real line parameters.
void configure(const QStringList &phones, const QStringList &masks, const QString &testPhone = {},
               const QString &lang = QStringLiteral("1"))
{
    QWriteLocker l(&settingsLock);
    smsSettings.smsFlag = QStringLiteral("0");
    smsSettings.SMSSelectName = QStringLiteral("ttyFAKE0");
    smsSettings.smsPhones = phones;
    smsSettings.smsEventFlags = masks;
    smsSettings.smsTestPhone = testPhone;
    // lang "1" sends in the 7-bit alphabet; lang "0" sends UCS2, as testSmsToTestNumberOnly
    // checks.
    systemSettings.lang = lang;
    systemSettings.msg_boudrate = QStringLiteral("4");
    systemSettings.msg_databit = QStringLiteral("3");
    systemSettings.msg_checkbit = QStringLiteral("1");
    systemSettings.msg_stopbit = QStringLiteral("1");
}

// Reads under the queue's read lock because the thread takes events from the same queue while the
// test counts them.
int queuedEvents()
{
    QReadLocker l(&smsEventQueueLock);
    return int(smsEventQueue.size());
}

// The semi-octet destination field of a national number as the PDU carries it.
QString addressField(const QString &digits)
{
    QString d = digits;
    // An odd digit count gets F as filler so that every pair is whole; 11 digits become 12.
    if (d.size() % 2)
        d += QLatin1Char('F');
    // Swaps each pair, so "13800000001F" becomes "3108000000F1".
    for (int i = 0; i + 1 < d.size(); i += 2)
        std::swap(d[i], d[i + 1]);
    // The length byte counts the digits before padding, so 11 gives "0b", and "91" follows it:
    // "13800000001" yields "0b913108000000F1".
    return QStringLiteral("%1").arg(digits.size(), 2, 16, QLatin1Char('0')) + QStringLiteral("91") + d;
}

} // namespace

// Each test sets the settings and queues events before startThread, then polls the effects on the
// fake modem, the SMS log, the queue and the link state with QTRY, because all of these change on
// the thread's own schedule.
class TestSmsThread : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void eventSelection_data();
    void eventSelection();
    void recipientsByStoredMask_data();
    void recipientsByStoredMask();
    void lineSettings_data();
    void lineSettings();
    void readyWithModemInfo_data();
    void readyWithModemInfo();
    void alarmToSelectedNumbers();
    void testSmsToTestNumberOnly();
    void eachTestSmsToItsOwnNumber();
    void testSmsOutcomeReachesTheStateReply_data();
    void testSmsOutcomeReachesTheStateReply();
    void staleEventsAreNotSent_data();
    void staleEventsAreNotSent();
    void nothingWaitsWithoutAPort_data();
    void nothingWaitsWithoutAPort();
    void logFolderDeletedWhileRunning();
    void lockedLogIsNotWaitedForAtEachMessage();
    void refusedNumbersAreNotSent();
    void modemFaults_data();
    void modemFaults();
    void portVanishesAndComesBack();
    void portThatNeverOpensKeepsQueueBounded();
    void switchedOffClearsState();
    void stopEndsLongWait();
    void stopWaitsForMessageInFlight();
    void logKeepsQuotesAndCodesWithoutText();

private:
    void startThread(const SmsTimings &timings = fastTimings());
    // Holds the environment whose clock the tests read and advance; init builds it first and
    // cleanup frees it last.
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<FakeModemBackend> modem;
    // Stays null until startThread is called, so cleanup stops a thread only when one was started.
    std::unique_ptr<sms_thread> thread;
};

void TestSmsThread::init()
{
    // The environment is created first, so the event texts and the modem are set up inside it.
    env = std::make_unique<TestEnv>();
    // Fills the event text tables that eventText() reads when the tests build their expected log
    // rows.
    initEventTexts();
    modem = std::make_unique<FakeModemBackend>();
}

void TestSmsThread::cleanup()
{
    // A running thread would keep using the modem and the settings, so stop() and a wait of up to
    // 5 s end it before anything it was given is freed.
    if (thread) {
        thread->stop();
        QVERIFY(thread->wait(5000));
    }
    // Objects are freed in the reverse order of creation: the thread before the modem it was built
    // on, and the environment last.
    thread.reset();
    modem.reset();
    env.reset();
}

void TestSmsThread::startThread(const SmsTimings &timings)
{
    // Tests that need one longer deadline copy fastTimings() and change only that field before
    // passing it here.
    thread = std::make_unique<sms_thread>(*modem, timings);
    thread->start();
}

// Each mask bit selects two codes: bit n covers codes 2n and 2n+1. Code 55 needs bit 27, since
// 55/2 is 27, and 0x7FFFFFF (bits 0 to 26) lacks it. Codes 56, 57 and 77 pass even with an empty
// mask.
void TestSmsThread::eventSelection_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("selected");

    QTest::newRow("bit 0 selects code 0") << 1 << 0 << true;
    QTest::newRow("bit 0 selects code 1") << 1 << 1 << true;
    QTest::newRow("bit 0 not code 2") << 1 << 2 << false;
    QTest::newRow("bit 27 selects code 55") << (1 << 27) << 55 << true;
    QTest::newRow("code 55 needs its bit") << 0x7FFFFFF << 55 << false;
    QTest::newRow("code 56 goes to every number") << 0 << 56 << true;
    QTest::newRow("code 57 goes to every number") << 0 << 57 << true;
    QTest::newRow("command code 77 too") << 0 << 77 << true;
}

void TestSmsThread::eventSelection()
{
    QFETCH(int, mask);
    QFETCH(int, code);
    QTEST(isEventSelected(mask, code), "selected");
}

// The stored mask is a decimal string read as an unsigned number of up to 64 bits. For example,
// "2147483649" is 2^31 + 1, and its bit 0 selects code 0. Text that is not such a number,
// including a negative one, selects nothing.
void TestSmsThread::recipientsByStoredMask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("selected");
    // Masks as the settings page stores them: every bit set reads beyond a signed int.
    QTest::newRow("every bit of 32") << "4294967295" << 1 << true;
    QTest::newRow("bit 31 and bit 0") << "2147483649" << 0 << true;
    QTest::newRow("every bit of 64") << "18446744073709551615" << 55 << true;
    QTest::newRow("bit 0 only, code 2") << "1" << 2 << false;
    QTest::newRow("not a number") << "x" << 1 << false;
    QTest::newRow("negative") << "-1" << 1 << false;
}

void TestSmsThread::recipientsByStoredMask()
{
    QFETCH(QString, mask);
    QFETCH(int, code);
    QFETCH(bool, selected);
    // Uses one number with one mask: the result is that number when the mask selects the code, and
    // an empty list otherwise.
    QCOMPARE(smsRecipients({"13800000001"}, {mask}, code), selected ? QStringList{"13800000001"} : QStringList{});
}

void TestSmsThread::lineSettings_data()
{
    QTest::addColumn<QStringList>("codes"); // baud, data bits, parity, stop bits
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("dataBits");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopBits");

    // Baud code "1" gives 1200 and "7" gives 115200. Data code "2" gives 7 bits. Parity "3" gives
    // E and "2" gives O. In the last row, codes outside the table fall back to 115200 baud, 8 data
    // bits, no parity and one stop bit.
    QTest::newRow("1200 7E2") << QStringList{"1", "2", "3", "2"} << 1200 << 7 << 'E' << 2;
    QTest::newRow("115200 6O1") << QStringList{"7", "1", "2", "1"} << 115200 << 6 << 'O' << 1;
    QTest::newRow("unknown codes: 115200 8N1") << QStringList{"9", "0", "x", ""} << 115200 << 8 << 'N' << 1;
}

void TestSmsThread::lineSettings()
{
    QFETCH(QStringList, codes);
    configure({}, {});
    {
        QWriteLocker l(&settingsLock);
        systemSettings.msg_boudrate = codes.at(0);
        systemSettings.msg_databit = codes.at(1);
        systemSettings.msg_checkbit = codes.at(2);
        systemSettings.msg_stopbit = codes.at(3);
    }
    // The settings are overridden before the thread starts, so its first open already uses these
    // codes.
    startThread();
    QTRY_VERIFY(modem->openCount() >= 1);
    // opens is filled from the thread's side, so it is read under the fake modem's own mutex; its
    // first entry is the line used by the first open.
    QMutexLocker l(&modem->mutex);
    const ModemLineParams p = modem->opens.first();
    QCOMPARE(p.portName, QStringLiteral("ttyFAKE0"));
    QTEST(p.baud, "baud");
    QTEST(p.dataBits, "dataBits");
    QTEST(p.parity, "parity");
    QTEST(p.stopBits, "stopBits");
}

void TestSmsThread::readyWithModemInfo_data()
{
    QTest::addColumn<QByteArray>("csqReply");
    QTest::addColumn<int>("quality");

    // The rows agree with scaling rssi 0 to 31 to a percentage with truncation: 21*100/31 is 67.7,
    // stored as 67, and 31 gives 100. An rssi of 99 maps to the unknown value. A reply without its
    // final OK, a non-number, or 45 leaves 0.
    QTest::newRow("rssi 21") << QByteArray("\r\n+CSQ: 21,99\r\n\r\nOK\r\n") << 67;
    QTest::newRow("rssi 31") << QByteArray("\r\n+CSQ: 31,0\r\n\r\nOK\r\n") << 100;
    QTest::newRow("rssi 99 is unknown") << QByteArray("\r\n+CSQ: 99,99\r\n\r\nOK\r\n") << kSignalQualityUnknown;
    QTest::newRow("no final OK") << QByteArray("\r\n+CSQ: 21,99\r\n") << 0;
    QTest::newRow("not a number") << QByteArray("\r\n+CSQ: x,99\r\n\r\nOK\r\n") << 0;
    QTest::newRow("out of range") << QByteArray("\r\n+CSQ: 45,99\r\n\r\nOK\r\n") << 0;
}

void TestSmsThread::readyWithModemInfo()
{
    QFETCH(QByteArray, csqReply);
    modem->csqReply = csqReply;
    configure({}, {});
    startThread();
    QTRY_COMPARE(linkState(), 3);
    // A second AT+GMI means a second pass has begun, so the first pass has stored all its answers
    // before the test reads them.
    QTRY_VERIFY(modem->countWrites("AT+CSQ") >= 1 && modem->countWrites("AT+GMI") >= 2);
    QReadLocker l(&settingsLock);
    // Identity texts keep the line end the settings page drops.
    QCOMPARE(smsSettings.modemManufacturer, QStringLiteral("FakeCom\r"));
    QCOMPARE(smsSettings.modemModel, QStringLiteral("FM-100\r"));
    QCOMPARE(smsSettings.modemSoftwareVersion, QStringLiteral("R1.0.7\r"));
    QCOMPARE(smsSettings.modemOperator, QStringLiteral("Fake Net"));
    QCOMPARE(smsSettings.modemServiceCentre, QStringLiteral("+8613800100500"));
    QTEST(smsSettings.modemSignalQuality, "quality");
}

void TestSmsThread::alarmToSelectedNumbers()
{
    // Index 1 is empty; index 2 selects no status code; index 3 selects codes 2 and 3.
    configure({"13800000001", "", "+8613800000002", "13800000003"}, {"1", "1", "0", "2"});
    // Code 1 passes only bit 0, so of the numbers it reaches only index 0. EventCommFailed reaches
    // every non-empty number whatever its mask. That makes four rows, written event by event and,
    // within an event, in number order.
    queueEvent(1);
    queueEvent(EventCommFailed);
    startThread();
    // Each log row holds the time, the number, the text and a flag, where 1 means sent. The row's
    // time comes from the clock, while the message text carries the event's own time.
    QTRY_COMPARE(logRows().size(), 4);
    const QString t0 = eventText(1), t57 = eventText(EventCommFailed);
    QCOMPARE(logRows(), (QStringList{"2026-01-15 12:00:00|13800000001|" + t0 + "|1",
                                     "2026-01-15 12:00:00|13800000001|" + t57 + "|1",
                                     "2026-01-15 12:00:00|+8613800000002|" + t57 + "|1",
                                     "2026-01-15 12:00:00|13800000003|" + t57 + "|1"}));
    const QList<QByteArray> pdus = modem->pdus();
    QCOMPARE(pdus.size(), 4);
    QVERIFY(pdus.at(0).startsWith(("001100" + addressField("13800000001") + "000001").toLatin1()));
    // The third number is encoded as its 13 digits without the plus sign, so the odd count is
    // padded with F.
    QVERIFY(pdus.at(2).startsWith(("001100" + addressField("8613800000002") + "000001").toLatin1()));
    // The text carries the event's own time, not the time of sending.
    const QString text = smsMessageText(kSmsEventTime, t57);
    QVERIFY(text.startsWith(QLatin1String("2026-01-15 11:58:07,")));
    // The second PDU is the EventCommFailed message to the first number; its user data must end
    // with the 7-bit packing of the event time followed by the text.
    QVERIFY(pdus.at(1).endsWith(encode7bit(*gsm7Septets(text)).toLatin1()));
    QCOMPARE(queuedEvents(), 0);
}

void TestSmsThread::testSmsToTestNumberOnly()
{
    // 13800000001 has mask 255 yet receives nothing, because a test SMS goes only to the number it
    // was queued for.
    configure({"13800000001"}, {"255"}, QStringLiteral("13900000009"), QStringLiteral("0"));
    queueTestSms(QStringLiteral("13900000009"));
    startThread();
    QTRY_COMPARE(logRows().size(), 1);
    QCOMPARE(logRows().first(), "2026-01-15 12:00:00|13900000009|" + eventText(EventTestSms) + "|1");
    QCOMPARE(modem->pdus().size(), 1);
    // lang other than "1": UCS2.
    QVERIFY(modem->pdus().first().startsWith(("001100" + addressField("13900000009") + "000801").toLatin1()));

    // An empty test number sends nothing and logs nothing.
    queueTestSms(QString());
    // The empty-number request leaves the queue; the 100-ms wait gives the thread time to send
    // anything it would, before the counts are checked.
    QTRY_COMPARE(queuedEvents(), 0);
    QTest::qWait(100);
    QCOMPARE(modem->pdus().size(), 1);
    QCOMPARE(logRows().size(), 1);
}

void TestSmsThread::eachTestSmsToItsOwnNumber()
{
    // Two requests from the page, the second before the modem took the first.
    configure({}, {});
    // Plays the settings page's side: handleSendSMSTest queues a test SMS from JSON that carries
    // testphone.
    qmlobject bridge;
    bridge.handleSendSMSTest(QStringLiteral(R"({"testphone":"13900000001"})"));
    // Both requests are queued before the thread starts, so the second is already waiting while
    // the first is unsent; each must keep its own number, in order.
    bridge.handleSendSMSTest(QStringLiteral(R"({"testphone":"13900000002"})"));
    startThread();
    QTRY_COMPARE(logRows().size(), 2);
    const QList<QByteArray> pdus = modem->pdus();
    QCOMPARE(pdus.size(), 2);
    QVERIFY(pdus.at(0).startsWith(("001100" + addressField("13900000001")).toLatin1()));
    QVERIFY(pdus.at(1).startsWith(("001100" + addressField("13900000002")).toLatin1()));
    QCOMPARE(logRows().at(0).section(QLatin1Char('|'), 1, 1), QStringLiteral("13900000001"));
    QCOMPARE(logRows().at(1).section(QLatin1Char('|'), 1, 1), QStringLiteral("13900000002"));
}

// Each prefix pairs with the fault at the same index. logged is 1 whenever the number reaches the
// queue, even if sending then fails, and 0 when the page refuses it first. After three refusals or
// three bad prompts the outcome is failed, with the modem's reply as the reason.
void TestSmsThread::testSmsOutcomeReachesTheStateReply_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QList<QByteArray>>("prefixes");
    QTest::addColumn<QList<ModemFault>>("faults");
    QTest::addColumn<QString>("outcome"); // the reply's last two members
    QTest::addColumn<int>("logged");

    using F = ModemFault;
    using P = QList<QByteArray>;
    using L = QList<ModemFault>;
    QTest::newRow("accepted") << "13900000001" << P{} << L{} << R"("testsms":"sent","testsmsreason":"")" << 1;
    QTest::newRow("accepted on the second try")
        << "13900000001" << P{"PDU"} << L{F::CmsError500} << R"("testsms":"sent","testsmsreason":"")" << 1;
    QTest::newRow("refused three times")
        << "13900000001" << P{"PDU", "PDU", "PDU"} << L{F::CmsError500, F::CmsError500, F::CmsError500}
        << R"("testsms":"failed","testsmsreason":"+CMS ERROR: 500")" << 1;
    QTest::newRow("ERROR to every prompt")
        << "13900000001" << P{"AT+CMGS", "AT+CMGS", "AT+CMGS"} << L{F::Error, F::Error, F::Error}
        << R"("testsms":"failed","testsmsreason":"ERROR")" << 1;
    QTest::newRow("no prompt at all")
        << "13900000001" << P{"AT+CMGS", "AT+CMGS", "AT+CMGS"} << L{F::Silence, F::Silence, F::Silence}
        << R"("testsms":"failed","testsmsreason":"The modem did not answer")" << 1;
    QTest::newRow("not a number") << "139-0000" << P{} << L{}
                                  << R"("testsms":"failed","testsmsreason":"The number is not valid")" << 1;
    // Refused before it is queued: a row holding the log page's separators would split it.
    QTest::newRow("log separator @") << "139@1" << P{} << L{}
                                     << R"("testsms":"failed","testsmsreason":"The number is not valid")" << 0;
    QTest::newRow("log separator |") << "139|1" << P{} << L{}
                                     << R"("testsms":"failed","testsmsreason":"The number is not valid")" << 0;
}

void TestSmsThread::testSmsOutcomeReachesTheStateReply()
{
    QFETCH(QString, number);
    QFETCH(QList<QByteArray>, prefixes);
    QFETCH(QList<ModemFault>, faults);
    QFETCH(QString, outcome);
    QFETCH(int, logged);
    for (int i = 0; i < prefixes.size(); ++i)
        modem->plan(prefixes.at(i), faults.at(i));
    configure({}, {});
    qmlobject bridge;
    QSignalSpy replies(&bridge, &qmlobject::sigSMSState);
    // handleGetSMSState emits sigSMSState before it returns, so the spy's last entry is this
    // call's reply; that entry's first argument is the JSON text.
    auto stateReply = [&] {
        bridge.handleGetSMSState();
        return replies.takeLast().first().toString();
    };
    // Before any request, both outcome fields are empty.
    QVERIFY(stateReply().endsWith(R"("testsms":"","testsmsreason":""})"));
    bridge.handleSendSMSTest(QStringLiteral(R"({"testphone":"%1"})").arg(number));
    // A number that the page refuses never shows queued, so the check applies only to logged rows.
    if (logged)
        QVERIFY(stateReply().endsWith(R"("testsms":"queued","testsmsreason":""})"));
    startThread();
    // Polls until the thread has taken the request and set a final outcome.
    QTRY_VERIFY(!stateReply().contains(QLatin1String("queued")));
    // section(',', -2) keeps the last two comma-separated fields: the outcome pair and the closing
    // brace.
    QCOMPARE(stateReply().section(QLatin1Char(','), -2), outcome + '}');
    // Waiting for the second AT+GMI lets the first pass finish, so the log count is final.
    QTRY_VERIFY(modem->countWrites("AT+GMI") >= 2); // the first drain is over
    QCOMPARE(logRows().size(), logged);
    QCOMPARE(queuedEvents(), 0);
}

// An event is dropped once it has waited more than 600 s: 601 and 900 are dropped, while 600 and
// 599 are sent. In the last row, ages of 30 and 20 s become 630 and 620 after the clock moves 600
// s with the modem missing, so neither is sent.
void TestSmsThread::staleEventsAreNotSent_data()
{
    QTest::addColumn<QList<int>>("ages"); // seconds each event waited when the thread starts
    QTest::addColumn<int>("awaySecs");    // the modem away this much longer
    QTest::addColumn<int>("sent");

    QTest::newRow("burst after an outage: only the fresh one") << QList<int>{900, 601, 30} << 0 << 1;
    QTest::newRow("ten minutes still go") << QList<int>{600, 599} << 0 << 2;
    QTest::newRow("aged while the modem was away") << QList<int>{30, 20} << 600 << 0;
}

void TestSmsThread::staleEventsAreNotSent()
{
    QFETCH(QList<int>, ages);
    QFETCH(int, awaySecs);
    QFETCH(int, sent);
    // The modem is absent from the start, so nothing can be sent before the age check runs.
    modem->setPresent(false);
    configure({"13800000001"}, {"1"});
    const QDateTime start = env->clock().now();
    for (const int age : ages)
        queueEvent(1, start.addSecs(-age));
    const int dropped = int(ages.size()) - sent;
    // The thread warns once with the count of dropped events; ignoreMessage expects that warning,
    // and the test fails if it does not come.
    if (dropped)
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^SMS: %1 events and messages waited more than 10 minutes")
                                                    .arg(dropped)));
    startThread();
    // The link state stays at 1 while the port cannot be opened.
    QTRY_COMPARE(linkState(), 1);
    // Only the fake clock moves forward; stale events then leave the queue without the modem
    // coming back.
    env->clock().advanceMs(qint64(awaySecs) * 1000);
    QTRY_COMPARE(queuedEvents(), sent);
    modem->setPresent(true);
    QTRY_VERIFY(modem->countWrites("AT+GMI") >= 2); // the first drain is over
    QCOMPARE(modem->pdus().size(), sent);
    // Each one dropped is on the log as not sent, beside those sent.
    QCOMPARE(logRowsFlagged(QStringLiteral("1")), sent);
    QCOMPARE(logRowsFlagged(QStringLiteral("0")), dropped);
    QCOMPARE(queuedEvents(), 0);
}

// "None", an empty string and a single space each count as no port chosen.
void TestSmsThread::nothingWaitsWithoutAPort_data()
{
    QTest::addColumn<QString>("port");
    QTest::newRow("the default None") << "None";
    QTest::newRow("empty") << "";
    QTest::newRow("blank") << " ";
}

void TestSmsThread::nothingWaitsWithoutAPort()
{
    QFETCH(QString, port);
    configure({"13800000001"}, {"1"});
    {
        QWriteLocker l(&settingsLock);
        smsSettings.SMSSelectName = port;
    }
    qmlobject bridge;
    queueEvent(1);
    bridge.handleSendSMSTest(QStringLiteral(R"({"testphone":"13900000001"})"));
    startThread();
    // With no port, queued events are emptied rather than kept, and the test SMS fails with a
    // reason. Meanwhile the link state stays at 1 and the port is never opened.
    QTRY_COMPARE(queuedEvents(), 0);
    QTRY_COMPARE(testSmsOutcome(), QStringLiteral("failed: No modem port is chosen"));
    QCOMPARE(linkState(), 1);
    queueEvent(1);
    QTRY_COMPARE(queuedEvents(), 0);
    QCOMPARE(modem->openCount(), 0);

    // Once a port is chosen, what comes from then on goes; nothing from before.
    {
        QWriteLocker l(&settingsLock);
        smsSettings.SMSSelectName = QStringLiteral("ttyFAKE0");
    }
    // Wakes the thread from its pause, so it rereads the port setting now.
    wakeAllSleepers(); // as storing the setting does
    QTRY_COMPARE(linkState(), 3);
    // Stamped with the clock's time so the event is fresh; bit 0 of the mask selects code 0.
    queueEvent(0, env->clock().now());
    // Only one row appears: events emptied while no port was chosen leave no row and are never
    // sent later.
    QTRY_COMPARE(logRows().size(), 1);
    QCOMPARE(modem->pdus().size(), 1);
    QCOMPARE(logRows().first().section(QLatin1Char('|'), 2, 2), eventText(0));
}

void TestSmsThread::logFolderDeletedWhileRunning()
{
    configure({"13800000001"}, {"1"});
    queueEvent(1);
    startThread();
    QTRY_COMPARE(logRows().size(), 1);
    // Removes the log's folder while the thread is running.
    QVERIFY(QDir(appPaths.smsDbDir).removeRecursively());
    queueEvent(0);
    // The next row recreates the folder and the log, which then holds only this row, even though
    // the first message was sent before the removal.
    QTRY_COMPARE(logRows().size(), 1);
    QCOMPARE(logRows().first().section(QLatin1Char('|'), 2, 2), eventText(0));
    QCOMPARE(modem->pdus().size(), 2);
}

// While another program holds the SMS log locked, the first message's row sits out the
// busy wait; the rows of the messages after it join the waiting ones until the next try,
// so those messages follow at the modem's pace. Every row is written, in order, once the
// log is free.
void TestSmsThread::lockedLogIsNotWaitedForAtEachMessage()
{
    // This is the busy wait that one write may sit out on the locked log; the timing check below
    // is measured against it.
    const int busyWaitMs = 300;
    const ShortBusyWait wait(busyWaitMs);
    SmsTimings t = fastTimings();
    t.logRetryMs = 2000; // no try falls among the messages after the first
    const QStringList numbers{"13800000001", "13800000002", "13800000003", "13800000004", "13800000005"};
    configure(numbers, {"1", "1", "1", "1", "1"});
    const QString log = historyFilePath(HistoryFile::SmsLog, DeviceFamily::ThreePhaseUps, kSmsEventTime.date());
    QVERIFY(QDir().mkpath(QFileInfo(log).path()));
    SqliteLockHolder holder;
    // The holder keeps the log file for the event's date locked until release(), and this is the
    // same path the thread writes to.
    QVERIFY(holder.start({log}, SqliteLockHolder::kUntilReleased));
    // The thread warns that the log is locked; the test fails if this warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SMS log: .*locked")));
    queueEvent(1);
    startThread(t);

    // By the time the second PDU is written, the first message's row has sat out its busy wait, so
    // the timer below covers only the messages after that.
    QTRY_VERIFY_WITH_TIMEOUT(modem->pdus().size() >= 2, 5000);
    QElapsedTimer elapsed;
    elapsed.start();
    QTRY_COMPARE_WITH_TIMEOUT(modem->pdus().size(), 5, 5000);
    // A busy wait at each message would make three; a slow machine is given one of room.
    QVERIFY2(elapsed.elapsed() < 2 * busyWaitMs, qPrintable(QString::number(elapsed.elapsed())));

    QVERIFY(holder.release());
    // Once the lock is released, the rows held back are written at a later try, within the 5-s
    // timeout, in send order.
    QTRY_COMPARE_WITH_TIMEOUT(logRows().size(), 5, 5000);
    QStringList expected;
    for (const QString &number : numbers)
        expected << "2026-01-15 12:00:00|" + number + "|" + eventText(1) + "|1";
    QCOMPARE(logRows(), expected);
}

void TestSmsThread::refusedNumbersAreNotSent()
{
    // The first number contains dashes, so it is refused: it is logged with flag 0 and no AT+CMGS
    // is written for it, while the second number is sent.
    configure({"138-0000-0001", "13800000002"}, {"1", "1"});
    queueEvent(1);
    startThread();
    QTRY_COMPARE(logRows().size(), 2);
    QCOMPARE(logRows().at(0), "2026-01-15 12:00:00|138-0000-0001|" + eventText(1) + "|0");
    QCOMPARE(logRows().at(1), "2026-01-15 12:00:00|13800000002|" + eventText(1) + "|1");
    QCOMPARE(modem->pdus().size(), 1);
    QCOMPARE(modem->countWrites("AT+CMGS"), 1);
}

// messagesWritten counts the PDUs the modem received, and resets counts AT+CFUN=1,1 writes. Each
// refusal, ERROR or silence leads to one reset and a new try, so one CMS error gives 2 PDUs and 1
// reset. Three refusals end the tries with flag 0, after 3 PDUs and 3 resets.
void TestSmsThread::modemFaults_data()
{
    QTest::addColumn<QList<QByteArray>>("prefixes");
    QTest::addColumn<QList<ModemFault>>("faults");
    QTest::addColumn<QString>("flag");
    QTest::addColumn<int>("messagesWritten");
    QTest::addColumn<int>("resets");

    using F = ModemFault;
    using P = QList<QByteArray>;
    using L = QList<ModemFault>;
    QTest::newRow("+CMS ERROR: 500, then accepted") << P{"PDU"} << L{F::CmsError500} << "1" << 2 << 1;
    QTest::newRow("ERROR to the prompt") << P{"AT+CMGS"} << L{F::Error} << "1" << 1 << 1;
    QTest::newRow("no prompt at all") << P{"AT+CMGS"} << L{F::Silence} << "1" << 1 << 1;
    QTest::newRow("silence after the message") << P{"PDU"} << L{F::Silence} << "1" << 2 << 1;
    QTest::newRow("replies in pieces") << P{"AT+CMGS", "PDU"} << L{F::Split, F::Split} << "1" << 1 << 0;
    // Slower than the old 100-ms quiet rule, within the deadline: sent once, no retry.
    QTest::newRow("late acceptance") << P{"PDU"} << L{F::Late} << "1" << 1 << 0;
    QTest::newRow("late prompt") << P{"AT+CMGS"} << L{F::Late} << "1" << 1 << 0;
    // The message reference is the network's acceptance; a lost OK after it is no refusal.
    QTest::newRow("reference without its OK") << P{"PDU"} << L{F::NoFinalOk} << "1" << 1 << 0;
    // A PDU write that failed goes again only after a prompt of its own: bytes of a
    // half-written copy and a whole one never reach the modem as one message.
    QTest::newRow("message write fails") << P{"PDU"} << L{F::WriteFail} << "1" << 1 << 0;
    QTest::newRow("three refusals") << P{"PDU", "PDU", "PDU"} << L{F::CmsError500, F::CmsError500, F::CmsError500}
                                    << "0" << 3 << 3;
}

void TestSmsThread::modemFaults()
{
    QFETCH(QList<QByteArray>, prefixes);
    QFETCH(QList<ModemFault>, faults);
    for (int i = 0; i < prefixes.size(); ++i)
        modem->plan(prefixes.at(i), faults.at(i));
    configure({"13800000001"}, {"1"});
    queueEvent(1);
    startThread();
    QTRY_COMPARE(logRows().size(), 1);
    QFETCH(QString, flag);
    // section(..., 3) takes the row's last field, the sent flag.
    QCOMPARE(logRows().first().section(QLatin1Char('|'), 3), flag);
    QTEST(int(modem->pdus().size()), "messagesWritten");
    QTEST(modem->countWrites("AT+CFUN=1,1"), "resets");
    // No PDU reached the modem before a prompt asked for it.
    QVERIFY(modem->eachMessageAfterItsPrompt());
    // After any resets, the link returns to the ready state.
    QTRY_COMPARE(linkState(), 3);
}

void TestSmsThread::portVanishesAndComesBack()
{
    // The port disappears when the send command is written.
    modem->plan("AT+CMGS", ModemFault::Vanish);
    configure({"13800000001"}, {"1"});
    queueEvent(1);
    startThread();
    // The link falls back to 1, and the stored modem identity is cleared while the port is gone.
    QTRY_COMPARE(linkState(), 1);
    {
        QReadLocker l(&settingsLock);
        QVERIFY(smsSettings.modemModel.isEmpty());
    }
    const int opensWhileGone = modem->openCount();
    QTest::qWait(200);
    // Reopening goes on, but with growing pauses: no more than one attempt per 40 ms here.
    QVERIFY(modem->openCount() - opensWhileGone <= 200 / 20);
    // At least one reopen attempt happened within the 200 ms, so the growing pauses never stop
    // reopening.
    QVERIFY(modem->openCount() > opensWhileGone);
    // While the port is away, the message is kept rather than logged as failed.
    QVERIFY(logRows().isEmpty());

    modem->setPresent(true);
    QTRY_COMPARE(logRows().size(), 1);
    QCOMPARE(logRows().first().section(QLatin1Char('|'), 3), QStringLiteral("1"));
    QCOMPARE(modem->pdus().size(), 1);
    QTRY_COMPARE(linkState(), 3);
}

void TestSmsThread::portThatNeverOpensKeepsQueueBounded()
{
    modem->setPresent(false);
    // 268435455 is 0xFFFFFFF, bits 0 to 27, so it covers codes 0 to 55.
    configure({"13800000001"}, {"268435455"}); // every status code
    for (int i = 0; i < kSmsQueueLimit + 50; ++i)
        queueEvent(i % 56);
    startThread();
    QTRY_COMPARE(linkState(), 1);
    // The queue holds at most kSmsQueueLimit events, so the oldest 50 are dropped. Event i has
    // code i%56, so the first one kept, event 50, has code 50.
    QTRY_COMPARE(queuedEvents(), kSmsQueueLimit);
    {
        QReadLocker l(&smsEventQueueLock);
        QCOMPARE(smsEventQueue.first().code, 50 % 56); // the oldest 50 went
    }
    // The oldest 50 are on the log as not sent, the rest go once the modem is back.
    QTRY_COMPARE(logRowsFlagged(QStringLiteral("0")), 50);
    modem->setPresent(true);
    // The long timeout leaves room to send the whole limit through the fake modem.
    QTRY_COMPARE_WITH_TIMEOUT(logRowsFlagged(QStringLiteral("1")), kSmsQueueLimit, 20000);
    // The 50 rows flagged 0 stay as they were.
    QCOMPARE(logRowsFlagged(QStringLiteral("0")), 50);
}

void TestSmsThread::switchedOffClearsState()
{
    configure({}, {});
    startThread();
    QTRY_COMPARE(linkState(), 3);
    // The modem's identity is stored: the next pass has begun.
    QTRY_VERIFY(modem->countWrites("AT+CSQ") >= 1 && modem->countWrites("AT+GMI") >= 2);
    {
        QWriteLocker l(&settingsLock);
        // "1" switches SMS off.
        smsSettings.smsFlag = QStringLiteral("1");
    }
    // This event is queued after the switch, so it must also be dropped.
    queueEvent(1);
    // Off means link state 0, an empty queue, and the modem identity and signal quality cleared.
    QTRY_COMPARE(linkState(), 0);
    QTRY_COMPARE(queuedEvents(), 0);
    {
        QReadLocker l(&settingsLock);
        QVERIFY(smsSettings.modemModel.isEmpty());
        QCOMPARE(smsSettings.modemSignalQuality, 0);
    }

    // While off, nothing waits to go out once it is on again; a test SMS says why.
    qmlobject bridge;
    // Stamped with the current time, so only the switched-off state keeps it from going, not its
    // age.
    queueEvent(1, env->clock().now());
    bridge.handleSendSMSTest(QStringLiteral(R"({"testphone":"13900000001"})"));
    QTRY_COMPARE(queuedEvents(), 0);
    QTRY_COMPARE(testSmsOutcome(), QStringLiteral("failed: SMS is switched off"));
    // The AT+GMI count is taken before switching back on, so the check below sees a new pass.
    const int queriesBefore = modem->countWrites("AT+GMI");
    {
        QWriteLocker l(&settingsLock);
        smsSettings.smsFlag = QStringLiteral("0");
    }
    wakeAllSleepers(); // as storing the setting does
    QTRY_COMPARE(linkState(), 3);
    QTRY_VERIFY(modem->countWrites("AT+GMI") >= queriesBefore + 2); // a drain after the switch
    // Neither the event nor the test SMS from the off period is sent after the switch back on.
    QVERIFY(modem->pdus().isEmpty());
}

void TestSmsThread::stopEndsLongWait()
{
    SmsTimings t = fastTimings();
    // The reply deadline is one minute, so the test shows whether stop leaves the wait instead of
    // sitting it out.
    t.sendReplyMs = 60000;
    modem->plan("AT+CMGS", ModemFault::Silence);
    configure({"13800000001"}, {"1"});
    queueEvent(1);
    startThread(t);
    // The thread is now waiting for a prompt that never comes.
    QTRY_COMPARE(modem->countWrites("AT+CMGS"), 1);
    QElapsedTimer elapsed;
    elapsed.start();
    thread->stop();
    QVERIFY(thread->wait(2000));
    // Ending within 500 ms shows that stop cut the wait short, and no reset was written on the way
    // out.
    QVERIFY(elapsed.elapsed() < 500);
    QCOMPARE(modem->countWrites("AT+CFUN"), 0);
}

void TestSmsThread::stopWaitsForMessageInFlight()
{
    SmsTimings t = fastTimings();
    t.sendReplyMs = 60000;
    // Acceptance arrives 200 ms after the PDU, and the thread is stopped in between.
    modem->lateMs = 200;
    modem->plan("PDU", ModemFault::Late);
    // Both numbers select code 1, so a second message would follow if stop did not end sending.
    configure({"13800000001", "13800000002"}, {"1", "1"});
    queueEvent(1);
    startThread(t);
    QTRY_COMPARE(modem->pdus().size(), 1);
    thread->stop();
    // The thread waits out the acceptance of the message it already wrote, within 3 s.
    QVERIFY(thread->wait(3000));
    // The message in the modem's hands is logged as it went; the next one is not tried.
    QCOMPARE(logRows(), QStringList{"2026-01-15 12:00:00|13800000001|" + eventText(1) + "|1"});
    QCOMPARE(modem->pdus().size(), 1);
}

void TestSmsThread::logKeepsQuotesAndCodesWithoutText()
{
    {
        QWriteLocker l(&settingsLock);
        // The apostrophes in the text must reach the log row unchanged.
        upsEventTexts[1] = QStringLiteral("Owner's fault 'happen'");
        // comProtocol "0" takes its texts from upsEventTexts; "3" below takes them from
        // inverterEventTexts.
        deviceSettings.comProtocol = QStringLiteral("0");
    }
    configure({"13800000001"}, {"1"});
    queueEvent(1);
    startThread();
    QTRY_COMPARE(logRows().size(), 1);
    QCOMPARE(logRows().first(), QStringLiteral("2026-01-15 12:00:00|13800000001|Owner's fault 'happen'|1"));

    // A table without a text for the code (the inverter's once ended at 76): the message
    // names the code instead of going out empty.
    {
        QWriteLocker l(&settingsLock);
        deviceSettings.comProtocol = QStringLiteral("3");
        // Cutting the table at EventDepthDischarge leaves no entry for that code, so its text
        // becomes "Event 77".
        inverterEventTexts = inverterEventTexts.mid(0, EventDepthDischarge);
    }
    queueEvent(EventDepthDischarge);
    QTRY_COMPARE(logRows().size(), 2);
    QCOMPARE(logRows().at(1), QStringLiteral("2026-01-15 12:00:00|13800000001|Event 77|1"));
    // The message body carries the same fallback text after the event time.
    QVERIFY(modem->pdus().at(1).endsWith(
        encode7bit(*gsm7Septets(QStringLiteral("2026-01-15 11:58:07,Event 77"))).toLatin1()));
}

QTEST_GUILESS_MAIN(TestSmsThread)
#include "tst_smsthread.moc"
