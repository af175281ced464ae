// The e-mail thread against a real server (aiosmtpd): alarm mails per family and language,
// recipients chosen by their masks, reports at their minutes with the fixed clock, a failed
// alarm mail retried after its pause while a recipient refused for good is not, the bounds,
// the stop while a server says nothing, and the running thread idle while its connection hangs.
// The tick is driven from the test thread, except where the thread itself must stop or wait.
#include "notify/email_thread.h"
#include "notify/smtp.h"

#include "core/settings/settings.h"
#include "core/state/events.h"
#include "tests/notify/smtpfixture.h"
#include "tests/support/quicktry.h"
#include "tests/support/testenv.h"

#include <QJsonArray>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTcpServer>

#include <atomic>
#include <limits>
#include <memory>
#include <optional>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kSender = QStringLiteral("kestrava@example.com");
const QString kAlice = QStringLiteral("alice@example.com");

struct Recipient
{
    QString address;
    QString mask;
};

void configure(quint16 port, const QList<Recipient> &recipients, const QString &protocol = QStringLiteral("0"),
               const QString &lang = QStringLiteral("1"))
{
    QWriteLocker locker(&settingsLock);
    EmailSettings &s = emailSettings;
    s.serverHostaddr = QStringLiteral("127.0.0.1");
    s.serverHostPort = QString::number(port);
    s.senderAddr = kSender;
    s.serverAuthFlag = QStringLiteral("1");
    s.sslFlag = QStringLiteral("1");
    s.mailRecipients.clear();
    s.mailEventFlags.clear();
    for (const Recipient &r : recipients) {
        s.mailRecipients << r.address;
        s.mailEventFlags << r.mask;
    }
    deviceSettings.comProtocol = protocol;
    systemSettings.lang = lang;
}

void setPort(quint16 port)
{
    QWriteLocker locker(&settingsLock);
    emailSettings.serverHostPort = QString::number(port);
}

void setReports(const QStringList &times, const QStringList &flags)
{
    QWriteLocker locker(&settingsLock);
    emailSettings.genRDay = times.value(0);
    emailSettings.genRMonth = times.value(1);
    emailSettings.genRYear = times.value(2);
    emailSettings.genRDFlag = flags.value(0);
    emailSettings.genRMFlag = flags.value(1);
    emailSettings.genRYFlag = flags.value(2);
}

QDateTime at(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// A listener on 127.0.0.1 that answers nothing. With syn dropped, its one place for a
// connection nobody took is filled, so the system drops every further SYN, as on a network
// that is down; otherwise the system completes the connection and no byte ever comes.
class DeafListener
{
public:
    explicit DeafListener(bool dropSyn)
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr *>(&a), len) != 0 || listen(m_fd, 0) != 0
            || getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        // A backlog of 0 still holds one connection; two fillers leave no doubt.
        for (int i = 0; dropSyn && i < 2; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr *>(&a), len);
            m_fillers << filler;
        }
    }
    ~DeafListener()
    {
        for (int fd : std::as_const(m_fillers))
            close(fd);
        if (m_fd >= 0)
            close(m_fd);
    }
    quint16 port() const { return m_port; }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QList<int> m_fillers;
};

// Warnings of the e-mail thread that a mail was not accepted, and its checks that found no
// server (debug lines, where kestrava.notify's are on), counted from any thread.
std::atomic<int> notAcceptedWarnings{0};
std::atomic<int> unansweredChecks{0};
QtMessageHandler previousHandler = nullptr;
void countNotAccepted(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtWarningMsg && text.contains(QLatin1String("not accepted")))
        ++notAcceptedWarnings;
    if (text.contains(QLatin1String("does not answer")))
        ++unansweredChecks;
    previousHandler(type, context, text);
}

// What the scheduler tells of the thread of that name: the processor time it has run, in
// nanoseconds (to the scheduler's last update, a tick at most behind), the times it has been
// given a processor, and whether it sleeps now. Absent when there is no such thread.
struct ThreadRuns
{
    qint64 ranNs = 0;
    qint64 runs = 0;
    bool sleeping = false;
};
std::optional<ThreadRuns> threadRuns(const QByteArray &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!schedstat.open(QIODevice::ReadOnly) || !stat.open(QIODevice::ReadOnly))
            return std::nullopt;
        // The time run, the time waited for a processor, the times given one.
        const QList<QByteArray> fields = schedstat.readAll().trimmed().split(' ');
        // The state follows the name, which may hold spaces, in its parentheses.
        const QByteArray state = stat.readAll();
        if (fields.size() != 3)
            return std::nullopt;
        return ThreadRuns{fields.at(0).toLongLong(), fields.at(2).toLongLong(),
                          state.mid(state.lastIndexOf(')') + 2, 1) == "S"};
    }
    return std::nullopt;
}
}

class TestEmailThread : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void alarmMail_data();
    void alarmMail();
    void recipientsByMask_data();
    void recipientsByMask();
    void reportMinutes_data();
    void reportMinutes();
    void reportToEveryAddress();
    void refusedRecipients_data();
    void refusedRecipients();
    void failedMailRetriedThenAcceptedOnce();
    void failedMailDroppedAfterBoundedSends();
    void mailsAfterAnOutage_data();
    void mailsAfterAnOutage();
    void heldMailsGoOnceServerAnswers_data();
    void heldMailsGoOnceServerAnswers();
    void refusingServerKeepsItsPause();
    void mailRefusedBeforeConnectingKeepsItsPause();
    void heldMailGoesOnceServerAnswersOnRunningClock();
    void refusedCertificateToldOnce_data();
    void refusedCertificateToldOnce();
    void waitingMailsAreBounded();
    void stopWhileServerNeverAnswers();
    void idleWhileConnectionHangs_data();
    void idleWhileConnectionHangs();

private:
    QStringList subjects() const;

    SmtpServer server;
    std::unique_ptr<TestEnv> env;
};

void TestEmailThread::initTestCase()
{
    QVERIFY2(server.start(), qPrintable(server.error()));
    // As a user's system trusts the issuer of a real mail server's certificate.
    setSmtpExtraCaCertificates({server.testIssuer()});
}

void TestEmailThread::init()
{
    env = std::make_unique<TestEnv>(at(QStringLiteral("2026-01-15 12:00:00")));
    initEventTexts();
    server.clearMessages();
}

void TestEmailThread::cleanup()
{
    QVERIFY(server.setPlainListening(true));
    env.reset();
}

QStringList TestEmailThread::subjects() const
{
    QStringList out;
    for (const QString &file : server.messageFiles())
        out << SmtpServer::parseMessage(file).value(QLatin1String("subject")).toString();
    return out;
}

void TestEmailThread::alarmMail_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("labelTime");
    QTest::addColumn<QString>("labelEvent");

    QTest::newRow("three-phase UPS, English") << "0" << "1" << 2 << "Rectifier fault disappear" << "Time:"
                                              << "Log Event:";
    QTest::newRow("single-phase UPS, English") << "2" << "1" << 31 << "Battery voltage low" << "Time:"
                                               << "Log Event:";
    QTest::newRow("inverter, English") << "3" << "1" << 2 << "Input volt abnormal disappear" << "Time:"
                                       << "Log Event:";
    // The labels follow lang; the event text is the shared table's, built here in English.
    QTest::newRow("inverter, Chinese labels") << "4" << "0" << 57 << "Communication failed" << "时间："
                                              << "事件记录：";
    QTest::newRow("code without a text") << "3" << "1" << 78 << "Event code 78" << "Time:" << "Log Event:";
    QTest::newRow("code without a text, Chinese") << "0" << "0" << 99 << "事件代码 99" << "时间："
                                                  << "事件记录：";
}

void TestEmailThread::alarmMail()
{
    QFETCH(QString, protocol);
    QFETCH(QString, lang);
    QFETCH(int, code);
    QFETCH(QString, text);
    QFETCH(QString, labelTime);
    QFETCH(QString, labelEvent);

    configure(server.plainPort(), {{kAlice, QStringLiteral("4294967295")}}, protocol, lang);
    // Sent later than it happened: the mail carries the event's own time.
    addEventRecord(EventItem{at(QStringLiteral("2026-01-15 11:58:07")), code});
    email_thread thread;
    thread.threadTimer();
    QCOMPARE(thread.pendingMailCount(), 0);

    QCOMPARE(server.messageFiles().size(), 1);
    const QJsonObject m = SmtpServer::parseMessage(server.messageFiles().first());
    QCOMPARE(m.value(QLatin1String("subject")).toString(), QStringLiteral("Kestrava:") + text);
    QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("text/html"));
    QCOMPARE(m.value(QLatin1String("body")).toString().trimmed(),
             labelTime + QStringLiteral("2026-01-15 11:58:07<br/>") + labelEvent + text);
}

void TestEmailThread::recipientsByMask_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("expected"); // envelope recipients, in table order

    // a: bit 2 (codes 4, 5); b: bits 0 and 1 (codes 0 to 3); c: bit 28 (56, 57);
    // d: a mask that is no number; an empty address with every bit set; e: every bit of
    // 64 set; f: bit 40 and bit 2, a number beyond 32 bits.
    const QStringList everyone{"a@example.com", "b@example.com", "c@example.com", "d@example.com",
                               "e@example.com", "f@example.com"};
    QTest::newRow("code 5, status bit 2") << 5 << QStringList{"a@example.com", "e@example.com", "f@example.com"};
    QTest::newRow("code 4, status bit 2") << 4 << QStringList{"a@example.com", "e@example.com", "f@example.com"};
    QTest::newRow("code 3, status bit 1") << 3 << QStringList{"b@example.com", "e@example.com"};
    QTest::newRow("code 57, bit 28") << 57 << QStringList{"c@example.com", "e@example.com"};
    QTest::newRow("code 56, bit 28") << 56 << QStringList{"c@example.com", "e@example.com"};
    QTest::newRow("code 58 to everyone") << 58 << everyone;
    QTest::newRow("code 63 to everyone") << 63 << everyone;
    QTest::newRow("code 72 to everyone") << 72 << everyone;
    QTest::newRow("code 0, bit 0 and every bit") << 0 << QStringList{"b@example.com", "e@example.com"};
    QTest::newRow("code 54 only with every bit") << 54 << QStringList{"e@example.com"};
}

void TestEmailThread::recipientsByMask()
{
    QFETCH(int, code);
    QFETCH(QStringList, expected);

    configure(server.plainPort(), {{"a@example.com", "4"},
                                   {"b@example.com", "3"},
                                   {"", "4294967295"},
                                   {"c@example.com", "268435456"},
                                   {"d@example.com", "junk"},
                                   {"e@example.com", "18446744073709551615"},
                                   {"f@example.com", "1099511627780"}});
    postEvent(code);
    email_thread thread;
    thread.threadTimer();
    // An event nobody is to receive is gone without a mail.
    QCOMPARE(thread.pendingMailCount(), 0);
    const QStringList files = server.messageFiles();
    QCOMPARE(files.size(), expected.isEmpty() ? 0 : 1);
    if (!expected.isEmpty())
        QCOMPARE(jsonTexts(SmtpServer::envelope(files.first()).value(QLatin1String("rcpt_tos"))), expected);
}

void TestEmailThread::reportMinutes_data()
{
    QTest::addColumn<QStringList>("times"); // day, month, year
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QStringList>("ticks");
    QTest::addColumn<QStringList>("expected");

    const QStringList on{"0", "0", "0"};
    const QString day = QStringLiteral("Day Report");
    QTest::newRow("day at 08:00: once in its minute, again the next day")
        << QStringList{"08:00", "", ""} << on
        << QStringList{"2026-01-15 07:59:59", "2026-01-15 08:00:00", "2026-01-15 08:00:30", "2026-01-15 08:00:59",
                       "2026-01-15 08:01:00", "2026-01-16 08:00:05"}
        << QStringList{day, day};
    QTest::newRow("started within the minute") << QStringList{"08:00", "", ""} << on
                                               << QStringList{"2026-01-15 08:00:45"} << QStringList{day};
    QTest::newRow("day, month and year at one midnight, in that order")
        << QStringList{"00:00", "01 00:00", "01/01 00:00"} << on
        << QStringList{"2026-12-31 23:59:59", "2027-01-01 00:00:00", "2027-01-01 00:00:40"}
        << QStringList{day, "Month Report", "Year Report"};
    QTest::newRow("month on the 31st skips April")
        << QStringList{"", "31 08:00", ""} << on << QStringList{"2026-04-30 08:00:00", "2026-05-31 08:00:20"}
        << QStringList{"Month Report"};
    QTest::newRow("flags off") << QStringList{"08:00", "15 08:00", "01/15 08:00"} << QStringList{"1", "", "x"}
                               << QStringList{"2026-01-15 08:00:00"} << QStringList{};
    // The tick of 08:00 never came: the thread was sending until 08:02.
    QTest::newRow("minute passed while busy") << QStringList{"08:00", "", ""} << on
                                              << QStringList{"2026-01-15 07:59:50", "2026-01-15 08:02:10"}
                                              << QStringList{day};
    QTest::newRow("minute far behind a clock jump") << QStringList{"08:00", "", ""} << on
                                                    << QStringList{"2026-01-15 07:00:00", "2026-01-15 09:30:00"}
                                                    << QStringList{};
    QTest::newRow("clock set back within the minute")
        << QStringList{"08:00", "", ""} << on
        << QStringList{"2026-01-15 08:00:10", "2026-01-15 07:59:50", "2026-01-15 08:00:20"} << QStringList{day};
}

void TestEmailThread::reportMinutes()
{
    QFETCH(QStringList, times);
    QFETCH(QStringList, flags);
    QFETCH(QStringList, ticks);
    QFETCH(QStringList, expected);

    configure(server.plainPort(), {{kAlice, QStringLiteral("0")}});
    setReports(times, flags);
    email_thread thread;
    for (const QString &tick : ticks) {
        env->clock().set(at(tick));
        thread.threadTimer();
    }
    QCOMPARE(subjects(), expected);
}

void TestEmailThread::reportToEveryAddress()
{
    // Masks play no part in reports; empty addresses get nothing.
    configure(server.plainPort(), {{kAlice, "0"}, {"", "0"}, {"bob@example.com", "junk"}});
    setReports({"12:00", "", ""}, {"0", "0", "0"});
    email_thread thread;
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), 1);
    QCOMPARE(jsonTexts(SmtpServer::envelope(server.messageFiles().first()).value(QLatin1String("rcpt_tos"))),
             (QStringList{kAlice, QStringLiteral("bob@example.com")}));
}

void TestEmailThread::refusedRecipients_data()
{
    QTest::addColumn<QStringList>("addresses"); // with the masks at the same index
    QTest::addColumn<QStringList>("masks");
    QTest::addColumn<QList<int>>("codes");
    QTest::addColumn<QStringList>("delivered"); // envelope recipients of each mail, ',' joined
    QTest::addColumn<int>("pending");
    QTest::addColumn<QStringList>("refusals"); // the server's refusals after the first tick

    const QString every = QStringLiteral("4294967295");
    // A mistyped address must not hold back what the good one is to get.
    QTest::newRow("one of two refused for good")
        << QStringList{"refused@example.com", kAlice} << QStringList{every, every} << QList<int>{57, 56}
        << QStringList{kAlice, kAlice} << 0
        << QStringList{"550 refused@example.com", "550 refused@example.com"};
    QTest::newRow("every recipient refused, the next alarm goes at once")
        << QStringList{"refused-a@example.com", "refused-b@example.com", kAlice}
        << QStringList{"268435456", "268435456", "4"} << QList<int>{57, 5} << QStringList{kAlice} << 0
        << QStringList{"550 refused-a@example.com", "550 refused-b@example.com"};
    // A 4xx is the server's passing trouble: the mail waits for its retry, whole.
    QTest::newRow("a recipient busy (450)")
        << QStringList{"busy@example.com", kAlice} << QStringList{every, every} << QList<int>{57}
        << QStringList{} << 1 << QStringList{"450 busy@example.com"};
}

void TestEmailThread::refusedRecipients()
{
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, masks);
    QFETCH(QList<int>, codes);
    QFETCH(QStringList, delivered);
    QFETCH(int, pending);
    QFETCH(QStringList, refusals);

    QList<Recipient> recipients;
    for (qsizetype i = 0; i < addresses.size(); ++i)
        recipients << Recipient{addresses.at(i), masks.at(i)};
    configure(server.plainPort(), recipients);
    for (int code : std::as_const(codes))
        postEvent(code);
    email_thread thread;
    thread.threadTimer();

    QStringList envelopes;
    for (const QString &file : server.messageFiles())
        envelopes << jsonTexts(SmtpServer::envelope(file).value(QLatin1String("rcpt_tos"))).join(QLatin1Char(','));
    QCOMPARE(envelopes, delivered);
    QCOMPARE(thread.pendingMailCount(), pending);
    QCOMPARE(server.refusals(), refusals);

    // Past the first retry pause: a mail refused for good is never tried again, one that
    // met a passing refusal is.
    env->clock().advanceMs(qint64(email_thread::kFirstRetryPauseSec + 1) * 1000);
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), delivered.size());
    QCOMPARE(server.refusals(), pending == 0 ? refusals : refusals + refusals);
}

void TestEmailThread::failedMailRetriedThenAcceptedOnce()
{
    configure(unusedPort(), {{kAlice, QStringLiteral("4294967295")}});
    postEvent(57);
    email_thread thread;
    thread.threadTimer();
    QCOMPARE(thread.pendingMailCount(), 1);

    // The server is back, but the pause after a failure holds for a minute.
    setPort(server.plainPort());
    env->clock().advanceMs(30 * 1000);
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), 0);
    QCOMPARE(thread.pendingMailCount(), 1);

    env->clock().advanceMs(31 * 1000);
    thread.threadTimer();
    QCOMPARE(subjects(), QStringList{QStringLiteral("Kestrava:Communication failed")});
    QCOMPARE(thread.pendingMailCount(), 0);
    // Accepted once, sent once.
    for (int i = 0; i < 3; ++i) {
        env->clock().advanceMs(120 * 1000);
        thread.threadTimer();
    }
    QCOMPARE(server.messageFiles().size(), 1);
}

void TestEmailThread::refusedCertificateToldOnce_data()
{
    QTest::addColumn<QString>("certificate"); // as SmtpServer::tlsPort names it
    QTest::addColumn<bool>("report");         // a day report rather than an alarm mail
    QTest::addColumn<QString>("refusal");     // what the e-mail page is told

    QTest::newRow("alarm mail, self-signed") << "selfsigned" << false << "The server's certificate is self-signed.";
    QTest::newRow("alarm mail, another name") << "othername" << false
                                              << "The server's certificate was issued for another name.";
    QTest::newRow("day report, expired") << "expired" << true << "The server's certificate has expired.";
}

void TestEmailThread::refusedCertificateToldOnce()
{
    QFETCH(QString, certificate);
    QFETCH(bool, report);
    QFETCH(QString, refusal);

    // A server that was accepted before certificates were verified: TLS with a log-in.
    configure(server.tlsPort(certificate), {{kAlice, QStringLiteral("4294967295")}});
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.serverAuthFlag = QStringLiteral("0");
        emailSettings.sslFlag = QStringLiteral("0");
        emailSettings.senderAccount = QStringLiteral("user");
        emailSettings.senderPassword = QStringLiteral("secret");
    }
    setReports({QStringLiteral("12:00"), QString(), QString()},
               {report ? QStringLiteral("0") : QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")});
    if (!report)
        postEvent(57);
    const auto failEvents = [] {
        QReadLocker locker(&warningListLock);
        return std::count_if(warningList.cbegin(), warningList.cend(),
                             [](const EventItem &e) { return e.code == EventSendEmailFail; });
    };
    const auto pageRefusal = [] {
        QReadLocker locker(&settingsLock);
        return emailSettings.mailRefusal;
    };

    email_thread thread;
    thread.threadTimer();
    // Nothing reached the server, and the user is told where they look.
    QCOMPARE(server.dialogue(), QStringList{});
    QCOMPARE(server.messageFiles(), QStringList{});
    QCOMPARE(failEvents(), 1);
    QCOMPARE(pageRefusal(), refusal);
    // Told once, not again at every retry; and never mailed to the server that fails the mails.
    for (int i = 0; i < 2; ++i) {
        env->clock().advanceMs(qint64(email_thread::kMaxRetryPauseSec + 1) * 1000);
        thread.threadTimer();
    }
    QCOMPARE(failEvents(), 1);
    QCOMPARE(takeAllEvents(emailEventQueue, emailEventQueueLock).size(), 0);
    const QList<EventItem> logged = takeAllEvents(dbEventQueue, dbEventQueueLock);
    QCOMPARE(std::count_if(logged.cbegin(), logged.cend(), [](const EventItem &e) { return e.code == EventSendEmailFail; }),
             1);

    // The user trusts the server (here: a server with a trusted certificate); the next mail
    // goes, and the page's line goes with it.
    setPort(server.tlsPort());
    if (report)
        env->clock().set(at(QStringLiteral("2026-01-16 12:00:00")));
    else
        env->clock().advanceMs(qint64(email_thread::kMaxRetryPauseSec + 1) * 1000);
    thread.threadTimer();
    // The report of the day before, kept since its failure, goes too.
    QCOMPARE(server.messageFiles().size(), report ? 2 : 1);
    QCOMPARE(pageRefusal(), QString());
    QCOMPARE(failEvents(), 1);
}

void TestEmailThread::failedMailDroppedAfterBoundedSends()
{
    configure(unusedPort(), {{kAlice, QStringLiteral("4294967295")}});
    postEvent(57);
    email_thread thread;
    // The pauses grow: 60, 120, 240 and 480 s after the first four failures.
    const int pauses[] = {60, 120, 240, 480};
    thread.threadTimer();
    for (int pause : pauses) {
        QCOMPARE(thread.pendingMailCount(), 1);
        env->clock().advanceMs(qint64(pause - 1) * 1000);
        thread.threadTimer(); // not yet due: no send, so no failure counted
        env->clock().advanceMs(1000);
        thread.threadTimer();
    }
    QCOMPARE(thread.pendingMailCount(), 0);

    setPort(server.plainPort());
    env->clock().advanceMs(3600 * 1000);
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), 0);

    // A new event goes out once the last pause has passed.
    postEvent(56);
    thread.threadTimer();
    QCOMPARE(subjects(), QStringList{QStringLiteral("Kestrava:Communication  succeed")});
}

void TestEmailThread::mailsAfterAnOutage_data()
{
    QTest::addColumn<bool>("report");      // the mail that failed is the day report of 23:59, not an alarm
    QTest::addColumn<int>("waitSec");      // after the failure, with the server back
    QTest::addColumn<bool>("newAlarm");    // an event comes then
    QTest::addColumn<QStringList>("sent"); // the subjects then, in order

    const QString failed = QStringLiteral("Kestrava:Communication failed");
    const QString newer = QStringLiteral("Kestrava:Communication  succeed");
    const QString day = QStringLiteral("Day Report");
    QTest::newRow("a new alarm goes at once, the waiting one after it") << false << 10 << true
                                                                        << QStringList{newer, failed};
    QTest::newRow("the waiting alarm keeps its pause") << false << 10 << false << QStringList{};
    QTest::newRow("a failed report is sent at the retry, the next day") << true << 61 << false << QStringList{day};
    QTest::newRow("a failed report goes after a new alarm") << true << 10 << true << QStringList{newer, day};
}

void TestEmailThread::mailsAfterAnOutage()
{
    QFETCH(bool, report);
    QFETCH(int, waitSec);
    QFETCH(bool, newAlarm);
    QFETCH(QStringList, sent);

    configure(unusedPort(), {{kAlice, QStringLiteral("4294967295")}});
    setReports({QStringLiteral("23:59"), QString(), QString()},
               {report ? QStringLiteral("0") : QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("1")});
    env->clock().set(at(QStringLiteral("2026-01-15 23:59:00")));
    if (!report)
        postEvent(57);
    email_thread thread;
    thread.threadTimer();
    QCOMPARE(thread.pendingMailCount() + thread.pendingReportCount(), 1);

    setPort(server.plainPort());
    env->clock().advanceMs(qint64(waitSec) * 1000);
    if (newAlarm)
        postEvent(56);
    thread.threadTimer();
    QCOMPARE(subjects(), sent);
    QCOMPARE(thread.pendingMailCount() + thread.pendingReportCount(), sent.isEmpty() ? 1 : 0);
    // A report sent late covers the day it was due on.
    const QString dayFile = QStringLiteral("DayReport%1.csv")
                                .arg(periodText(historyPeriod(HistoryFile::DayGen), QDate(2026, 1, 15)));
    for (const QString &file : server.messageFiles()) {
        for (const QJsonValue &part : SmtpServer::parseMessage(file).value(QLatin1String("parts")).toArray()) {
            const QString name = part.toObject().value(QLatin1String("filename")).toString();
            if (!name.isEmpty())
                QCOMPARE(name, dayFile);
        }
    }
}

void TestEmailThread::heldMailsGoOnceServerAnswers_data()
{
    QTest::addColumn<int>("failures"); // new alarms, each failed at once while the server was away
    QTest::addColumn<int>("checks");   // the checks after the last failure until the server answers
    // Each new alarm is tried at once and doubles the pause: 60, 120, 240, 480, 960 s.
    QTest::newRow("pause of 2 min") << 2 << 1;
    QTest::newRow("pause grown to 16 min") << 5 << 1;
    QTest::newRow("server back by the third check") << 5 << 3;
}

// Alarm mails held through an outage go out within a minute of the server's return, however
// long the pause has grown: the server is asked each minute whether it answers, which costs
// it a greeting, and the mails follow at once.
void TestEmailThread::heldMailsGoOnceServerAnswers()
{
    QFETCH(int, failures);
    QFETCH(int, checks);
    configure(server.plainPort(), {{kAlice, QStringLiteral("4294967295")}});
    QVERIFY(server.setPlainListening(false));
    email_thread thread;
    for (int i = 0; i < failures; ++i) {
        postEvent(57);
        thread.threadTimer();
        env->clock().advanceMs(1000);
    }
    QCOMPARE(thread.pendingMailCount(), failures);
    QCOMPARE(server.messageFiles().size(), 0);

    // Away still at every check but the last: nothing is sent to it, and nothing given up.
    for (int check = 1; check < checks; ++check) {
        env->clock().advanceMs(qint64(email_thread::kServerCheckSec) * 1000);
        thread.threadTimer();
        QCOMPARE(thread.pendingMailCount(), failures);
    }
    QVERIFY(server.setPlainListening(true));
    env->clock().advanceMs(qint64(email_thread::kServerCheckSec - 2) * 1000);
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), 0); // not yet asked
    env->clock().advanceMs(2000);
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), failures);
    QCOMPARE(thread.pendingMailCount(), 0);
    // Sent once each: later ticks find nothing to send.
    env->clock().advanceMs(qint64(email_thread::kMaxRetryPauseSec) * 1000);
    thread.threadTimer();
    QCOMPARE(server.messageFiles().size(), failures);
}

// A server that greets and refuses the mail is reachable: it is not asked in between, and
// gets the next try only when the doubled pause is over.
void TestEmailThread::refusingServerKeepsItsPause()
{
    configure(server.plainPort(), {{QStringLiteral("busy@example.com"), QStringLiteral("4294967295")}});
    email_thread thread;
    postEvent(57);
    thread.threadTimer();
    postEvent(56);
    thread.threadTimer(); // a new alarm is tried at once: the pause becomes 120 s
    QCOMPARE(server.refusals().size(), 2);
    env->clock().advanceMs(qint64(email_thread::kServerCheckSec + 1) * 1000);
    thread.threadTimer();
    QCOMPARE(server.refusals().size(), 2);
    env->clock().advanceMs(qint64(2 * email_thread::kFirstRetryPauseSec - email_thread::kServerCheckSec) * 1000);
    thread.threadTimer();
    QCOMPARE(server.refusals().size(), 3); // the oldest, and the pause grows again
    QCOMPARE(thread.pendingMailCount(), 2);
}

// A mail refused before any connection (a control character in an address) says nothing of
// the server: the server's answer at the minute's check does not end its pause, which doubles
// as for a refusing server.
void TestEmailThread::mailRefusedBeforeConnectingKeepsItsPause()
{
    configure(server.plainPort(), {{QStringLiteral("alice\r@example.com"), QStringLiteral("4294967295")}});
    notAcceptedWarnings = 0;
    previousHandler = qInstallMessageHandler(countNotAccepted);
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    email_thread thread;
    postEvent(57);
    thread.threadTimer();
    postEvent(56);
    thread.threadTimer(); // a new alarm is tried at once: the pause becomes 120 s
    QCOMPARE(notAcceptedWarnings.load(), 2);
    env->clock().advanceMs(qint64(email_thread::kServerCheckSec + 1) * 1000);
    thread.threadTimer();
    QCOMPARE(notAcceptedWarnings.load(), 2);
    env->clock().advanceMs(qint64(2 * email_thread::kFirstRetryPauseSec - email_thread::kServerCheckSec) * 1000);
    thread.threadTimer();
    QCOMPARE(notAcceptedWarnings.load(), 3); // the oldest, and the pause grows again
    QCOMPARE(thread.pendingMailCount(), 2);
    QCOMPARE(server.messageFiles().size(), 0);
}

// The same on the running clock, with the thread running as in the program and its check
// made frequent: the mail goes as soon as the server is back, long before its pause ends.
void TestEmailThread::heldMailGoesOnceServerAnswersOnRunningClock()
{
    configure(server.plainPort(), {{kAlice, QStringLiteral("4294967295")}});
    QVERIFY(server.setPlainListening(false));
    setAppClock(nullptr);
    notAcceptedWarnings = 0;
    unansweredChecks = 0;
    QLoggingCategory::setFilterRules(QStringLiteral("kestrava.notify.debug=true"));
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    previousHandler = qInstallMessageHandler(countNotAccepted);
    email_thread thread;
    thread.setServerCheckInterval(100);
    postEvent(57);
    thread.start();
    QTRY_COMPARE_WITH_TIMEOUT(notAcceptedWarnings.load(), 1, 10000);
    // Checks that find nobody send nothing.
    const int checked = unansweredChecks;
    QTRY_VERIFY_WITH_TIMEOUT(unansweredChecks.load() >= checked + 2, 10000);
    QCOMPARE(server.messageFiles().size(), 0);
    QVERIFY(server.setPlainListening(true));
    QElapsedTimer back;
    back.start();
    QTRY_COMPARE_WITH_TIMEOUT(server.messageFiles().size(), 1, 10000);
    QVERIFY2(back.elapsed() < email_thread::kFirstRetryPauseSec * 1000, qPrintable(QString::number(back.elapsed())));
    thread.stop();
    thread.exit(0);
    QVERIFY(thread.wait(5000));
    qInstallMessageHandler(previousHandler);
    QCOMPARE(notAcceptedWarnings.load(), 1);
}

void TestEmailThread::waitingMailsAreBounded()
{
    configure(unusedPort(), {{kAlice, QStringLiteral("4294967295")}});
    for (int i = 0; i < email_thread::kMaxPendingMails + 5; ++i)
        postEvent(57);
    email_thread thread;
    thread.threadTimer();
    QCOMPARE(thread.pendingMailCount(), email_thread::kMaxPendingMails);
    for (int i = 0; i < email_thread::kMaxPendingReports + 2; ++i)
        thread.sendReport(QStringLiteral("day"), QDate(2026, 1, 1).addDays(i));
    QCOMPARE(thread.pendingReportCount(), email_thread::kMaxPendingReports);
}

void TestEmailThread::stopWhileServerNeverAnswers()
{
    // Listening alone: the system completes the connection, and no greeting ever comes.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    configure(silent.serverPort(), {{kAlice, QStringLiteral("4294967295")}});
    postEvent(57);

    email_thread thread;
    thread.start();
    QVERIFY(silent.waitForNewConnection(5000));
    QTest::qWait(100); // well inside the client's wait for the greeting

    QElapsedTimer took;
    took.start();
    thread.stop();
    thread.exit(0);
    QVERIFY(thread.wait(5000));
    QVERIFY2(took.elapsed() < 3000, qPrintable(QString::number(took.elapsed())));
}

void TestEmailThread::idleWhileConnectionHangs_data()
{
    QTest::addColumn<bool>("dropSyn"); // the connection itself hangs, not the TLS handshake after it
    QTest::newRow("network down, every SYN dropped") << true;
    QTest::newRow("TLS handshake never answered") << false;
}

void TestEmailThread::idleWhileConnectionHangs()
{
    QFETCH(bool, dropSyn);
    DeafListener deaf(dropSyn);
    QVERIFY(deaf.port() != 0);
    configure(deaf.port(), {{kAlice, QStringLiteral("4294967295")}});
    {
        QWriteLocker locker(&settingsLock);
        emailSettings.serverAuthFlag = QStringLiteral("0");
        emailSettings.sslFlag = dropSyn ? QStringLiteral("1") : QStringLiteral("0");
        emailSettings.senderAccount = QStringLiteral("user");
        emailSettings.senderPassword = QStringLiteral("secret");
    }
    postEvent(57);
    // The system clock: on the test clock the thread never waits for a moment of its own.
    setAppClock(nullptr);

    email_thread thread;
    thread.start();
    // Well inside the client's wait for the connection (SmtpTimings::waitMs); settings saved
    // every 80 ms wake the thread meanwhile.
    constexpr int kWakes = 8;
    constexpr int kWakeEveryMs = 80;
    // What the thread took of the processors while the test thread ran idle(), on a clock
    // of the test's own: the share of that time it ran, which a loop that never waits takes
    // most of unless the machine is too busy to give it, and the times it was given a
    // processor, which a loop that waits in short steps multiplies, and a busy machine
    // multiplies for a loop that never waits, each of its turns cut short. Neither grows
    // with a thread that waits, however long it stands ready behind the machine's other work.
    struct Use
    {
        double share;
        qint64 runs;
        qint64 elapsedMs;
        bool sleeping; // at the end
    };
    const auto useDuring = [](const auto &idle) {
        QElapsedTimer clock;
        const std::optional<ThreadRuns> before = threadRuns("email_thread");
        clock.start();
        idle();
        const std::optional<ThreadRuns> after = threadRuns("email_thread");
        const qint64 elapsedNs = clock.nsecsElapsed();
        if (!before || !after)
            return Use{1.0, std::numeric_limits<qint64>::max(), elapsedNs / 1000000, false};
        return Use{double(after->ranNs - before->ranNs) / double(elapsedNs), after->runs - before->runs,
                   elapsedNs / 1000000, after->sleeping};
    };
    constexpr double kMostShare = 0.5;
    // The measure falls inside the client's wait only while it has not given up.
    notAcceptedWarnings = 0;
    previousHandler = qInstallMessageHandler(countNotAccepted);
    const auto restoreHandler = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    QTest::qWait(300);
    QVERIFY2(threadRuns("email_thread"), "no scheduler figures for the e-mail thread in /proc");
    // Its set-up done too (the TLS library's is slow under a sanitizer on a busy machine),
    // with time left to measure before the wait runs out: it sleeps, and took little in the
    // moment before, which a thread kept from a processor also does, but not asleep.
    constexpr int kSettleMs = 3500;
    const auto settled = [&] {
        const Use use = useDuring([] { QTest::qWait(50); });
        return use.share < kMostShare && use.sleeping;
    };
    QVERIFY2(QTest::qWaitFor(settled, kSettleMs), "the thread never waits");
    const Use used = useDuring([] {
        for (int i = 0; i < kWakes; ++i) {
            wakeAllSleepers();
            QTest::qWait(kWakeEveryMs);
        }
    });
    QCOMPARE(notAcceptedWarnings.load(), 0);
    QCOMPARE(thread.isRunning(), true);
    thread.stop();
    thread.exit(0);
    QVERIFY(thread.wait(5000));
    // Each wake, and each look at the stop flag (Smtp::kStopPollMs), may take a few
    // processor turns; a loop that waits a millisecond at a time takes hundreds.
    constexpr qint64 kTurnsPerWake = 4;
    const qint64 mostRuns = kTurnsPerWake * (kWakes + used.elapsedMs / Smtp::kStopPollMs + 1);
    const QString measured = QStringLiteral("ran %1% of %2 ms, given a processor %3 times (at most %4)")
                                 .arg(qRound(used.share * 100))
                                 .arg(used.elapsedMs)
                                 .arg(used.runs)
                                 .arg(mostRuns);
    QVERIFY2(used.share < kMostShare && used.runs <= mostRuns, qPrintable(measured));
}

QTEST_GUILESS_MAIN(TestEmailThread)
#include "tst_email_thread.moc"
