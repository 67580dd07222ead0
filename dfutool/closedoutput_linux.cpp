#include "closedoutput.h"

#include <csignal>

void keepRunningWithoutListener()
{
    // The failed write then sets the stream's bad bit: what comes after it is
    // dropped, and the tool's exit code still tells how the work ended.
    std::signal(SIGPIPE, SIG_IGN);
}
