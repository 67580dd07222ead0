#include "localchannel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <algorithm>

// A named pipe, through Qt's local sockets.
struct LocalChannel::Listening
{
    QLocalServer *server = nullptr;
    QByteArray answer;
};

LocalChannel::LocalChannel(QObject *parent) : QObject(parent) {}

LocalChannel::~LocalChannel()
{
    close();
}

bool LocalChannel::listen(const QString &name, const QByteArray &answer, QString *problem)
{
    close();
    auto state = std::make_unique<Listening>();
    state->answer = answer;
    // Only the copy holding the lock gets here: a pipe left there is stale.
    QLocalServer::removeServer(name);
    state->server = new QLocalServer(this);
    state->server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!state->server->listen(name)) {
        *problem = state->server->errorString();
        delete state->server;
        return false;
    }
    QLocalServer *server = state->server;
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket *peer = server->nextPendingConnection()) {
            const QPointer<LocalChannel> alive(this);
            emit called();
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            if (alive && listening)
                peer->write(listening->answer);
            peer->disconnectFromServer();
            if (!alive || !listening)
                return;
        }
    });
    listening = std::move(state);
    return true;
}

void LocalChannel::close()
{
    if (!listening)
        return;
    listening->server->close();
    delete listening->server;
    listening.reset();
}

QByteArray LocalChannel::ask(const QString &name, int size, const QDeadlineTimer &deadline)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 0))))
        return {};
    // A copy that is closing no longer answers; its pipe goes with its
    // lock, which ends the wait here.
    QByteArray answer;
    while (answer.size() < size && !deadline.hasExpired() && socket.waitForReadyRead(int(deadline.remainingTime())))
        answer += socket.read(size - answer.size());
    return answer;
}
