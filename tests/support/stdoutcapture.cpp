#include "stdoutcapture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

StdoutCapture::StdoutCapture(int stream) : stream(stream)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // A name of our own, opened by the C runtime, whose descriptor the
    // stream then writes to; removed once the capture ends.
    QTemporaryFile name(QDir::tempPath() + QStringLiteral("/stdout-capture-XXXXXX"));
    name.setAutoRemove(false);
    if (name.open()) {
        filePath = name.fileName();
        name.close();
        fileDescriptor = ::open(QFile::encodeName(filePath).constData(), O_RDWR);
    }
    savedDescriptor = ::dup(stream);
    ::dup2(fileDescriptor, stream);
}

StdoutCapture::~StdoutCapture()
{
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedDescriptor, stream);
    ::close(savedDescriptor);
    ::close(fileDescriptor);
    QFile::remove(filePath);
}

QString StdoutCapture::text() const
{
    std::fflush(stdout);
    std::fflush(stderr);
    // Read through a descriptor of its own, so the stream's position stays;
    // as text, so Windows' line ends read as everywhere else.
    QByteArray bytes;
    QFile file(filePath);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        bytes = file.readAll();
    return QString::fromUtf8(bytes);
}
