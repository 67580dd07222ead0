#include "instanceplace.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty when `path` is a folder (not a link) of `userId`'s own that only
// that user may enter; else why not.
QString privateFolderProblem(const QString &path, unsigned userId)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (status.st_uid != userId)
        return QStringLiteral("%1 belongs to another user").arg(path);
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return QStringLiteral("%1 is open to other users").arg(path);
    return {};
}

} // namespace

QString privateRuntimeFolder(const QString &runtimeFolder, const QString &temporaryFolder, unsigned userId,
                             QString *problem)
{
    QStringList reasons;
    if (!runtimeFolder.isEmpty()) {
        if (!QDir::isAbsolutePath(runtimeFolder))
            reasons << QStringLiteral("%1 is not an absolute path").arg(runtimeFolder);
        else if (const QString reason = privateFolderProblem(runtimeFolder, userId); !reason.isEmpty())
            reasons << reason;
        else
            return QDir::cleanPath(runtimeFolder);
    }
    const QString own = QDir::cleanPath(temporaryFolder + QStringLiteral("/veltrin-upgrade-%1").arg(userId));
    // Made with no rights for others from the start; a folder someone made
    // there first fails the check below.
    if (::mkdir(QFile::encodeName(own).constData(), S_IRWXU) != 0 && errno != EEXIST)
        reasons << QStringLiteral("%1: %2").arg(own, QString::fromLocal8Bit(std::strerror(errno)));
    else if (const QString reason = privateFolderProblem(own, userId); !reason.isEmpty())
        reasons << reason;
    else
        return own;
    if (problem)
        *problem = reasons.join(QStringLiteral("; "));
    return {};
}

InstancePlace instancePlace(QString *problem)
{
    const QString folder =
        privateRuntimeFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"), QDir::tempPath(), ::geteuid(), problem);
    if (folder.isEmpty())
        return {};
    return {folder + QStringLiteral("/veltrin-upgrade.lock"), folder + QStringLiteral("/veltrin-upgrade.socket"),
            folder};
}

void allowOtherCopyToComeForward() {}
