#pragma once

#include <QString>
#include <QTemporaryDir>

// A file that code under test must never open: a test puts its path where a
// unit's text could name a file (an image tag), and then asks whether
// anything opened or read it.
class DecoyFile
{
public:
    DecoyFile();
    ~DecoyFile();
    DecoyFile(const DecoyFile &) = delete;
    DecoyFile &operator=(const DecoyFile &) = delete;

    QString path() const { return filePath; }
    // False when the file could not be made or watched.
    bool isWatching() const { return descriptor >= 0 && watch >= 0; }
    // True once the file has been opened or read since it was made.
    bool opened();

private:
    QTemporaryDir directory;
    QString filePath;
    int descriptor = -1;
    int watch = -1;
    bool seen = false;
};
