#pragma once

#include <QString>

// The kept records' files as this system opens and writes them: only the
// user may read them, a child process never inherits them, a symbolic link
// (on Windows a reparse point) is never followed, and the bytes go out as
// they are (the same line feeds on every system). A file is a descriptor of
// the C runtime, -1 when there is none. One file per system implements it.
namespace recordfile {

enum class Opening {
    createNew, // a new file; fails with `exists` set when one is there
    append,    // the file there, or a new one; written at its end
};

int open(const QString &path, Opening opening, QString *problem, bool *exists = nullptr);
// Writes all of `size` bytes, or returns false with the reason in `problem`.
bool write(int file, const char *data, qint64 size, QString *problem);
// Sends what was written to the disk.
bool sync(int file, QString *problem);
// The file's size, -1 when it cannot be told.
qint64 size(int file);
// The byte at `offset`, without moving the write position.
bool readByte(int file, qint64 offset, char *byte);
void close(int file);

} // namespace recordfile
