#include "statedirectorylock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

StateDirectoryLock::StateDirectoryLock(const std::string &path)
{
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0 && ::flock(descriptor, LOCK_EX) != 0) {
        error_ = std::strerror(errno);
        ::close(descriptor);
        descriptor = -1;
    } else if (descriptor < 0) {
        error_ = std::strerror(errno);
    }
    handle_ = descriptor;
    locked_ = descriptor >= 0;
}

StateDirectoryLock::~StateDirectoryLock()
{
    if (locked_)
        ::close(int(handle_)); // releases the lock
}
