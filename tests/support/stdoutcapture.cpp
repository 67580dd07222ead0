#include "stdoutcapture.h"

#include <QByteArray>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

StdoutCapture::StdoutCapture(int stream) : stream(stream)
{
    std::fflush(stdout);
    std::fflush(stderr);
    char name[] = "/tmp/stdout-capture-XXXXXX";
    fileDescriptor = mkstemp(name);
    unlink(name);
    savedDescriptor = dup(stream);
    dup2(fileDescriptor, stream);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedDescriptor, stream);
    close(savedDescriptor);
    close(fileDescriptor);
}

QString StdoutCapture::text() const
{
    std::fflush(stdout);
    std::fflush(stderr);
    QByteArray bytes;
    char buffer[4096];
    ssize_t count;
    off_t offset = 0;
    while ((count = pread(fileDescriptor, buffer, sizeof buffer, offset)) > 0) {
        bytes.append(buffer, int(count));
        offset += count;
    }
    return QString::fromUtf8(bytes);
}
