#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>

class QDBusPendingCallWatcher;

// Keeps the computer from sleeping, shutting down, going idle or acting on
// its lid while the firmware is written: a logind inhibitor lock ("block"
// mode) on the system bus, held from `acquire` until `release`. logind keeps
// the lock while the file descriptor it hands out stays open, so releasing it
// means closing that descriptor. The request does not block: logind's answer
// arrives through the event loop, and an answer that comes after `release`
// is let go at once. logind refuses the whole request when one of its rights
// is refused (acting on the lid is often granted only to an active local
// session): the request is then made again without that right, and the log
// names the rights held. Without a system bus or without logind the write
// goes on unprotected, and the log says so in one line.
class SleepInhibitor : public QObject
{
    Q_OBJECT

public:
    explicit SleepInhibitor(QObject *parent = nullptr);
    ~SleepInhibitor() override;

    // Asks logind for the lock, unless it is held or asked for already.
    void acquire();
    // Lets the lock go, or the answer still on its way. Does nothing when no
    // lock is wanted.
    void release();

    bool held() const { return lock.isValid(); }
    // The lock's descriptor while it is held, else -1.
    int descriptor() const { return lock.isValid() ? lock.fileDescriptor() : -1; }
    // The rights the lock holds (logind's "what"), empty while none is held.
    QString rights() const { return held() ? heldRights : QString(); }

signals:
    // The lock was taken or let go, or logind refused it.
    void changed();

private:
    void ask(const QString &rights);
    void takeAnswer(QDBusPendingCallWatcher *answer);

    bool wanted = false;
    QPointer<QDBusPendingCallWatcher> pending;
    QDBusUnixFileDescriptor lock;
    QString askedRights; // what the request on its way asks for
    QString heldRights;
};
