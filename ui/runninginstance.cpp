#include "ui/runninginstance.h"

#include "core/dialogs.h"
#include "core/logging.h"
#include "core/translation.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPushButton>

namespace {
// The running program answers from its event loop; a window busy with a dialog still does.
// Longer than this and it is taken as hung: the second start then says so in a box.
constexpr int kAnswerTimeoutMs = 3000;
// Far longer than a program takes from making its lock to writing its name into it.
constexpr qint64 kLockWriteGraceMs = 5000;
// "show\n" is all a request holds: anything longer is no request of ours.
constexpr qint64 kLongestRequest = 16;
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "shown\n";
// Hex digits of the path's hash in the socket name: unique enough for the data folders of
// one machine, and short, as a socket's path must be.
constexpr int kNameHashDigits = 16;
} // namespace

const char RunningInstance::kLockFileName[] = "kestrava.lock";

RunningInstance::RunningInstance(const QString &dataDir, QObject *parent)
    : QObject(parent), m_dataDir(dataDir), m_lock(dataDir + QLatin1Char('/') + QLatin1String(kLockFileName))
{
    // No age makes a lock stale: a program that runs for weeks holds it all that time. Only a
    // holder that no longer runs leaves a stale lock.
    m_lock.setStaleLockTime(0);
}

RunningInstance::~RunningInstance()
{
    // The server's socket goes before the lock, so a start that takes the lock next never
    // meets a server that still listens but will not answer.
    delete m_server;
    m_server = nullptr;
}

QString RunningInstance::serverName(const QString &dataDir)
{
    const QString canonical = QDir(dataDir).canonicalPath();
    const QString path = canonical.isEmpty() ? QDir::cleanPath(QDir(dataDir).absolutePath()) : canonical;
    const QByteArray hash = QCryptographicHash::hash(path.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString name = QStringLiteral("kestrava-") + QString::fromLatin1(hash.left(kNameHashDigits));
    // The session's own folder, emptied at logout, where one is given; the temporary folder
    // (a bare name) otherwise. A socket left there by a killed program goes at the next start.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime).isDir() ? runtime + QLatin1Char('/') + name : name;
}

RunningInstance::Claim RunningInstance::claim()
{
    if (!QDir().mkpath(m_dataDir)) {
        qCWarning(lcUi) << "cannot create the data folder" << m_dataDir
                        << "; a second start on it is not prevented";
        return Claim::NoLock;
    }
    if (m_lock.tryLock(0)) {
        listen();
        return Claim::Claimed;
    }
    if (m_lock.error() == QLockFile::LockFailedError) {
        if (!lockIsUnreadable())
            return Claim::HeldElsewhere;
        qCWarning(lcUi) << "the lock file" << m_lock.fileName() << "names no program (left by a power cut?);"
                        << "it is taken over";
        if (m_lock.removeStaleLockFile() && m_lock.tryLock(0)) {
            listen();
            return Claim::Claimed;
        }
        if (m_lock.error() == QLockFile::LockFailedError)
            return Claim::HeldElsewhere;
    }
    qCWarning(lcUi) << "cannot create the lock file" << m_lock.fileName()
                    << "; a second start on this data folder is not prevented";
    return Claim::NoLock;
}

bool RunningInstance::lockIsUnreadable() const
{
    qint64 pid = 0;
    QString host, application;
    if (m_lock.getLockInfo(&pid, &host, &application))
        return false;
    // A program writes its name into the lock just after making it: only a file older than
    // that moment is taken for one that will never be written.
    const QDateTime modified = QFileInfo(m_lock.fileName()).lastModified();
    return modified.isValid() && qAbs(modified.msecsTo(QDateTime::currentDateTime())) > kLockWriteGraceMs;
}

void RunningInstance::listen()
{
    const QString name = serverName(m_dataDir);
    m_server = new QLocalServer(this);
    // Other users have no business with this program's window.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket left by a program that was killed: the lock says none of ours runs now.
    QLocalServer::removeServer(name);
    if (!m_server->listen(name)) {
        qCWarning(lcUi) << "a second start cannot ask this program for its window:" << m_server->errorString()
                        << "; it says that Kestrava already runs instead";
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        }
    });
}

void RunningInstance::answer(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLongestRequest)
            socket->abort();
        return;
    }
    if (socket->readLine(kLongestRequest) != kShowRequest) {
        socket->abort();
        return;
    }
    qCInfo(lcUi) << "a second start on this data folder asked for the window";
    emit showRequested();
    socket->write(kShownAnswer);
    socket->disconnectFromServer();
}

bool RunningInstance::askRunningToShow()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(m_dataDir));
    if (!socket.waitForConnected(kAnswerTimeoutMs)) {
        qCWarning(lcUi) << "the running Kestrava cannot be asked for its window:" << socket.errorString();
        return false;
    }
    socket.write(kShowRequest);
    QByteArray reply;
    while (!reply.endsWith('\n') && reply.size() <= kLongestRequest && socket.waitForReadyRead(kAnswerTimeoutMs))
        reply += socket.readAll();
    if (reply != kShownAnswer) {
        qCWarning(lcUi) << "the running Kestrava did not answer within" << kAnswerTimeoutMs << "ms";
        return false;
    }
    qCInfo(lcUi) << "Kestrava already runs on" << m_dataDir << "; its window was brought to the front";
    return true;
}

void RunningInstance::tellAlreadyRunning(const QString &lang)
{
    qCWarning(lcUi) << "Kestrava already runs on the data folder" << m_dataDir << "; this start ends";
    ChineseTranslatorScope translators(lang);
    QMessageBox box(QMessageBox::Information, tr("Kestrava"), tr("Kestrava is already running."), QMessageBox::Ok);
    box.setInformativeText(tr("Only one Kestrava monitors the device at a time. Its window could not be brought "
                              "to the front: look for it on another desktop or in the tray."));
    dialogs().execMessageBox(box);
}
