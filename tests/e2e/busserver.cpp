#include "busserver.h"

#include "preloadenvironment.h"

#include <QDeadlineTimer>

BusServer::BusServer(const QString &program, bool hotplugEvents)
{
    if (!hotplugEvents) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(PreloadEnvironment::restartMarker, "1");
        process_.setProcessEnvironment(environment);
    }
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(program, QStringList());
    const QString first = readLine();
    if (first.startsWith("UMOCKDEV_DIR="))
        directory_ = first.mid(int(qstrlen("UMOCKDEV_DIR=")));
}

BusServer::~BusServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    process_.write("quit\n");
    if (!process_.waitForFinished(10000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString BusServer::command(const QString &line)
{
    process_.write((line + "\n").toUtf8());
    return readLine();
}

QString BusServer::readLine()
{
    QDeadlineTimer deadline(10000);
    while (!process_.canReadLine() && !deadline.hasExpired() && process_.state() != QProcess::NotRunning)
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    return QString::fromUtf8(process_.readLine()).trimmed();
}
