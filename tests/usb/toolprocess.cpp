#include "toolprocess.h"

#include "preloadenvironment.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QProcessEnvironment>

ToolProcess::ToolProcess(const QString &umockdevDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("UMOCKDEV_DIR", umockdevDirectory);
    environment.insert("LD_PRELOAD", QString::fromStdString(PreloadEnvironment::preloadList()));
    environment.remove(PreloadEnvironment::restartMarker);
    setProcessEnvironment(environment);
}

ToolProcess::Result ToolProcess::run(const QString &program, const QStringList &arguments, int timeoutMilliseconds)
{
    Result result;
    start(program, arguments);
    if (!waitForStarted()) {
        result.errors = errorString();
        return result;
    }
    closeWriteChannel();
    result.finished = waitForFinished(timeoutMilliseconds);
    if (!result.finished) {
        kill();
        waitForFinished();
    }
    result.output = QString::fromUtf8(readAllStandardOutput());
    result.errors = QString::fromUtf8(readAllStandardError());
    if (result.finished && exitStatus() == QProcess::NormalExit)
        result.exitCode = exitCode();
    return result;
}

void ToolProcess::setupChildProcess()
{
    withholdAccessOverrides();
}

void ToolProcess::withholdAccessOverrides()
{
    if (geteuid() != 0)
        return;
    // Root keeps only the capabilities left in its bounding set across exec.
    for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) == 0) {
        for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            data[capability / 32].inheritable &= ~(1u << (capability % 32));
        syscall(SYS_capset, &header, data);
    }
}
