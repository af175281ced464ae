/*
 * Provides the SMTP test peers and helpers. SmtpServer makes throwaway issuer and server
 * certificates with openssl in a temporary folder, starts smtpserver.py with one --tls option per
 * certificate, and learns every port from the "name port" lines it prints. It then drives the
 * script through its standard input and reads the mail folder the script writes. ScriptedSmtpPeer
 * runs a QTcpServer in its own thread, hands its port back through a semaphore, and plays its
 * script against the first client while recording lines under a mutex. The ports are known only
 * after start() or listen().
 */
#include "tests/notify/smtpfixture.h"

#include "core/files/sqlutil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

namespace {
const QString kPython = QStringLiteral("/usr/bin/python3");
const QString kSupportDir = QStringLiteral(KESTRAVA_SOURCE_DIR "/tests/support");
constexpr int kToolMs = 30000;       // openssl and the parser: seconds at most on a busy machine
constexpr int kServerStartMs = 20000; // the interpreter importing asyncio and aiosmtpd
// Also bounds the wait after killing a tool and the wait for the server's reply in
// setPlainListening().
constexpr int kServerStopMs = 3000;
// How long each accept wait lasts before run() looks again for an interruption from finish().
constexpr int kAcceptPollMs = 50;
constexpr int kAcceptLimitMs = 20000; // longer than any single send may take to connect
constexpr int kPeerLineMs = 12000;    // longer than the client's longest wait (the greeting)
constexpr int kPeerHangUpMs = 3000;
constexpr int kPeerFinishMs = 30000;
constexpr int kPausePollMs = 20;      // how soon finish() ends a pause of the script

// Runs the interpreter with args and reads its standard output as one JSON object, which is empty
// when that output is not one. On a timeout or a nonzero exit code the child is killed, and the
// result holds only a "failure" key with its standard error.
QJsonObject runJson(const QStringList &args)
{
    QProcess p;
    p.start(kPython, args);
    if (!p.waitForFinished(kToolMs) || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished(kServerStopMs);
        return {{QStringLiteral("failure"), QString::fromUtf8(p.readAllStandardError())}};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}
}

SmtpServer::SmtpServer() = default;

// A server that never started, or has already ended, needs nothing. Otherwise a kill is the
// fallback once kServerStopMs passes after the input closes.
SmtpServer::~SmtpServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel(); // the server ends when its standard input does
    if (!m_process.waitForFinished(kServerStopMs)) {
        m_process.kill();
        m_process.waitForFinished(kServerStopMs);
    }
}

// Counts as success only on a normal exit with code 0 within kToolMs. Otherwise m_error keeps the
// whole command line and openssl's standard error, and the tool is killed.
bool SmtpServer::openssl(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral("openssl"), args);
    if (tool.waitForFinished(kToolMs) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
        return true;
    m_error = QStringLiteral("openssl %1 failed: %2").arg(args.join(QLatin1Char(' ')),
                                                          QString::fromUtf8(tool.readAllStandardError()));
    tool.kill();
    tool.waitForFinished(kServerStopMs);
    return false;
}

bool SmtpServer::makeCertificates()
{
    const QDir dir(m_dir.path());
    auto file = [&dir](const QString &name) { return dir.filePath(name); };
    // An EC P-256 key; -nodes leaves it unencrypted, so the script can load it without a
    // passphrase.
    const QStringList newKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // Two issuers: the one the tests trust, and a stranger.
    for (const QString &ca : {QStringLiteral("test"), QStringLiteral("stranger")}) {
        const QString cn = ca == QLatin1String("test") ? QStringLiteral("Kestrava Test CA")
                                                       : QStringLiteral("Kestrava Stranger CA");
        if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey
                     + QStringList{QStringLiteral("-keyout"), file(ca + QStringLiteral("-ca.key")), QStringLiteral("-out"),
                                   file(ca + QStringLiteral("-ca.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + cn}))
            return false;
    }
    // One key serves every server certificate; the common name counts as a host name
    // too, so the one for another host names that host in both places.
    const QString key = file(QStringLiteral("server.key"));
    for (const QString &host : {QStringLiteral("127.0.0.1"), QStringLiteral("mail.example.com")}) {
        if (!openssl(QStringList{QStringLiteral("req"), QStringLiteral("-new")}
                     + (host == QLatin1String("127.0.0.1") ? newKey + QStringList{QStringLiteral("-keyout"), key}
                                                             : QStringList{QStringLiteral("-key"), key})
                     + QStringList{QStringLiteral("-out"), file(host + QStringLiteral(".csr")), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=") + host}))
            return false;
    }
    QFile local(file(QStringLiteral("local.ext")));
    QFile other(file(QStringLiteral("other.ext")));
    if (!local.open(QIODevice::WriteOnly) || !other.open(QIODevice::WriteOnly)
        || local.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0
        || other.write("subjectAltName=DNS:mail.example.com\n") < 0) {
        m_error = QStringLiteral("cannot write the extension files");
        return false;
    }
    local.close();
    other.close();

    // One row per signed certificate: its output name, the issuer's file prefix, the host whose
    // request it signs, the extension file, and the validity in days.
    struct Issued
    {
        const char *name, *issuer, *csr, *ext, *days;
    };
    // Negative days: valid from now until a day ago, which the verifier reads as expired.
    const Issued issued[] = {{"tls", "test", "127.0.0.1", "local", "2"},
                             {"othername", "test", "mail.example.com", "other", "2"},
                             {"expired", "test", "127.0.0.1", "local", "-1"},
                             {"untrusted", "stranger", "127.0.0.1", "local", "2"}};
    // Counts 1 to 4 across the loop, so no two certificates of the test issuer share a serial
    // number.
    int serial = 1;
    for (const Issued &c : issued) {
        const QString name = QLatin1String(c.name);
        const QString issuer = QLatin1String(c.issuer);
        if (!openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      file(QLatin1String(c.csr) + QStringLiteral(".csr")), QStringLiteral("-CA"),
                      file(issuer + QStringLiteral("-ca.pem")), QStringLiteral("-CAkey"),
                      file(issuer + QStringLiteral("-ca.key")), QStringLiteral("-set_serial"), QString::number(serial++),
                      QStringLiteral("-days"), QLatin1String(c.days), QStringLiteral("-extfile"),
                      file(QLatin1String(c.ext) + QStringLiteral(".ext")), QStringLiteral("-out"),
                      file(name + QStringLiteral(".pem"))}))
            return false;
        // Each certificate adds "--tls name cert key". After the loop m_tlsArgs holds 16 words,
        // and the self-signed one brings it to 20 with five "--tls".
        m_tlsArgs << QStringLiteral("--tls") << name << file(name + QStringLiteral(".pem")) << key;
    }
    // Made straight from server.key with req -x509, so its subjectAltName comes through -addext
    // rather than an extension file.
    if (!openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"), key, QStringLiteral("-out"),
                  file(QStringLiteral("selfsigned.pem")), QStringLiteral("-days"), QStringLiteral("2"),
                  QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                  QStringLiteral("subjectAltName=IP:127.0.0.1,DNS:localhost")}))
        return false;
    m_tlsArgs << QStringLiteral("--tls") << QStringLiteral("selfsigned") << file(QStringLiteral("selfsigned.pem")) << key;

    // Each file must read back as exactly one certificate before a test may trust it.
    const QList<QSslCertificate> issuer = QSslCertificate::fromPath(file(QStringLiteral("test-ca.pem")));
    const QList<QSslCertificate> selfSigned = QSslCertificate::fromPath(file(QStringLiteral("selfsigned.pem")));
    if (issuer.size() != 1 || selfSigned.size() != 1) {
        m_error = QStringLiteral("the certificates made do not read back");
        return false;
    }
    m_testIssuer = issuer.first();
    m_selfSigned = selfSigned.first();
    return true;
}

// Order matters: the mail folder, then the certificates, then the script, whose arguments need
// both.
bool SmtpServer::start()
{
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkpath(QStringLiteral("mail"))) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    if (!makeCertificates())
        return false;

    m_process.start(kPython, QStringList{kSupportDir + QStringLiteral("/smtpserver.py"), QStringLiteral("--out"),
                                         m_dir.filePath(QStringLiteral("mail"))}
                                 + m_tlsArgs);
    // Every port of the script: "plain" and one per certificate.
    const qsizetype expected = 1 + m_tlsArgs.count(QStringLiteral("--tls"));
    // With five certificates, expected is 6. The loop gathers "name port" lines until all 6 names
    // are in or kServerStartMs runs out. Lines that are not two words with a nonzero port are
    // skipped.
    QDeadlineTimer deadline(kServerStartMs);
    while (m_ports.size() < expected && !deadline.hasExpired()) {
        // waitForReadyRead fails on a timeout or when the script exits, so a crashed server ends
        // the wait early.
        if (!m_process.canReadLine() && !m_process.waitForReadyRead(int(deadline.remainingTime())))
            break;
        while (m_process.canReadLine()) {
            const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
            if (words.size() == 2 && words[1].toUInt() != 0)
                m_ports.insert(QString::fromUtf8(words[0]), quint16(words[1].toUInt()));
        }
    }
    // Too few ports means failure, and the script's standard error is kept as the reason.
    if (m_ports.size() < expected) {
        m_error = QStringLiteral("the SMTP server did not start: ") + QString::fromUtf8(m_process.readAllStandardError());
        return false;
    }
    return true;
}

// The script answers "up" or "down" with the same word once it has acted. Any other first line, or
// none within kServerStopMs, gives false; an unexpected reply is still consumed.
bool SmtpServer::setPlainListening(bool listening)
{
    const QByteArray word = listening ? "up" : "down";
    m_process.write(word + '\n');
    QDeadlineTimer deadline(kServerStopMs);
    while (!m_process.canReadLine()) {
        if (deadline.hasExpired() || !m_process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return m_process.readLine().trimmed() == word;
}

QStringList SmtpServer::messageFiles() const
{
    QDir mail(m_dir.filePath(QStringLiteral("mail")));
    QStringList files;
    // Sorted by file name, and only the .eml files, so the .json envelopes and the logs are left
    // out.
    for (const QString &name : mail.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name))
        files << mail.filePath(name);
    return files;
}

QStringList SmtpServer::refusals() const
{
    // A log that does not exist yet reads as no entries; blank lines are dropped.
    QFile log(m_dir.filePath(QStringLiteral("mail/refusals.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList SmtpServer::dialogue() const
{
    // Read like refusals(): a missing file gives an empty list.
    QFile log(m_dir.filePath(QStringLiteral("mail/dialogue.log")));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void SmtpServer::clearMessages() const
{
    QDir mail(m_dir.filePath(QStringLiteral("mail")));
    // Removes every file in the mail folder, the .json envelopes and both logs included, which is
    // how refusals and dialogue are cleared too.
    for (const QString &name : mail.entryList(QDir::Files))
        mail.remove(name);
}

QJsonObject SmtpServer::parseMessage(const QString &emlFile)
{
    return runJson({kSupportDir + QStringLiteral("/parsemail.py"), emlFile});
}

QJsonObject SmtpServer::envelope(const QString &emlFile)
{
    // The envelope lies beside the message under the same name ending in .json. A missing file
    // gives an empty object.
    QFile f(QString(emlFile).replace(QLatin1String(".eml"), QLatin1String(".json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Opens or creates the history database at the path for file, family and date, under the
// connection name test_genfile. It runs the create text, then one insert per row with each cell
// bound as a string. The first failure returns false and leaves the rows before it written.
bool writeGenerationFile(HistoryFile file, DeviceFamily family, const QDate &date, const QList<QStringList> &rows)
{
    DbConnection db(QStringLiteral("test_genfile"), historyFilePath(file, family, date), DbConnection::CreateIfMissing);
    if (!db.isOpen() || !db.exec(historyCreateSql(file, family)))
        return false;
    for (const QStringList &row : rows) {
        QVariantList values;
        for (const QString &v : row)
            values << v;
        if (!db.exec(historyInsertSql(file, family), values))
            return false;
    }
    return true;
}

QStringList jsonTexts(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v.toString();
    return out;
}

quint16 unusedPort()
{
    // Port 0 lets the system choose. A failed listen leaves serverPort() at 0, which is then
    // returned.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed when probe goes
}

ScriptedSmtpPeer::ScriptedSmtpPeer(const QStringList &script) : m_script(script) {}

ScriptedSmtpPeer::~ScriptedSmtpPeer()
{
    finish();
}

// run() releases the semaphore whether or not it could listen, so a failed listen returns 0 at
// once. m_port is written before the release, so it is set when the acquire succeeds.
quint16 ScriptedSmtpPeer::listen()
{
    start();
    return m_listening.tryAcquire(1, kToolMs) ? m_port : 0;
}

QStringList ScriptedSmtpPeer::received()
{
    QMutexLocker locker(&m_mutex);
    return m_received;
}

// The interruption ends both the accept loop and any pause. Once the thread has ended, wait()
// returns at once, so the destructor's second call is harmless.
QStringList ScriptedSmtpPeer::finish()
{
    requestInterruption();
    if (!wait(kPeerFinishMs)) {
        // A peer stuck past every bound is a fault of the test; end it rather than hang.
        terminate();
        wait();
    }
    QMutexLocker locker(&m_mutex);
    return m_received;
}

void ScriptedSmtpPeer::run()
{
    QTcpServer server;
    const bool listening = server.listen(QHostAddress::LocalHost, 0);
    // Set before the release that listen() waits on.
    m_port = listening ? server.serverPort() : 0;
    m_listening.release();
    if (!listening)
        return;

    // Polls, so that finish() ends a peer that no client ever reaches; one last look
    // after the interruption catches a connection that is already queued.
    QDeadlineTimer acceptDeadline(kAcceptLimitMs);
    while (!server.hasPendingConnections() && !acceptDeadline.hasExpired()) {
        const bool stopping = isInterruptionRequested();
        server.waitForNewConnection(stopping ? 0 : kAcceptPollMs);
        if (stopping)
            break;
    }
    // Only the first client is served. Null when none arrived within kAcceptLimitMs or the peer
    // was stopped first, and then nothing is recorded, not even "<connected>".
    QTcpSocket *client = server.nextPendingConnection();
    if (!client)
        return;
    auto record = [this](const QByteArray &line) {
        QMutexLocker locker(&m_mutex);
        m_received << QString::fromUtf8(line);
    };
    record("<connected>");

    // Waits up to timeoutMs for a whole line, then strips trailing CR and LF; for example "EHLO
    // x\r\n" is recorded as "EHLO x".
    auto readLine = [client](int timeoutMs, QByteArray &line) {
        QDeadlineTimer deadline(timeoutMs);
        while (!client->canReadLine()) {
            if (deadline.hasExpired() || !client->waitForReadyRead(int(deadline.remainingTime())))
                return client->canReadLine() ? true : false;
        }
        line = client->readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return true;
    };

    // A failed read ends the peer without the rest of the script, and steps with any other prefix
    // are ignored.
    for (const QString &step : std::as_const(m_script)) {
        QByteArray line;
        if (step.startsWith(QLatin1Char('>'))) {
            // The text goes out exactly as written, so a script step must carry its own "\r\n".
            client->write(step.mid(1).toUtf8());
            client->waitForBytesWritten(kPeerLineMs);
        } else if (step == QLatin1String("<data")) {
            // Records every line up to and including the "." that ends it.
            do {
                if (!readLine(kPeerLineMs, line))
                    return;
                record(line);
            } while (line != ".");
        } else if (step == QLatin1String("<")) {
            if (!readLine(kPeerLineMs, line))
                return;
            record(line);
        } else if (step.startsWith(QLatin1Char('~'))) {
            // finish() ends a pause: the client has gone, and nothing waits for the rest.
            QDeadlineTimer pause(step.mid(1).toLongLong());
            while (!pause.hasExpired() && !isInterruptionRequested())
                msleep(ulong(std::min<qint64>(pause.remainingTime(), kPausePollMs)));
        }
    }
    // Whatever the client still sends is recorded for up to kPeerHangUpMs. This stops at its
    // disconnect or at the first read that times out.
    QDeadlineTimer hangUp(kPeerHangUpMs);
    QByteArray line;
    while (!hangUp.hasExpired() && client->state() == QAbstractSocket::ConnectedState) {
        if (readLine(int(hangUp.remainingTime()), line))
            record(line);
        else
            break;
    }
}
