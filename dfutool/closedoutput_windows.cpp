#include "closedoutput.h"

// A write to a closed pipe fails on Windows, and no signal ends the process:
// the stream's bad bit is set and the tool carries on.
void keepRunningWithoutListener() {}
