#pragma once

#include <functional>

// The one file descriptor that the download's tool process inherits, and no
// other process: the sleep lock's, so that the lock lives as long as the
// write itself, whatever happens to the program meanwhile (its display gone,
// a crash, a kill). The program keeps a copy of its own, let go as before.
// Set and cleared on the main thread; the worker's runner uses it while it
// starts a download's tool.
class InheritedDescriptor
{
public:
    // Keeps a copy of `descriptor` (closed on exec for every other process),
    // in place of any copy kept before.
    static void set(int descriptor);
    // Closes the kept copy; a tool started with it keeps its own.
    static void clear();
    // Runs `start` with the kept copy (-1 when there is none), which stays
    // open until `start` returns: a tool process started in it can inherit it.
    static void whileKept(const std::function<void(int descriptor)> &start);
};
