#include "toolextraction.h"

#include "dfurunner.h"
#include "platform.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

bool extractResources(const QList<WorkFile> &keys, bool allMustSucceed, QString *problem)
{
    QTemporaryDir &directory = workingDirectory();
    if (!directory.isValid()) {
        qInfo() << "Failed to create temporary directory:" << directory.errorString();
        if (problem)
            *problem = QStringLiteral("no working folder could be made in the temporary folder (%1)")
                           .arg(directory.errorString());
        return false;
    }
    bool allOk = true;
    const QString prefix = QStringLiteral(":resources/");
    for (const WorkFile key : keys) {
        const QString name = workFileName(key);
        QFile source(prefix + name);
        if (source.copy(directory.path() + QLatin1Char('/') + name)) {
            qDebug().nospace() << "Extracted " << name;
        } else {
            qInfo().nospace() << "Failed to extract " << name;
            if (problem && allOk && allMustSucceed)
                *problem = QStringLiteral("%1 could not be written to the temporary folder (%2)")
                               .arg(name, source.errorString());
            allOk = false;
        }
    }
    return allMustSucceed ? allOk : true;
}

bool makeExecutable(const QString &path)
{
    if (!QFileInfo::exists(path)) {
        qWarning() << "Failed to mark file (doesn't exist) as executable:" << path;
        return false;
    }
    qDebug() << "Changing file permissions to make it executable:" << path;
    QFile file(path);
    return file.setPermissions(file.permissions() | QFileDevice::ExeUser | QFileDevice::ExeGroup
                               | QFileDevice::ExeOther);
}

bool judgeToolSelfTest(int exitCode, QString output, bool stripCarriageReturns)
{
    if (stripCarriageReturns)
        output.remove(QLatin1Char('\r'));
    const bool matches = output == dfuVersionBanner;
    QDebug line = qInfo();
    line << "Result of execution test: status was" << (exitCode == 0 ? "ok" : "bad")
         << "and output:";
    if (matches)
        line << QStringLiteral("as expected");
    else
        line << output;
    return exitCode == 0 && matches;
}

QString selfTestProblem(int exitCode, const QString &output)
{
    QString first;
    for (const QString &line : output.split(QLatin1Char('\n'))) {
        first = line.trimmed();
        if (!first.isEmpty())
            break;
    }
    if (exitCode == 0)
        return first.isEmpty() ? QStringLiteral("the tool did not say its version")
                               : QStringLiteral("the tool answered \"%1\" instead of its version").arg(first);
    if (!first.isEmpty())
        return first;
    if (exitCode == -1)
        return QStringLiteral("the tool could not be run");
    if (exitCode == 127)
        return QStringLiteral("the tool cannot load a library it needs");
    return QStringLiteral("the tool ended with code %1").arg(exitCode);
}

bool runToolSelfTest(QString *problem)
{
    const DfuResult result = runDfuCommand(version, {});
    const bool passed = judgeToolSelfTest(result.exitCode, result.output, isWindows(currentPlatform()));
    if (!passed && problem)
        *problem = selfTestProblem(result.exitCode, result.output);
    return passed;
}

QString prepareTool(bool deviceMode)
{
    QString problem;
    const bool extracted = extractResources({firmware_dfu, firmware_bin, dfu_util_exe}, true, &problem);
    makeExecutable(toolPath());
    QString testProblem;
    if (!runToolSelfTest(&testProblem) && extracted && deviceMode)
        problem = testProblem;
    return problem;
}
