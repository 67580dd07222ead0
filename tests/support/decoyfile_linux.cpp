#include "decoyfile.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

DecoyFile::DecoyFile() : filePath(directory.filePath(QStringLiteral("decoy.png")))
{
    QFile file(filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write("not a picture") <= 0)
        return;
    file.close();
    descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor >= 0)
        watch = inotify_add_watch(descriptor, QFile::encodeName(filePath).constData(), IN_OPEN | IN_ACCESS);
}

DecoyFile::~DecoyFile()
{
    if (descriptor >= 0)
        close(descriptor);
}

bool DecoyFile::opened()
{
    char events[4096];
    while (descriptor >= 0 && read(descriptor, events, sizeof events) > 0)
        seen = true;
    return seen;
}
