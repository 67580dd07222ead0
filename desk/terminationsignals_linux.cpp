#include "terminationsignals.h"

#include <QCoreApplication>
#include <QDebug>

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler only writes the signal's number into this pair; the
// event loop reads it on the main thread.
int signalPair[2] = {-1, -1};

void onSignal(int number)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // Non-blocking: with the loop gone, further signals are simply dropped.
    const ssize_t written = ::write(signalPair[0], &byte, 1);
    (void)written;
    errno = savedErrno;
}

const char *signalName(int number)
{
    switch (number) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}

} // namespace

void shutDownOnTerminationSignals(std::function<void()> handle)
{
    if (signalPair[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, signalPair) != 0) {
        qWarning() << "Cannot watch for termination signals:" << strerror(errno);
        return;
    }
    auto *notifier = new QSocketNotifier(signalPair[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [handle = std::move(handle)] {
        unsigned char byte = 0;
        while (::read(signalPair[1], &byte, 1) == 1) {
            qInfo().noquote() << QStringLiteral("Received %1: shutting down").arg(QLatin1String(signalName(byte)));
            handle();
        }
    });
    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
}
