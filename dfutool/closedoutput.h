#pragma once

// A download, once begun, runs to its end whoever reads the tool's output:
// the program that started the tool may end or be killed half-way, and the
// unit must not be left with its flash half-written. Called first thing in
// the tool's `main`: a write to a closed pipe then fails instead of ending
// the process, and a stream that failed stays quiet (nobody listens) while
// the tool carries on with its work.
void keepRunningWithoutListener();
