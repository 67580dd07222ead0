#include "statefolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// An existing folder that is to be private: taken only when it is a folder
// (never a symbolic link to one) of the user's own; then its mode is set to
// 0700. Looked at and changed through one descriptor, so nothing can stand
// in for it between the look and the change.
bool takeOwnFolder(const QString &path, QString *problem)
{
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        struct stat status {};
        if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISLNK(status.st_mode))
            *problem = QStringLiteral("%1 is a symbolic link").arg(path);
        else if (errno == ENOTDIR)
            *problem = QStringLiteral("%1 is not a folder").arg(path);
        else
            *problem = QStringLiteral("cannot open %1: %2").arg(path, systemReason());
        return false;
    }
    struct stat status {};
    bool taken = false;
    if (::fstat(folder, &status) != 0)
        *problem = QStringLiteral("cannot look at %1: %2").arg(path, systemReason());
    else if (status.st_uid != ::geteuid())
        *problem = QStringLiteral("%1 belongs to another user").arg(path);
    else if ((status.st_mode & 07777) != 0700 && ::fchmod(folder, 0700) != 0)
        *problem = QStringLiteral("cannot make %1 private: %2").arg(path, systemReason());
    else
        taken = true;
    ::close(folder);
    return taken;
}

} // namespace

QString stateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(base + QStringLiteral("/veltrin-upgrade"));
}

bool makePrivateFolder(const QString &path, QString *problem)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QString state = stateFolder();
    // Made from the top down, so each new folder is private from its start.
    // Of the folders that were there, the program's own (the state folder
    // and those in it) and `path` itself are checked and made private; the
    // user's folders above them are left as they are.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(current).constData(), 0700) == 0)
            continue;
        if (errno != EEXIST) {
            *problem = QStringLiteral("cannot make %1: %2").arg(current, systemReason());
            return false;
        }
        const bool programs = current == state || current.startsWith(state + QLatin1Char('/'));
        if ((programs || current == clean) && !takeOwnFolder(current, problem))
            return false;
    }
    return true;
}
