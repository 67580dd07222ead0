#include "recordfile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recordfile {

namespace {

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

int open(const QString &path, Opening opening, QString *problem, bool *exists)
{
    const int flags = opening == Opening::createNew ? O_WRONLY | O_CREAT | O_EXCL | O_APPEND
                                                    : O_RDWR | O_CREAT | O_APPEND;
    const int file = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        if (exists)
            *exists = errno == EEXIST;
        *problem = QStringLiteral("cannot open %1: %2").arg(path, reason(errno));
    }
    return file;
}

bool write(int file, const char *data, qint64 size, QString *problem)
{
    while (size > 0) {
        const ssize_t count = ::write(file, data, size_t(size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            *problem = reason(count < 0 ? errno : EIO);
            return false;
        }
        data += count;
        size -= count;
    }
    return true;
}

bool sync(int file, QString *problem)
{
    if (::fdatasync(file) == 0)
        return true;
    *problem = reason(errno);
    return false;
}

qint64 size(int file)
{
    struct stat status {};
    return ::fstat(file, &status) == 0 ? qint64(status.st_size) : -1;
}

bool readByte(int file, qint64 offset, char *byte)
{
    return ::pread(file, byte, 1, off_t(offset)) == 1;
}

void close(int file)
{
    ::close(file);
}

} // namespace recordfile
