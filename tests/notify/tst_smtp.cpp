// The SMTP client against a real server (aiosmtpd, plain and TLS) and against a scripted
// raw peer for the replies a friendly server never sends.
#include "notify/smtp.h"

#include "tests/notify/smtpfixture.h"
#include "tests/support/testenv.h"

#include <QHostInfo>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTimeZone>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {
// The sender address every config uses; the received message's envelope and From header are
// compared against it, and its part before the @ is expected back as the display name.
const QString kSender = QStringLiteral("kestrava@example.com");
// Mixes ASCII, an accented Latin letter and CJK, so the round trip through the received message
// checks how the client encodes a non-ASCII subject header.
const QString kSubject = QStringLiteral("Kestrava:Prüfung 日报表");
// Carries an HTML line break; receivedMessage expects the server to see the content type text/html
// and this text unchanged after the two empty lines that end the header.
const QString kBody = QStringLiteral("Time:2026-01-15 12:00:00<br/>Log Event:This is test Email!");
// The scripted peer, a thread of the test, answers at once unless its script pauses: a
// wait of 300 ms is ample, and the rows about the limits are written in it. The real
// server and the stop keep the program's limits, so a time-out cannot pass for a stop.
const SmtpTimings kShortLimits{300, 2};
// A script's pause of `waits` times the short limit.
QString pauseOf(double waits)
{
    // The wait is rounded to whole milliseconds, so with the 300 ms wait pauseOf(1.5) gives "~450"
    // and pauseOf(0.6) gives "~180".
    return QStringLiteral("~%1").arg(qRound(waits * kShortLimits.waitMs));
}

// The program's warnings of one send, each as "[category] text".
QStringList loggedWarnings;
// Holds the handler that was active before recordWarning was installed, so the swap around a send
// can be undone and every message still reaches it.
QtMessageHandler previousHandler = nullptr;
// Installed only around a single send, between clearing loggedWarnings and restoring
// previousHandler; it records warnings only, and then passes every message of any type on so the
// normal output is kept.
void recordWarning(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        loggedWarnings << QStringLiteral("[%1] %2").arg(QLatin1String(context.category), message);
    previousHandler(type, context, message);
}

SmtpConfig8 config(quint16 port, const QString &authFlag, const QString &sslFlag, const QString &account = {},
                   const QString &password = {})
{
    return {smtpSenderName(kSender), kSender, QStringLiteral("127.0.0.1"), QString::number(port),
            account, password, authFlag, sslFlag};
}

// What one sendMail emitted, as the two spies in send caught it.
struct Outcome
{
    // Normally exactly one entry, "success" or "error"; a refusal for good is also reported as
    // "error" and is told apart only by Smtp::refusedForGood.
    QStringList results; // every ErrorCloseAll text, in order
    int quits = 0;       // SuccessQuit emissions
};

// The spies are connected before sendMail, and because sendMail blocks until the dialogue is over,
// every emission is already recorded when it returns; no event loop or waiting is needed.
Outcome send(Smtp &smtp, const QStringList &to, const QString &subject = kSubject, const QString &body = kBody)
{
    QSignalSpy results(&smtp, &Smtp::ErrorCloseAll);
    QSignalSpy quits(&smtp, &Smtp::SuccessQuit);
    smtp.sendMail(to, subject, body);
    Outcome o;
    // Each emission's first argument is the outcome text.
    for (const QList<QVariant> &args : results)
        o.results << args.at(0).toString();
    o.quits = int(quits.count());
    return o;
}

// The lines the client sent outside the mail text: the data between "DATA" and "."
// is left out.
QStringList commandLines(const QStringList &received)
{
    QStringList out;
    bool inData = false;
    for (const QString &line : received) {
        // While inside the data, only the closing "." gets through to end it.
        if (inData && line != QLatin1String("."))
            continue;
        // True only right after a DATA line; the "." line sets it back to false and is itself
        // kept.
        inData = line == QLatin1String("DATA") && !inData;
        out << line;
    }
    return out;
}
}

// Drives the Smtp client against three kinds of peer: the shared real server, a scripted peer
// whose script lists replies, reads and pauses, and a listening QTcpServer that never speaks; the
// rest checks the client's static text helpers directly.
class TestSmtp : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void realServer_data();
    void realServer();
    void receivedMessage();
    void dotLinesArriveIntact();
    void certificateVerified_data();
    void certificateVerified();
    void certificateNamedInChinese();
    void certificateErrorsDescribed_data();
    void certificateErrorsDescribed();

    void stopEndsAStalledDialogue_data();
    void stopEndsAStalledDialogue();
    void serverThatNeverGreets_data();
    void serverThatNeverGreets();
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void scriptedPeer_data();
    void scriptedPeer();
    void serverCheck_data();
    void serverCheck();

    void wireText_data();
    void wireText();
    void zoneOffset_data();
    void zoneOffset();
    void dateLine_data();
    void dateLine();
    void base64();

private:
    // Started once for all tests; each test only clears its stored messages, so its ports and
    // trusted issuer stay the same through the run.
    SmtpServer server;
    // A fresh environment per test; dateLine sets its clock, and receivedMessage expects the Date
    // header to come from that clock.
    std::unique_ptr<TestEnv> env;
};

void TestSmtp::initTestCase()
{
    // Without the server every real-server row would fail with a connection error, so the whole
    // case stops here with the server's own error text.
    QVERIFY2(server.start(), qPrintable(server.error()));
    // As a user's system trusts the issuer of a real mail server's certificate.
    setSmtpExtraCaCertificates({server.testIssuer()});
}

void TestSmtp::init()
{
    // Made before each test so the clock and anything else it fixes start alike in every row.
    env = std::make_unique<TestEnv>();
    // realServer and the other tests count stored messages, so earlier sends must not be counted.
    server.clearMessages();
}

void TestSmtp::cleanup()
{
    // Drops the environment before the next init builds a new one.
    env.reset();
}

void TestSmtp::realServer_data()
{
    // The port text is resolved only in realServer, because the server's ports are known only
    // after it has started.
    QTest::addColumn<QString>("port"); // "plain", "tls", "unused", or the port text itself
    QTest::addColumn<QString>("authFlag");
    QTest::addColumn<QString>("sslFlag");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("result"); // "success", "error", or "refused": an error for good
    // Empty for rows where nothing is refused for good, including a 450 that fails the whole mail.
    QTest::addColumn<QStringList>("refused"); // what the client reports refused for good

    const QStringList one{QStringLiteral("alice@example.com")};
    const QStringList two{QStringLiteral("alice@example.com"), QStringLiteral("bob@example.com")};
    const QString ok = QStringLiteral("success");
    const QString error = QStringLiteral("error");
    const QStringList none;
    // With no log-in the TLS flag does not count: the plain port answers.
    QTest::newRow("plain without log-in") << "plain" << "1" << "0" << "" << "" << one << ok << none;
    // Two recipients through TLS with log-in; both must appear in the envelope.
    QTest::newRow("TLS with log-in") << "tls" << "0" << "0" << "user" << "secret" << two << ok << none;
    // Auth flag "0" with TLS flag "1": the account is sent over a plain connection, and the server
    // still takes the mail.
    QTest::newRow("log-in over plain TCP") << "plain" << "0" << "1" << "user" << "secret" << one << ok << none;
    // A wrong password makes the log-in fail, so nothing is stored and no QUIT success is emitted.
    QTest::newRow("AUTH refused (535)") << "plain" << "0" << "1" << "user" << "wrong" << one << error << none;
    QTest::newRow("AUTH refused over TLS") << "tls" << "0" << "0" << "nobody" << "secret" << one << error << none;
    // The others still get the mail.
    QTest::newRow("second recipient refused (550)")
        << "plain" << "1" << "1" << "" << ""
        << QStringList{QStringLiteral("alice@example.com"), QStringLiteral("refused@example.com"),
                       QStringLiteral("carol@example.com")}
        << ok << QStringList{QStringLiteral("refused@example.com")};
    QTest::newRow("first recipient refused over TLS")
        << "tls" << "0" << "0" << "user" << "secret"
        << QStringList{QStringLiteral("refused@example.com"), QStringLiteral("bob@example.com")} << ok
        << QStringList{QStringLiteral("refused@example.com")};
    // Only when no recipient is left does the outcome become a refusal for good, though the
    // emitted text is still "error".
    QTest::newRow("every recipient refused")
        << "plain" << "1" << "1" << "" << ""
        << QStringList{QStringLiteral("refused-a@example.com"), QStringLiteral("refused-b@example.com")}
        << "refused" << QStringList{QStringLiteral("refused-a@example.com"), QStringLiteral("refused-b@example.com")};
    // A 4xx is the server's passing trouble: the whole mail fails, to be sent again.
    QTest::newRow("a recipient busy (450)")
        << "plain" << "1" << "1" << "" << ""
        << QStringList{QStringLiteral("alice@example.com"), QStringLiteral("busy@example.com")} << error << none;
    // A busy recipient fails the mail even with a refused one beside it, yet the refused address
    // is still reported.
    QTest::newRow("refused and busy") << "plain" << "1" << "1" << "" << ""
                                      << QStringList{QStringLiteral("refused@example.com"),
                                                     QStringLiteral("busy@example.com")}
                                      << error << QStringList{QStringLiteral("refused@example.com")};
    // Every recipient is accepted, but the reply after the final "." is a refusal, so no message
    // may be stored.
    QTest::newRow("end of data refused") << "plain" << "1" << "1" << "" << ""
                                         << QStringList{QStringLiteral("rejectdata@example.com")} << error << none;
    // The client starts TLS at once against a port that speaks plain SMTP, so the handshake cannot
    // succeed.
    QTest::newRow("TLS to a plain server") << "plain" << "0" << "0" << "user" << "secret" << one << error << none;
    QTest::newRow("nothing listening on the port") << "unused" << "1" << "1" << "" << "" << one << error << none;
    // A port text that does not parse as a number must be turned down before any connection, like
    // the empty text after it.
    QTest::newRow("port text not a number") << "25x" << "1" << "1" << "" << "" << one << error << none;
    QTest::newRow("empty port text") << "" << "1" << "1" << "" << "" << one << error << none;
    // Any auth flag other than "0" or "1" is an error, even with an account and password given.
    QTest::newRow("auth flag 2") << "plain" << "2" << "1" << "user" << "secret" << one << error << none;
    QTest::newRow("auth flag empty") << "plain" << "" << "0" << "user" << "secret" << one << error << none;
}

void TestSmtp::realServer()
{
    QFETCH(QString, port);
    QFETCH(QString, authFlag);
    QFETCH(QString, sslFlag);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QStringList, recipients);
    QFETCH(QString, result);
    QFETCH(QStringList, refused);

    // Port 0 is only a placeholder here; the port column sets the real text just below.
    SmtpConfig8 c = config(0, authFlag, sslFlag, account, password);
    if (port == QLatin1String("plain"))
        c.serverHostPort = QString::number(server.plainPort());
    else if (port == QLatin1String("tls"))
        c.serverHostPort = QString::number(server.tlsPort());
    else if (port == QLatin1String("unused"))
        c.serverHostPort = QString::number(unusedPort());
    else
        c.serverHostPort = port;
    // No setTimings call: real-server rows run under the program's own limits, which is why the 4
    // s bound below shows that no row waited out a limit.
    Smtp smtp(c);

    QElapsedTimer took;
    took.start();
    const Outcome o = send(smtp, recipients);
    // A refusal for good still emits "error", so the expected list maps "refused" back to "error"
    // while refusedForGood must be true.
    const bool forGood = result == QLatin1String("refused");
    QCOMPARE(o.results, QStringList{forGood ? QStringLiteral("error") : result});
    QCOMPARE(o.quits, result == QLatin1String("success") ? 1 : 0);
    QCOMPARE(smtp.refusedForGood(), forGood);
    QCOMPARE(smtp.refusedRecipients(), refused);
    // The reason a user reads names every address refused for good.
    if (forGood) {
        // Every refused address must appear in the failure text, so a user can tell which
        // addresses to drop.
        for (const QString &address : std::as_const(refused))
            QVERIFY2(smtp.failureReason().contains(address), qPrintable(smtp.failureReason()));
    }
    // Every row fails fast: a refusal is a reply, not a time-out.
    QVERIFY2(took.elapsed() < 4000, qPrintable(QString::number(took.elapsed())));

    const QStringList files = server.messageFiles();
    // A failed send must leave nothing stored, not even a partial message.
    if (result != QLatin1String("success")) {
        QVERIFY(files.isEmpty());
        return;
    }
    QCOMPARE(files.size(), 1);
    const QJsonObject envelope = SmtpServer::envelope(files.first());
    QCOMPARE(envelope.value(QLatin1String("mail_from")).toString(), kSender);
    // The envelope must hold exactly the recipients not refused, in the order sent; for alice,
    // refused, carol it is alice, carol.
    QStringList accepted = recipients;
    for (const QString &address : std::as_const(refused))
        accepted.removeAll(address);
    QCOMPARE(jsonTexts(envelope.value(QLatin1String("rcpt_tos"))), accepted);
}

void TestSmtp::receivedMessage()
{
    // Plain connection without log-in, the simplest path to a stored message.
    Smtp smtp(config(server.plainPort(), QStringLiteral("1"), QStringLiteral("1")));
    const QStringList to{QStringLiteral("alice@example.com"), QStringLiteral("bob@example.com")};
    QCOMPARE(send(smtp, to).results, QStringList{QStringLiteral("success")});
    QCOMPARE(server.messageFiles().size(), 1);

    const QJsonObject m = SmtpServer::parseMessage(server.messageFiles().first());
    // The server records a failure entry when it cannot parse the message; its text is shown if
    // present.
    QVERIFY2(!m.contains(QLatin1String("failure")), qPrintable(m.value(QLatin1String("failure")).toString()));
    QCOMPARE(m.value(QLatin1String("subject")).toString(), kSubject);
    QCOMPARE(m.value(QLatin1String("from_addr")).toString(), kSender);
    QCOMPARE(m.value(QLatin1String("from_name")).toString(), QStringLiteral("kestrava"));
    QCOMPARE(jsonTexts(m.value(QLatin1String("to"))), to);
    QCOMPARE(m.value(QLatin1String("content_type")).toString(), QStringLiteral("text/html"));
    // Compared in whole seconds, since the Date header carries no finer time.
    QCOMPARE(qint64(m.value(QLatin1String("date")).toDouble()), env->clock().now().toSecsSinceEpoch());
    QString body = m.value(QLatin1String("body")).toString();
    // Line ends are normalized so the comparison does not depend on whether the server keeps CR
    // LF.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The header is followed by two empty lines before the body; the line end before
    // the final "." belongs to the last line.
    QCOMPARE(body, QStringLiteral("\n\n") + kBody + QLatin1Char('\n'));
}

void TestSmtp::dotLinesArriveIntact()
{
    // Unstuffed, ".hidden" would lose its dot at the server and the lone "." would end
    // the data there, leaving the rest to be read as commands.
    const QString body = QStringLiteral(".first\nline\n.\n.hidden\n..two\r\n.\r\nRSET\r\nlast");
    Smtp smtp(config(server.plainPort(), QStringLiteral("1"), QStringLiteral("1")));
    QCOMPARE(send(smtp, {QStringLiteral("alice@example.com")}, kSubject, body).results,
             QStringList{QStringLiteral("success")});
    QCOMPARE(server.messageFiles().size(), 1);
    QString received = SmtpServer::parseMessage(server.messageFiles().first()).value(QLatin1String("body")).toString();
    received.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The expected text is the body as given, with the same line-end normalization as the received
    // one.
    QString expected = body;
    expected.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // The body must come back unchanged apart from line ends: every stuffed dot must be removed
    // again by the server.
    QCOMPARE(received, QStringLiteral("\n\n") + expected + QLatin1Char('\n'));
}

void TestSmtp::certificateVerified_data()
{
    QTest::addColumn<QString>("certificate"); // the server's, as SmtpServer::tlsPort names it
    QTest::addColumn<QString>("host");        // as the user entered it
    QTest::addColumn<bool>("trustSelfSigned"); // the self-signed certificate among the trusted issuers
    QTest::addColumn<int>("problem");          // a CertificateProblem, or -1: delivered
    QTest::addColumn<QStringList>("named");    // what the reason names

    // A problem value of -1 marks rows where the mail is delivered.
    const int delivered = -1;
    using P = CertificateProblem;
    // Both the address and the name localhost must match the certificate the fixture issued for
    // its TLS port.
    QTest::newRow("issuer trusted") << "tls" << "127.0.0.1" << false << delivered << QStringList{};
    QTest::newRow("issuer trusted, host by name") << "tls" << "localhost" << false << delivered << QStringList{};
    QTest::newRow("self-signed") << "selfsigned" << "127.0.0.1" << false << int(P::SelfSigned)
                                 << QStringList{"self-signed"};
    // Adding the self-signed certificate itself to the trusted issuers makes it acceptable.
    QTest::newRow("self-signed, trusted as it stands") << "selfsigned" << "127.0.0.1" << true << delivered
                                                       << QStringList{};
    // The reason must name both the certificate's name and the host the user typed.
    QTest::newRow("issued for another name") << "othername" << "127.0.0.1" << false << int(P::OtherName)
                                             << QStringList{"issued for mail.example.com", "not for 127.0.0.1"};
    QTest::newRow("issued for another name, host by name")
        << "othername" << "localhost" << false << int(P::OtherName) << QStringList{"not for localhost"};
    QTest::newRow("expired") << "expired" << "127.0.0.1" << false << int(P::Expired)
                             << QStringList{"expired on " + QDateTime::currentDateTimeUtc().addDays(-1).toString("yyyy-MM-dd")};
    QTest::newRow("untrusted issuer") << "untrusted" << "127.0.0.1" << false << int(P::UntrustedIssuer)
                                      << QStringList{"issued by Kestrava Stranger CA, an issuer that is not trusted"};
}

void TestSmtp::certificateVerified()
{
    QFETCH(QString, certificate);
    QFETCH(QString, host);
    QFETCH(bool, trustSelfSigned);
    QFETCH(int, problem);
    QFETCH(QStringList, named);

    if (trustSelfSigned)
        setSmtpExtraCaCertificates({server.testIssuer(), server.selfSignedCertificate()});
    // Restores the single trusted issuer when the test leaves, including when a QCOMPARE returns
    // early, so later rows do not inherit the self-signed trust.
    const auto trustBack = qScopeGuard([this] { setSmtpExtraCaCertificates({server.testIssuer()}); });
    SmtpConfig8 c = config(server.tlsPort(certificate), QStringLiteral("0"), QStringLiteral("0"),
                           QStringLiteral("user"), QStringLiteral("secret"));
    // The host as the user typed it; the port stays the fixture's TLS port for the chosen
    // certificate.
    c.serverHostaddr = host;
    Smtp smtp(c);
    loggedWarnings.clear();
    // Only this send's warnings are captured; the handler is put back right after it.
    previousHandler = qInstallMessageHandler(recordWarning);
    const Outcome o = send(smtp, {QStringLiteral("alice@example.com")});
    qInstallMessageHandler(previousHandler);

    if (problem < 0) {
        QCOMPARE(o.results, QStringList{QStringLiteral("success")});
        QVERIFY(!smtp.certificateRefusal().isRefused());
        QCOMPARE(server.messageFiles().size(), 1);
        // A delivered send shows two dialogue entries, EHLO and AUTH, which proves the account did
        // pass once the certificate was accepted.
        QCOMPARE(server.dialogue().size(), 2); // EHLO and AUTH
        return;
    }
    QCOMPARE(o.results, QStringList{QStringLiteral("error")});
    // Nothing reached the server: no EHLO, no account, no mail.
    QCOMPARE(server.dialogue(), QStringList{});
    QCOMPARE(server.messageFiles(), QStringList{});
    const CertificateRefusal &refusal = smtp.certificateRefusal();
    QVERIFY(refusal.isRefused());
    // Only the first finding is checked; for these rows it is the problem the certificate was made
    // to have.
    QCOMPARE(int(refusal.findings.first().problem), problem);
    const QString reason = smtp.failureReason();
    for (const QString &words : std::as_const(named))
        QVERIFY2(reason.contains(words), qPrintable(reason));
    // The reason must always end with the sentence that nothing was sent, whatever the problem.
    QVERIFY2(reason.endsWith(QLatin1String("The account, the password and the mail were not sent.")), qPrintable(reason));
    // The password "secret" must never appear in the reason shown to the user.
    QVERIFY2(!reason.contains(QLatin1String("secret")), qPrintable(reason));
    // Said once in the log, with the server's name, and no second line about the connection.
    QCOMPARE(loggedWarnings.size(), 1);
    // Exactly one warning, in the notify category, naming the host and the first expected phrase;
    // a second warning about the failed connection would make the count fail.
    QVERIFY2(loggedWarnings.first().startsWith(QLatin1String("[kestrava.notify]"))
                 && loggedWarnings.first().contains(host) && loggedWarnings.first().contains(named.first()),
             qPrintable(loggedWarnings.first()));
    // The e-mail page's sentence is one of the fixed ones it translates.
    QVERIFY2(refusal.summary().startsWith(QLatin1String("The server")) && !refusal.summary().contains(host),
             qPrintable(refusal.summary()));
}

void TestSmtp::certificateNamedInChinese()
{
    Smtp smtp(config(server.tlsPort(QStringLiteral("othername")), QStringLiteral("0"), QStringLiteral("0"),
                     QStringLiteral("user"), QStringLiteral("secret")));
    QCOMPARE(send(smtp, {QStringLiteral("alice@example.com")}).results, QStringList{QStringLiteral("error")});
    // The language argument "0" selects the Chinese text, with the names filled in and the closing
    // sentence in the same language.
    QCOMPARE(smtp.certificateRefusal().text(QStringLiteral("0")),
             QStringLiteral("服务器的证书是为 mail.example.com 签发的，而不是为 127.0.0.1。账号、密码和邮件均未发送。"));
    // summary() ignores the language and stays the fixed English sentence.
    QCOMPARE(smtp.certificateRefusal().summary(), QStringLiteral("The server's certificate was issued for another name."));
}

void TestSmtp::certificateErrorsDescribed_data()
{
    QTest::addColumn<QList<QSslError>>("errors");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("text"); // in English

    const QSslCertificate self = server.selfSignedCertificate();
    const QSslCertificate issuer = server.testIssuer();
    const QString end = QStringLiteral(" The account, the password and the mail were not sent.");
    // The certificate's alternative names, joined by comma and space, as the reason is expected to
    // list them.
    const QString names = self.subjectAlternativeNames().values().join(QLatin1String(", "));
    // An empty error list means no refusal, and its text is never compared.
    QTest::newRow("no error is no refusal") << QList<QSslError>{} << "127.0.0.1" << "";
    // Named in a fixed order, whatever the verifier's.
    QTest::newRow("self-signed and for another name")
        << QList<QSslError>{QSslError(QSslError::HostNameMismatch, self), QSslError(QSslError::SelfSignedCertificate, self)}
        << "mail.example.org"
        << "The server's certificate is self-signed. The server's certificate was issued for " + names
            + ", not for mail.example.org." + end;
    QTest::newRow("not valid yet") << QList<QSslError>{QSslError(QSslError::CertificateNotYetValid, issuer)}
                                   << "127.0.0.1"
                                   << "The server's certificate is valid only from "
            + issuer.effectiveDate().toUTC().toString("yyyy-MM-dd hh:mm") + " UTC." + end;
    QTest::newRow("revoked") << QList<QSslError>{QSslError(QSslError::CertificateRevoked, self)} << "127.0.0.1"
                             << "The server's certificate has been revoked." + end;
    QTest::newRow("no certificate") << QList<QSslError>{QSslError(QSslError::NoPeerCertificate)} << "127.0.0.1"
                                    << "The server presented no certificate." + end;
    // An error with no sentence of its own falls back to the library's own description after a
    // fixed lead-in.
    QTest::newRow("a fault without a word of its own")
        << QList<QSslError>{QSslError(QSslError::PathLengthExceeded, self)} << "127.0.0.1"
        << "The server's certificate could not be verified: " + QSslError(QSslError::PathLengthExceeded).errorString()
            + end;
    // What the user typed is quoted as it stands, markers of the sentence and all.
    QTest::newRow("host name with %2") << QList<QSslError>{QSslError(QSslError::HostNameMismatch, self)} << "%2.%1"
                                       << "The server's certificate was issued for " + names + ", not for %2.%1." + end;
}

void TestSmtp::certificateErrorsDescribed()
{
    QFETCH(QList<QSslError>, errors);
    QFETCH(QString, host);
    QFETCH(QString, text);
    // Called directly with made-up errors, with no connection at all.
    const CertificateRefusal refusal = describeCertificateErrors(errors, host);
    QCOMPARE(refusal.isRefused(), !text.isEmpty());
    if (refusal.isRefused())
        QCOMPARE(refusal.text(QStringLiteral("1")), text);
}

void TestSmtp::stopEndsAStalledDialogue_data()
{
    // With an empty script a bare QTcpServer listens instead, so the connection completes but no
    // peer ever reads or writes.
    QTest::addColumn<QStringList>("script"); // empty: a server that never even accepts
    QTest::addColumn<int>("stopAfterMs");
    QTest::addColumn<QStringList>("received");
    const QString ehlo = QStringLiteral("ehlo ") + QHostInfo::localHostName();
    // The stop is set before sendMail, so the peer must see no connection at all, not even
    // "<connected>".
    QTest::newRow("stop before the send") << QStringList{">220 ready\r\n", "<"} << 0 << QStringList{};
    QTest::newRow("server that never greets") << QStringList{} << 100 << QStringList{};
    // The peer pauses 4 s after reading EHLO, far beyond the 200 ms stop, so only the stop can end
    // the send in time.
    QTest::newRow("server silent after EHLO")
        << QStringList{">220 ready\r\n", "<", "~4000"} << 200 << QStringList{"<connected>", ehlo};
}

void TestSmtp::stopEndsAStalledDialogue()
{
    QFETCH(QStringList, script);
    QFETCH(int, stopAfterMs);
    QFETCH(QStringList, received);

    // The listening socket alone: the system completes the connection, nothing answers.
    QTcpServer silent;
    std::unique_ptr<ScriptedSmtpPeer> peer;
    quint16 port = 0;
    if (script.isEmpty()) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        port = silent.serverPort();
    } else {
        peer = std::make_unique<ScriptedSmtpPeer>(script);
        port = peer->listen();
    }
    // Either way a port of 0 means the listener did not start.
    QVERIFY(port != 0);

    // With a zero delay the flag starts true, so the stop is already raised when sendMail begins.
    std::atomic<bool> stop{stopAfterMs == 0};
    Smtp smtp(config(port, QStringLiteral("1"), QStringLiteral("1")));
    // The client reads this flag while it waits; the pointer must stay valid for the whole send,
    // which holds because the flag outlives smtp in this scope.
    smtp.setStopFlag(&stop);
    // The client blocks this thread, so the stop comes from another, as the window's does.
    std::unique_ptr<QThread> stopper(QThread::create([&stop, stopAfterMs] {
        QThread::msleep(ulong(stopAfterMs));
        stop = true;
    }));
    stopper->start();
    QElapsedTimer took;
    took.start();
    QCOMPARE(send(smtp, {QStringLiteral("alice@example.com")}).results, QStringList{QStringLiteral("error")});
    // The send must end within a second of the stop; without it the program's own limits would
    // hold the call far longer.
    QVERIFY2(took.elapsed() < stopAfterMs + 1000, qPrintable(QString::number(took.elapsed())));
    // Joined before the peer's lines are read, so the flag is no longer touched.
    stopper->wait();
    if (peer)
        QCOMPARE(peer->finish(), received);
}

void TestSmtp::serverThatNeverGreets_data()
{
    // The same text is passed as both flags, so "0" means TLS with log-in and "1" plain without.
    QTest::addColumn<QString>("sslFlag"); // "0": TLS from the first byte, whose handshake then never ends
    QTest::addColumn<bool>("programLimits");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("logged");
    // With TLS, a failed handshake counts as no connection, after one wait of 300 ms.
    QTest::newRow("TLS") << "0" << false << "no connection to 127.0.0.1:%1: no answer within 0.3 s"
                         << "smtp: no connection: \"no answer within 0.3 s\"";
    // Plain: the connection succeeds but the greeting gets two waits, 2 × 300 ms = 0.6 s.
    QTest::newRow("plain") << "1" << false << "the server sent no greeting: no answer within 0.6 s"
                           << "smtp: no complete greeting: \"no answer within 0.6 s\"";
    QTest::newRow("TLS, the program's own limit") << "0" << true << "no connection to 127.0.0.1:%1: no answer within 5 s"
                                                  << "smtp: no connection: \"no answer within 5 s\"";
}

// A server that takes the connection and never says a word: the send fails once its limit
// has run out, and the log and the page say so.
void TestSmtp::serverThatNeverGreets()
{
    QFETCH(QString, sslFlag);
    QFETCH(bool, programLimits);
    QFETCH(QString, reason);
    QFETCH(QString, logged);
    // The listening socket alone: the system completes the connection, nothing answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    Smtp smtp(config(silent.serverPort(), sslFlag, sslFlag, QStringLiteral("user"), QStringLiteral("secret")));
    const SmtpTimings limits = programLimits ? SmtpTimings() : kShortLimits;
    smtp.setTimings(limits);
    loggedWarnings.clear();
    previousHandler = qInstallMessageHandler(recordWarning);
    QElapsedTimer took;
    took.start();
    const Outcome o = send(smtp, {QStringLiteral("alice@example.com")});
    const qint64 elapsed = took.elapsed();
    qInstallMessageHandler(previousHandler);
    QCOMPARE(o.results, QStringList{QStringLiteral("error")});
    // The port is only known at run time, so rows with a %1 marker get it filled in here.
    QCOMPARE(smtp.failureReason(), reason.contains(QLatin1String("%1")) ? reason.arg(silent.serverPort()) : reason);
    // Exactly one warning, in the notify category, with the same limit wording as the reason.
    QCOMPARE(loggedWarnings, QStringList{QStringLiteral("[kestrava.notify] ") + logged});
    // Once the limit has run out, not at another limit after it; the TLS library's set-up is
    // slow under a sanitizer on a busy machine.
    constexpr int kSetUpMs = 3000;
    // Example with the short limits: TLS must take at least 300 ms and under 3300 ms; plain at
    // least 600 ms and under 3600 ms.
    const int waits = sslFlag == QLatin1String("0") ? 1 : limits.greetingWaits;
    QVERIFY2(elapsed >= waits * limits.waitMs && elapsed < waits * limits.waitMs + kSetUpMs,
             qPrintable(QString::number(elapsed)));
}

void TestSmtp::refusedBeforeConnecting_data()
{
    QTest::addColumn<QString>("senderAddr");
    QTest::addColumn<QString>("senderName");
    QTest::addColumn<QStringList>("recipients");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("authFlag");
    // Added to the peer's port before it goes into the config, for the row that tests a port past
    // 65535.
    QTest::addColumn<int>("portShift"); // added to the listening port

    const QStringList to{QStringLiteral("alice@example.com")};
    const QString name = smtpSenderName(kSender);
    QTest::newRow("auth flag 2") << kSender << name << to << kSubject << "2" << 0;
    QTest::newRow("CR LF in the sender address")
        << QStringLiteral("a@example.com>\r\nRCPT TO:<victim@example.com") << name << to << kSubject << "1" << 0;
    QTest::newRow("LF in a recipient")
        << kSender << name << QStringList{QStringLiteral("alice@example.com"), QStringLiteral("bob@example.com\nDATA")}
        << kSubject << "1" << 0;
    QTest::newRow("CR in the subject")
        << kSender << name << to << QStringLiteral("alarm\rBcc: victim@example.com") << "1" << 0;
    QTest::newRow("LF in the display name") << kSender << QStringLiteral("kes\ntrava") << to << kSubject << "1" << 0;
    // The explicit length 18 keeps the NUL inside the string; without it the text would stop at
    // the NUL.
    QTest::newRow("NUL in a recipient") << kSender << name << QStringList{QString::fromUtf8("al\0ice@example.com", 18)}
                                        << kSubject << "1" << 0;
    // A tab is refused too, not only line breaks.
    QTest::newRow("tab in the subject") << kSender << name << to << QStringLiteral("a\tb") << "1" << 0;
    QTest::newRow("no recipient") << kSender << name << QStringList() << kSubject << "1" << 0;
    // Cut to 16 bits, this port text would reach the peer.
    QTest::newRow("port beyond 65535") << kSender << name << to << kSubject << "1" << 65536;
}

void TestSmtp::refusedBeforeConnecting()
{
    QFETCH(QString, senderAddr);
    QFETCH(QString, senderName);
    QFETCH(QStringList, recipients);
    QFETCH(QString, subject);
    QFETCH(QString, authFlag);
    QFETCH(int, portShift);

    // The peer would greet and read a line, so an empty received list below proves the client
    // never connected.
    ScriptedSmtpPeer peer({QStringLiteral(">220 ready\r\n"), QStringLiteral("<")});
    const quint16 port = peer.listen();
    QVERIFY(port != 0);
    SmtpConfig8 c = config(port, authFlag, QStringLiteral("1"));
    // Overrides the port set by config with the port plus the row's shift.
    c.serverHostPort = QString::number(int(port) + portShift);
    c.senderAddr = senderAddr;
    c.senderName = senderName;
    Smtp smtp(c);
    const Outcome o = send(smtp, recipients, subject);
    QCOMPARE(o.results, QStringList{QStringLiteral("error")});
    QCOMPARE(peer.finish(), QStringList());
}

void TestSmtp::scriptedPeer_data()
{
    QTest::addColumn<QString>("authFlag");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("result"); // "success", "error", or "refused": an error for good
    // Compared after commandLines has removed the mail text.
    QTest::addColumn<QStringList>("commands"); // what the client sent, the mail text left out

    const QString ehlo = QStringLiteral("ehlo ") + QHostInfo::localHostName();
    // MAIL FROM is expected with a space before the address, RCPT TO without one.
    const QString from = QStringLiteral("MAIL FROM: <kestrava@example.com>");
    const QString rcpt = QStringLiteral("RCPT TO:<alice@example.com>");
    const QString c = QStringLiteral("<connected>");
    const QString d = QStringLiteral("DATA");
    const QString end = QStringLiteral(".");
    const QString quit = QStringLiteral("QUIT");
    // The rest of a dialogue that the server accepts, after the EHLO reply.
    const QStringList rest{"<", ">250 ok\r\n", "<", ">250 ok\r\n", "<", ">354 go ahead\r\n", "<data", ">250 stored\r\n"};

    // Greeting, EHLO reply and MAIL FROM reply, ending with a read of the RCPT TO line, so each
    // row chooses that reply.
    const QStringList greeted{">220 ready\r\n", "<", ">250 ok\r\n", "<", ">250 ok\r\n", "<"};
    // The only recipient refused with 550 makes a refusal for good; DATA and QUIT are never sent.
    QTest::newRow("only recipient refused (550): no DATA")
        << "1" << "" << (greeted + QStringList{">550 5.1.1 no such user\r\n"}) << "refused"
        << QStringList{c, ehlo, from, rcpt};
    // A 251 reply counts as an accepted recipient, so the mail goes through.
    QTest::newRow("251 accepts a recipient")
        << "1" << "" << (greeted + QStringList{">251 will forward\r\n", "<", ">354 go ahead\r\n", "<data", ">250 stored\r\n"})
        << "success" << QStringList{c, ehlo, from, rcpt, d, end, quit};
    // A reply line without a three-digit code is an error, not a refusal for good.
    QTest::newRow("recipient reply without a code")
        << "1" << "" << (greeted + QStringList{">mailbox unavailable\r\n"}) << "error"
        << QStringList{c, ehlo, from, rcpt};
    // The script stops after reading RCPT TO, so the client gets no reply to it.
    QTest::newRow("recipient unanswered") << "1" << "" << greeted << "error" << QStringList{c, ehlo, from, rcpt};
    // A 421 greeting ends the send before EHLO.
    QTest::newRow("421 greeting") << "1" << "" << QStringList{">421 busy, try later\r\n"} << "error"
                                  << QStringList{c};
    // Continuation lines carry a hyphen after the code; only the line with a space ends the
    // greeting.
    QTest::newRow("multi-line greeting")
        << "1" << "" << (QStringList{">220-kestrava-test\r\n220-still greeting\r\n220 ready\r\n", "<", ">250 ok\r\n"} + rest)
        << "success" << QStringList{c, ehlo, from, rcpt, d, end, quit};
    // Replies are cut mid-code and mid-line with 50 ms pauses; the greeting's 150 ms of pauses fit
    // in its 600 ms and the EHLO reply's 100 ms in its 300 ms.
    QTest::newRow("replies split across segments")
        << "1" << ""
        << (QStringList{">22", "~50", ">0 rea", "~50", ">dy\r", "~50", ">\n", "<", ">250-kestrava\r\n250-SI",
                        "~50", ">ZE 1000\r\n250 HE", "~50", ">LP\r\n"}
            + rest)
        << "success" << QStringList{c, ehlo, from, rcpt, d, end, quit};
    // Bare LF line ends are accepted as the ends of reply lines.
    QTest::newRow("LF line ends") << "1" << "" << (QStringList{">220 ready\n", "<", ">250-a\n250 b\n"} + rest)
                                  << "success" << QStringList{c, ehlo, from, rcpt, d, end, quit};
    // After AUTH LOGIN the client sends the account and then the password, each base64-encoded, as
    // answers to the two 334 prompts.
    QTest::newRow("log-in, literal base64")
        << "0" << "user"
        << (QStringList{">220 ready\r\n", "<", ">250 ok\r\n", "<", ">334 VXNlcm5hbWU6\r\n", "<",
                        ">334 UGFzc3dvcmQ6\r\n", "<", ">235 ok\r\n"}
            + rest)
        << "success"
        << QStringList{c, ehlo, "AUTH LOGIN", "dXNlcg==", "c2VjcmV0", from, rcpt, d, end, quit};
    // An empty account encodes to an empty line, which is still sent; the 535 then fails the send
    // after the password.
    QTest::newRow("empty account sends an empty line")
        << "0" << ""
        << (QStringList{">220 ready\r\n", "<", ">250 ok\r\n", "<", ">334 VXNlcm5hbWU6\r\n", "<",
                        ">334 UGFzc3dvcmQ6\r\n", "<", ">535 no\r\n"})
        << "error" << QStringList{c, ehlo, "AUTH LOGIN", "", "c2VjcmV0"};
    // A multi-line reply is judged by its last line, so the closing 421 turns the EHLO reply into
    // an error.
    QTest::newRow("final line refuses after a 250 line")
        << "1" << "" << QStringList{">220 ready\r\n", "<", ">250-hello\r\n421 closing now\r\n"} << "error"
        << QStringList{c, ehlo};
    // Only the code at the start of the line counts; a 250 later in the text does not.
    QTest::newRow("expected code only inside the text")
        << "1" << "" << QStringList{">220 ready\r\n", "<", ">500 250 is not my code\r\n"} << "error"
        << QStringList{c, ehlo};
    QTest::newRow("greeting code only inside the text")
        << "1" << "" << QStringList{">554 220 no service\r\n"} << "error" << QStringList{c};
    // Both greeting lines arrive in one read, and the last line's 554 decides.
    QTest::newRow("two greetings in one read, the last refusing")
        << "1" << "" << QStringList{">220-hi\r\n554 go away\r\n"} << "error" << QStringList{c};
    // The peer closes after a continuation line, so the reply never ends.
    QTest::newRow("server hangs up mid-reply")
        << "1" << "" << QStringList{">220 ready\r\n", "<", ">250-hello\r\n"} << "error" << QStringList{c, ehlo};
    // The limit holds for the whole reply, however often a line trickles in.
    QTest::newRow("reply trickling past the limit")
        << "1" << "" << QStringList{">220 ready\r\n", "<", ">250-a\r\n", pauseOf(0.6), ">250-b\r\n", pauseOf(0.6), ">250 c\r\n"}
        << "error" << QStringList{c, ehlo};
    // The greeting may take two waits, no more.
    QTest::newRow("greeting in its second wait")
        << "1" << "" << (QStringList{pauseOf(1.5), ">220 ready\r\n", "<", ">250 ok\r\n"} + rest) << "success"
        << QStringList{c, ehlo, from, rcpt, d, end, quit};
    // 690 ms after the first greeting line is past the greeting's 600 ms, so the greeting is never
    // completed.
    QTest::newRow("greeting that never ends")
        << "1" << "" << QStringList{">220-first line\r\n", pauseOf(2.3)} << "error" << QStringList{c};
}

void TestSmtp::scriptedPeer()
{
    QFETCH(QString, authFlag);
    QFETCH(QString, account);
    QFETCH(QStringList, script);
    QFETCH(QString, result);
    QFETCH(QStringList, commands);

    ScriptedSmtpPeer peer(script);
    const quint16 port = peer.listen();
    QVERIFY(port != 0);
    Smtp smtp(config(port, authFlag, QStringLiteral("1"), account, QStringLiteral("secret")));
    // The short limits make the rows that wait out a limit end in well under a second.
    smtp.setTimings(kShortLimits);
    QElapsedTimer took;
    took.start();
    const Outcome o = send(smtp, {QStringLiteral("alice@example.com")});
    // The longest row waits out the greeting's limit; none waits for another limit after it.
    QVERIFY2(took.elapsed() < kShortLimits.waitMs * (kShortLimits.greetingWaits + 1),
             qPrintable(QString::number(took.elapsed())));
    const bool forGood = result == QLatin1String("refused");
    QCOMPARE(o.results, QStringList{forGood ? QStringLiteral("error") : result});
    QCOMPARE(smtp.refusedForGood(), forGood);
    QCOMPARE(o.quits, result == QLatin1String("success") ? 1 : 0);
    // The peer's received lines, with the mail text removed, show exactly where the client
    // stopped.
    QCOMPARE(commandLines(peer.finish()), commands);
}

void TestSmtp::serverCheck_data()
{
    QTest::addColumn<QStringList>("script");   // a scripted peer's; empty: the real server
    QTest::addColumn<QString>("certificate");  // the real server's TLS port; empty: no server at all
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QStringList>("received"); // what the scripted peer got
    // A greeted check closes with QUIT and nothing else.
    QTest::newRow("greets") << QStringList{">220 ready\r\n", "<"} << "" << true << QStringList{"<connected>", "QUIT"};
    // A 421 greeting means the server does not answer, and no QUIT follows.
    QTest::newRow("greets busy") << QStringList{">421 busy, later\r\n", pauseOf(1)} << "" << false
                                 << QStringList{"<connected>"};
    // A 3 s pause is beyond the short limits, so the check must give up on its own.
    QTest::newRow("silent") << QStringList{pauseOf(10)} << "" << false << QStringList{"<connected>"};
    // No script and no certificate: unusedPort gives a port where nothing listens.
    QTest::newRow("nobody listens") << QStringList() << "" << false << QStringList();
    QTest::newRow("TLS, trusted") << QStringList() << "tls" << true << QStringList();
    // The check verifies the certificate as a send does: a server it would refuse is not there.
    QTest::newRow("TLS, self-signed") << QStringList() << "selfsigned" << false << QStringList();
}

// Whether a server answers, at the cost of a connection and its greeting: no log-in, no
// mail, no outcome emitted.
void TestSmtp::serverCheck()
{
    QFETCH(QStringList, script);
    QFETCH(QString, certificate);
    QFETCH(bool, answers);
    std::unique_ptr<ScriptedSmtpPeer> peer;
    quint16 port = 0;
    if (!script.isEmpty()) {
        peer = std::make_unique<ScriptedSmtpPeer>(script);
        port = peer->listen();
        QVERIFY(port != 0);
    } else {
        // TLS rows go to the real server's port for the named certificate.
        port = certificate.isEmpty() ? unusedPort() : server.tlsPort(certificate);
    }
    const bool tls = !certificate.isEmpty();
    // TLS rows set both flags to "0" so the check connects with TLS as a logged-in send would;
    // others use plain without log-in.
    Smtp smtp(config(port, tls ? QStringLiteral("0") : QStringLiteral("1"), tls ? QStringLiteral("0") : QStringLiteral("1"),
                     QStringLiteral("user"), QStringLiteral("secret")));
    smtp.setTimings(kShortLimits);
    QSignalSpy results(&smtp, &Smtp::ErrorCloseAll);
    // serverAnswers returns its verdict without emitting ErrorCloseAll, which the spy confirms
    // right after.
    QCOMPARE(smtp.serverAnswers(), answers);
    QCOMPARE(results.count(), 0);
    if (peer)
        QTEST(peer->finish(), "received");
    // The real server must never see EHLO or AUTH, not even when the check succeeds over TLS.
    QCOMPARE(server.dialogue(), QStringList());
}

void TestSmtp::wireText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("wire");
    // Every bare LF becomes CR LF, while existing CR LF pairs are left as they are.
    QTest::newRow("LF becomes CR LF") << "a\nb\n" << "a\r\nb\r\n";
    QTest::newRow("CR LF stays") << "a\r\nb" << "a\r\nb";
    // Any line beginning with a dot gets one more dot, so a lone "." cannot end the data early.
    QTest::newRow("a lone dot line") << "a\n.\nb" << "a\r\n..\r\nb";
    QTest::newRow("a line beginning with a dot") << "a\n.hidden" << "a\r\n..hidden";
    QTest::newRow("the first line") << ".x\ny" << "..x\r\ny";
    QTest::newRow("dot lines in a row") << "\n.\n.\n" << "\r\n..\r\n..\r\n";
    // Stuffing adds a dot whatever follows, so two dots become three and the server's removal of
    // one gives back the original.
    QTest::newRow("a dot line already doubled") << "a\n..b" << "a\r\n...b";
    // Dots not at the start of a line are left alone.
    QTest::newRow("dots inside a line") << "a.b.\n" << "a.b.\r\n";
}

void TestSmtp::wireText()
{
    QFETCH(QString, text);
    QFETCH(QString, wire);
    // toWireText is static, so it is checked without a connection.
    QCOMPARE(Smtp::toWireText(text), wire);
}

void TestSmtp::zoneOffset_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("zone");
    const QDate day(2026, 1, 15);
    // The offset is the sign followed by hours and minutes, each two digits.
    QTest::newRow("8 h east at 00:30") << QDateTime(day, QTime(0, 30), QTimeZone(8 * 3600)) << "+0800";
    QTest::newRow("5 h west at 23:30") << QDateTime(day, QTime(23, 30), QTimeZone(-5 * 3600)) << "-0500";
    // 5 × 3600 + 1800 = 19800 s, which is 5 h 30 min, hence "+0530".
    QTest::newRow("5.5 h east") << QDateTime(day, QTime(12, 0), QTimeZone(5 * 3600 + 1800)) << "+0530";
    QTest::newRow("3.5 h west") << QDateTime(day, QTime(12, 0), QTimeZone(-(3 * 3600 + 1800))) << "-0330";
    // UTC is written with a plus sign, "+0000", not a minus.
    QTest::newRow("UTC") << QDateTime(day, QTime(12, 0), QTimeZone::utc()) << "+0000";
    // A named zone takes its summer offset from the zone database, here four hours west.
    QTest::newRow("New York in summer")
        << QDateTime(QDate(2026, 7, 1), QTime(12, 0), QTimeZone("America/New_York")) << "-0400";
}

void TestSmtp::zoneOffset()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, zone);
    QCOMPARE(Smtp::timeZoneOffset(when), zone);
}

void TestSmtp::dateLine_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("line"); // without the zone
    // Weekday and month as English three-letter abbreviations, with the time as hh:mm:ss.
    QTest::newRow("Thursday") << QDateTime(QDate(2026, 1, 15), QTime(12, 0)) << "Date: Thu, 15 Jan 2026 12:00:00";
    // The day of the month has no leading zero, while hours, minutes and seconds keep theirs.
    QTest::newRow("Sunday, day without leading zero")
        << QDateTime(QDate(2026, 3, 1), QTime(9, 5, 7)) << "Date: Sun, 1 Mar 2026 09:05:07";
    QTest::newRow("Monday, last second of the year")
        << QDateTime(QDate(2029, 12, 31), QTime(23, 59, 59)) << "Date: Mon, 31 Dec 2029 23:59:59";
}

void TestSmtp::dateLine()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, line);
    // The Date header reads the environment's clock, so fixing it makes the line predictable.
    env->clock().set(now);
    // The expected line is the row's text followed by the offset of that same moment, which keeps
    // the row independent of the machine's zone.
    QCOMPARE(Smtp::dateHeader(), line + QLatin1Char(' ') + Smtp::timeZoneOffset(now));
}

void TestSmtp::base64()
{
    // Base64 of the account, the same text the AUTH LOGIN row expects.
    QCOMPARE(Smtp::encodeBase64(QStringLiteral("user")), QStringLiteral("dXNlcg=="));
    // An empty text encodes to an empty text, so an empty account sends an empty line.
    QCOMPARE(Smtp::encodeBase64(QString()), QString());
    // The input is encoded as UTF-8: three CJK characters make 9 bytes, which is 12 base64
    // characters with no padding.
    QCOMPARE(Smtp::encodeBase64(QStringLiteral("日报表")), QStringLiteral("5pel5oql6KGo"));
    QCOMPARE(Smtp::decodeBase64(QStringLiteral("5pel5oql6KGo")), QStringLiteral("日报表"));
    // The decoded text ends at the first NUL, so only "a" comes back.
    QCOMPARE(Smtp::decodeBase64(QStringLiteral("YQBi")), QStringLiteral("a")); // "a", NUL, "b"
}

QTEST_GUILESS_MAIN(TestSmtp)
#include "tst_smtp.moc"
