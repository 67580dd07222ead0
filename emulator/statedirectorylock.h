#pragma once

#include <cstdint>
#include <string>

// Holds an exclusive lock on the state directory's lock file while alive:
// one writer at a time rewrites the bus. The lock ends with the object, or
// with the process. Never inherited by a child.
class StateDirectoryLock
{
public:
    explicit StateDirectoryLock(const std::string &path);
    ~StateDirectoryLock();
    StateDirectoryLock(const StateDirectoryLock &) = delete;
    StateDirectoryLock &operator=(const StateDirectoryLock &) = delete;

    bool locked() const { return locked_; }
    // The system's words for a failed lock.
    const std::string &error() const { return error_; }

private:
    bool locked_ = false;
    std::string error_;
    intptr_t handle_ = -1;
};
