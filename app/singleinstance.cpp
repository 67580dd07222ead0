#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const char *const lockName = "veltrin-upgrade.lock";
const char *const socketName = "veltrin-upgrade.socket";
const QByteArray raisedAnswer = QByteArrayLiteral("raised\n");
// Between two looks at the lock and the socket of another copy.
constexpr unsigned long connectRetryMs = 100;

#ifdef Q_OS_UNIX
// Empty when `path` is a folder (not a link) of `userId`'s own that only
// that user may enter; else why not.
QString privateFolderProblem(const QString &path, unsigned userId)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (status.st_uid != userId)
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("%1 is open to other users").arg(path);
    return {};
}
#endif

} // namespace

QString privateRuntimeFolder(const QString &runtimeFolder, const QString &temporaryFolder, unsigned userId,
                             QString *problem)
{
#ifdef Q_OS_UNIX
    QStringList reasons;
    if (!runtimeFolder.isEmpty()) {
        if (!QDir::isAbsolutePath(runtimeFolder))
            reasons << QStringLiteral("%1 is not an absolute path").arg(runtimeFolder);
        else if (const QString reason = privateFolderProblem(runtimeFolder, userId); !reason.isEmpty())
            reasons << reason;
        else
            return QDir::cleanPath(runtimeFolder);
    }
    const QString own = QDir::cleanPath(temporaryFolder + QStringLiteral("/veltrin-upgrade-%1").arg(userId));
    // Made with no rights for others from the start; a folder someone made
    // there first fails the check below.
    if (::mkdir(QFile::encodeName(own).constData(), S_IRWXU) != 0 && errno != EEXIST)
        reasons << QStringLiteral("%1: %2").arg(own, QString::fromLocal8Bit(std::strerror(errno)));
    else if (const QString reason = privateFolderProblem(own, userId); !reason.isEmpty())
        reasons << reason;
    else
        return own;
    if (problem)
        *problem = reasons.join(QStringLiteral("; "));
    return {};
#else
    Q_UNUSED(runtimeFolder)
    Q_UNUSED(userId)
    Q_UNUSED(problem)
    return temporaryFolder;
#endif
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Claim SingleInstance::claim()
{
    QString problem;
#ifdef Q_OS_UNIX
    const unsigned userId = ::geteuid();
#else
    const unsigned userId = 0;
#endif
    const QString folder = privateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(),
                                                userId, &problem);
    if (folder.isEmpty()) {
        qWarning().noquote() << "No private runtime folder (" + problem + "): another copy of the program is not looked for";
        return Claim::unchecked;
    }
    lockFile = std::make_unique<QLockFile>(folder + QLatin1Char('/') + QLatin1String(lockName));
    // Held for as long as the program runs: it is stale only once its
    // process is gone, never by its age.
    lockFile->setStaleLockTime(0);
    const QString path = folder + QLatin1Char('/') + QLatin1String(socketName);
    // A copy holding the lock raises its window; one that is closing gives
    // the lock up as soon as its window is gone, and this start then runs.
    // A copy still starting has its lock before it listens.
    const QDeadlineTimer deadline(answerWaitMs);
    for (;;) {
        if (lockFile->tryLock(0)) {
            listen(path);
            return Claim::first;
        }
        if (lockFile->error() != QLockFile::LockFailedError) {
            qWarning().noquote() << "Cannot lock" << lockFile->error() << "in" << folder
                                 << ": another copy of the program is not looked for";
            lockFile.reset();
            return Claim::unchecked;
        }
        if (askToRaise(path, deadline)) {
            lockFile.reset();
            return Claim::otherRaised;
        }
        if (deadline.hasExpired()) {
            lockFile.reset();
            return Claim::otherSilent;
        }
        QThread::msleep(connectRetryMs);
    }
}

void SingleInstance::release()
{
    if (server)
        server->close(); // removes the socket
    delete server;
    server = nullptr;
    lockFile.reset();
}

void SingleInstance::listen(const QString &path)
{
    // Only a copy holding the lock gets here: a socket left there is stale.
    QLocalServer::removeServer(path);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qWarning().noquote() << "Cannot listen on" << path << ":" << server->errorString()
                             << "(a later start cannot raise this window)";
        return;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *peer = server->nextPendingConnection()) {
            qInfo() << "Another start of the program asked for the window: raising it";
            emit raiseRequested();
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            peer->write(raisedAnswer);
            peer->disconnectFromServer();
        }
    });
}

bool SingleInstance::askToRaise(const QString &path, const QDeadlineTimer &deadline) const
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
        return false;
    // A copy that is closing no longer answers; its socket goes with its
    // lock, which ends the wait here.
    QByteArray answer;
    while (answer.size() < raisedAnswer.size() && !deadline.hasExpired()
           && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.read(raisedAnswer.size() - answer.size());
    return answer == raisedAnswer;
}
