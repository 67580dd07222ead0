#include "filemodes.h"

bool hasPosixFileModes()
{
    return true;
}
