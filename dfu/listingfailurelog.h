#pragma once

#include "dfuresult.h"

// Logs the failed runs of the list command without flooding: a failure is
// logged when its exit code or output differs from the previous run's, and
// how many identical ones were left out is said in one line when the runs
// change or succeed again. A unit the system denies access to fails every
// poll with the same kilobyte of output, for as long as the user takes to
// install the rule and re-plug it.
class ListingFailureLog
{
public:
    void note(const DfuResult &listRun);

private:
    void reportRepeats();

    bool failing = false;
    DfuResult previous;
    int repeats = 0;
};
