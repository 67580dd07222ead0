#include "decoyfile.h"

// Windows has no watch that reports a file's opening (inotify's IN_OPEN):
// the decoy is made, never watched, and a test needing the watch says so.
DecoyFile::DecoyFile()
{
    if (directory.isValid())
        filePath = directory.path() + QStringLiteral("/decoy.png");
}

DecoyFile::~DecoyFile() = default;

bool DecoyFile::opened()
{
    return false;
}
