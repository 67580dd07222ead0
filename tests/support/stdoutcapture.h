#pragma once

#include <QString>

// Redirects the process's standard output (or, given STDERR_FILENO, its
// standard error) into a temporary file while alive, for checking lines a
// component writes there rather than to the log.
class StdoutCapture
{
public:
    explicit StdoutCapture(int stream = 1);
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    // Everything written since the capture began.
    QString text() const;

private:
    int stream;
    int savedDescriptor = -1;
    int fileDescriptor = -1;
    QString filePath;
};
