#include "simulatorbackend.h"

#include "dfurunner.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#if !defined(M50_SIMULATOR_DIRECTORY) || !defined(M50_INSTALLED_SIMULATOR_DIRECTORY)
#error "M50_SIMULATOR_DIRECTORY and M50_INSTALLED_SIMULATOR_DIRECTORY must name the simulator directories"
#endif

namespace {

const QString scriptName = QStringLiteral("dfu-util_simulator.sh");

} // namespace

QString simulatorDirectoryFor(const QString &programDirectory)
{
    const QString installed =
        QDir::cleanPath(programDirectory + QStringLiteral("/" M50_INSTALLED_SIMULATOR_DIRECTORY));
    if (QFileInfo(installed + QLatin1Char('/') + scriptName).isFile())
        return installed;
    return QStringLiteral(M50_SIMULATOR_DIRECTORY);
}

QString simulatorDirectory()
{
    return simulatorDirectoryFor(QCoreApplication::applicationDirPath());
}

void simulateCommand(DfuCommandId id, const QString &name, bool fastProgress)
{
    DfuCommand &command = dfuCommandTable()[id];
    QStringList arguments{QStringLiteral("--dfu-util-command"), name};
    if (fastProgress)
        arguments << QStringLiteral("--fast-progress");
    command.program = simulatorDirectory() + QLatin1Char('/') + scriptName;
    command.arguments = arguments + command.arguments;
}

void setupSimulator(bool fastProgress)
{
#ifdef M50_SIMULATOR_BUILD_DIRECTORY
    // From the source tree the script runs the simulator's build of our DFU
    // tool from the build this program comes from, unless someone chose
    // another one; an installed copy takes the tools installed beside it.
    if (simulatorDirectory() == QStringLiteral(M50_SIMULATOR_DIRECTORY)
        && qEnvironmentVariableIsEmpty("DFU_SIMULATOR_BUILD_DIR"))
        qputenv("DFU_SIMULATOR_BUILD_DIR", QByteArrayLiteral(M50_SIMULATOR_BUILD_DIRECTORY));
#endif
    simulateCommand(list, QStringLiteral("list"), fastProgress);
    simulateCommand(version, QStringLiteral("version"), fastProgress);
    simulateCommand(upload_OTP, QStringLiteral("upload_OTP"), fastProgress);
    simulateCommand(upload_FW_info, QStringLiteral("upload_FW"), fastProgress);
    simulateCommand(upload_FW, QStringLiteral("upload_FW"), fastProgress);
    simulateCommand(download_FW, QStringLiteral("download_FW"), fastProgress);
    simulateCommand(setup_prepared_config, QStringLiteral("setup_prepared_config"), fastProgress);
}

int setupPreparedConfig(const QString &name)
{
    const DfuResult result = runDfuCommand(setup_prepared_config, {name});
    if (result.exitCode != 0)
        qInfo() << "Failed to setup simulation config " << name << "with code" << result.exitCode;
    return result.exitCode;
}
