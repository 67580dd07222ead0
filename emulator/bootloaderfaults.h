#pragma once

#include <cstdint>

// Faults the emulated boot-loader can be told to show, for tests and for the
// simulator's failing configurations. Counts are 1-based; 0 switches a fault off.
struct BootloaderFaults
{
    // Stall this class request (bRequest), on its n-th occurrence or on
    // every one when stallOccurrence is 0; only on the given alternate
    // setting unless that is -1.
    int stallRequest = -1;
    uint32_t stallOccurrence = 0;
    int stallAlternateSetting = -1;

    // The n-th data block written fails with failStatus (half of it
    // written), and so does erasing the sector at failEraseAddress.
    uint32_t failDataBlock = 0;
    uint32_t failEraseAddress = 0;
    uint8_t failStatus = 0;

    // The device drops off the bus after this many control transfers.
    uint32_t vanishAfterTransfers = 0;

    // Every answer to a DFU request comes this much later than it would.
    uint32_t slowReplyMicroseconds = 0;
};
