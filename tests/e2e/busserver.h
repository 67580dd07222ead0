#pragma once

#include <QProcess>
#include <QString>

// The emulated USB bus (usbbusserver) as a process beside the program under
// test, empty at its start and driven through its console.
class BusServer
{
public:
    // Without hotplug events the server does not run under umockdev's
    // preload, and clients find units only by scanning, as a new DFU tool
    // run does.
    explicit BusServer(const QString &program, bool hotplugEvents = true);
    ~BusServer();
    BusServer(const BusServer &) = delete;
    BusServer &operator=(const BusServer &) = delete;

    // The testbed's root, the clients' UMOCKDEV_DIR; empty when the server
    // did not come up.
    QString directory() const { return directory_; }
    // One console line in, its answer out ("ok ...", "error: ..."; empty
    // when none came within 10 s).
    QString command(const QString &line);

private:
    QString readLine();

    QProcess process_;
    QString directory_;
};
