#include "inheriteddescriptor.h"

#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Guards `kept`: it is never closed while a tool is being started with it.
std::mutex keptLock;
int kept = -1;

void closeKept()
{
    if (kept >= 0)
        ::close(kept);
    kept = -1;
}

} // namespace

void InheritedDescriptor::set(int descriptor)
{
    const std::lock_guard<std::mutex> locker(keptLock);
    closeKept();
    if (descriptor >= 0)
        kept = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
}

void InheritedDescriptor::clear()
{
    const std::lock_guard<std::mutex> locker(keptLock);
    closeKept();
}

void InheritedDescriptor::whileKept(const std::function<void(int)> &start)
{
    const std::lock_guard<std::mutex> locker(keptLock);
    start(kept);
}
