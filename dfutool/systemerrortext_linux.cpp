#include "systemerrortext.h"

#include <cerrno>
#include <cstring>

std::string lastSystemErrorText()
{
    return std::strerror(errno);
}
