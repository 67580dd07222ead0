#include "filemodes.h"

bool hasPosixFileModes()
{
    return false;
}
