/*
 * Starts Xvfb as a child process and blocks in the constructor until a display number or a failure
 * is known; the destructor ends the process.
 */
#include "xserver.h"

#include <QDeadlineTimer>

XServer::XServer()
{
    // -displayfd 1: the server writes its display number to standard output
    // once it accepts clients.
    process_.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
    QDeadlineTimer deadline(20000);
    // A server that exits early ends the loop at once instead of using up the 20 s.
    while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning)
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    const QString number = QString::fromLatin1(process_.readLine()).trimmed();
    if (!number.isEmpty())
        display_ = ":" + number;
    else
        errors_ = "Xvfb did not report a display within 20 s: " + process_.errorString() + " "
                  + QString::fromLocal8Bit(process_.readAllStandardError());
}

XServer::~XServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.terminate();
    // Asks politely first, then kills after 5 s.
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}
