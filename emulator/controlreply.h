#pragma once

#include <cstdint>
#include <vector>

// The emulated device's answer to one control transfer.
struct ControlReply
{
    enum Outcome { completed, stalled, gone };

    Outcome outcome = completed;
    std::vector<uint8_t> data;      // data stage of a device-to-host request
    uint64_t completionMicroseconds = 0; // when the status stage ends, on the device's clock
};
