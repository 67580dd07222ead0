#pragma once

#include <functional>

// SIGINT, SIGTERM and SIGHUP (on Windows the console's Ctrl+C, Ctrl+Break
// and close), each logged and handed to `handle` on the main thread through
// the event loop, so that they end the program the way the user's quit
// does: a write under way is never cut off. Installed once at start-up.
void shutDownOnTerminationSignals(std::function<void()> handle);
