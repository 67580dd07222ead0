#pragma once

// Runs a program as a client of an emulated USB bus: with the bus's
// UMOCKDEV_DIR and umockdev's preload library. When the tests run as root,
// the child loses the power to override file permissions, so a device node
// the bus denies stays denied, as it does for a user without the udev rule.

#include <QProcess>
#include <QString>
#include <QStringList>

class ToolProcess : public QProcess
{
public:
    struct Result
    {
        int exitCode = -1;   // -1 when the program crashed or did not run
        QString output;      // standard output
        QString errors;      // standard error
        bool finished = false;
    };

    explicit ToolProcess(const QString &umockdevDirectory);

    Result run(const QString &program, const QStringList &arguments, int timeoutMilliseconds = 120000);

    // When running as root: makes every program this process starts from now
    // on unable to override file permissions, as each ToolProcess child is.
    // For clients started by code that makes its own processes.
    static void withholdAccessOverrides();

protected:
    void setupChildProcess() override;
};
