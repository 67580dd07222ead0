#pragma once

// SIGINT, SIGTERM and SIGHUP end the program the way closing its window does:
// the event loop ends, the worker is stopped (a DFU tool run under way is let
// finish) and the working directory is removed. Installed once at start-up;
// does nothing on platforms without these signals.
void shutDownOnTerminationSignals();
