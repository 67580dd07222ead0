#pragma once

#include "dfudevicelist.h"
#include "dfuresult.h"

class ListingFailureLog;

// One poll: runs the tool's list command and decides whether exactly one
// usable boot-loader is attached. Writes nothing to the log when the run
// succeeds; a failed run goes to `failures`, which leaves out repeats of the
// previous one.
DfuDeviceList listDfuDevices(ListingFailureLog &failures);

// Judges one run of the list command: `status` 0 only for exactly one
// usable boot-loader; otherwise `outcome` tells why not, from the tool's exit
// code (several devices, access denied, not a DfuSe boot-loader) or from the
// listing.
DfuDeviceList dfuDeviceList(const DfuResult &listRun);
