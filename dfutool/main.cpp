// The shipped tool: the command-line front end over the real USB bus.
#include "closedoutput.h"
#include "dfutool.h"
#include "libusbtransport.h"
#include "systemclock.h"

#include <unistd.h>

#include <iostream>

int main(int argc, char **argv)
{
    keepRunningWithoutListener();
    std::ios::sync_with_stdio(false);
    LibusbTransport transport;
    SystemClock clock;
    DfuTool tool(transport, clock, std::cout, isatty(STDOUT_FILENO) == 1);
    return tool.run(std::vector<std::string>(argv + 1, argv + argc));
}
