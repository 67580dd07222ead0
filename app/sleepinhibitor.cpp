#include "sleepinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const char *const loginService = "org.freedesktop.login1";
const char *const loginPath = "/org/freedesktop/login1";
const char *const loginManager = "org.freedesktop.login1.Manager";
const char *const inhibitedActions = "sleep:shutdown:idle:handle-lid-switch";
const char *const inhibitorName = "Veltrin Firmware Upgrade Tool";
const char *const inhibitorReason = "Writing firmware to the M50 flash unit";
// logind answers at once; one that hangs must not hold a lock it hands out
// long after the write.
constexpr int answerTimeoutMs = 5000;

void reportUnprotected(const QString &why)
{
    qWarning().noquote() << "No inhibitor lock (" + why
            + "): the computer is not kept from sleeping while the firmware is written";
}

} // namespace

SleepInhibitor::SleepInhibitor(QObject *parent) : QObject(parent) {}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

void SleepInhibitor::acquire()
{
    wanted = true;
    if (held() || pending)
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        reportUnprotected(QStringLiteral("no system bus: %1").arg(bus.lastError().message()));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(loginService), QLatin1String(loginPath),
                                                       QLatin1String(loginManager), QStringLiteral("Inhibit"));
    call << QLatin1String(inhibitedActions) << QLatin1String(inhibitorName) << QLatin1String(inhibitorReason)
         << QStringLiteral("block");
    pending = new QDBusPendingCallWatcher(bus.asyncCall(call, answerTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, &SleepInhibitor::takeAnswer);
}

void SleepInhibitor::takeAnswer(QDBusPendingCallWatcher *answer)
{
    // The answer holds a copy of the descriptor until it is deleted, right
    // after this handler; from then on only `lock` holds it.
    answer->deleteLater();
    pending = nullptr;
    QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
    if (reply.isError()) {
        reportUnprotected(QStringLiteral("logind did not grant it: %1").arg(reply.error().message()));
    } else if (!reply.value().isValid()) {
        reportUnprotected(QStringLiteral("logind sent no file descriptor"));
    } else if (!wanted) {
        // The write ended before logind answered; the descriptor closes with
        // the answer.
        qInfo() << "Inhibitor lock released (the write ended before logind granted it)";
    } else {
        lock = reply.value();
        qInfo().noquote() << QStringLiteral("Inhibitor lock taken (%1, block) while the firmware is written")
                                 .arg(QLatin1String(inhibitedActions));
    }
    emit changed();
}

void SleepInhibitor::release()
{
    if (!wanted)
        return;
    wanted = false;
    if (!held())
        return;
    lock = QDBusUnixFileDescriptor();
    qInfo() << "Inhibitor lock released";
    emit changed();
}
