#include "statefolder.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
    // Made from the top down, so each new folder is private from its start.
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        const QByteArray local = QFile::encodeName(current);
        if (::mkdir(local.constData(), 0700) == 0 || errno == EEXIST)
            continue;
        *problem = QStringLiteral("cannot make %1: %2").arg(current, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const QByteArray local = QFile::encodeName(clean);
    struct stat status {};
    if (::stat(local.constData(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        *problem = QStringLiteral("%1 is not a folder").arg(clean);
        return false;
    }
    if ((status.st_mode & 07777) != 0700 && ::chmod(local.constData(), 0700) != 0) {
        *problem = QStringLiteral("cannot make %1 private: %2").arg(clean, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}
