#pragma once

#include <cstdint>
#include <map>
#include <vector>

// What a host did to the emulated boot-loader, for tests and benchmarks.
struct BootloaderStatistics
{
    uint32_t controlTransfers = 0;
    std::map<uint8_t, uint32_t> classRequests;   // by bRequest
    std::vector<uint32_t> erasedSectors;         // start address of each sector erase
    uint32_t massErases = 0;
    uint32_t dataBlocksWritten = 0;
    uint64_t transferMicroseconds = 0;           // wire time of all transfers
    uint64_t reportedPollMicroseconds = 0;       // sum of the bwPollTimeout of busy answers
    uint64_t busyMicroseconds = 0;               // sum of the work's real durations
};
