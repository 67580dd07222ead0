#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// The emulated device's answer to one control transfer.
struct ControlReply
{
    // failed: a transfer error on the wire (the host sees an I/O error);
    // unanswered: the request never ends, the host's time-out does.
    enum Outcome { completed, stalled, gone, failed, unanswered };

    Outcome outcome = completed;
    std::vector<uint8_t> data;      // data stage of a device-to-host request
    uint64_t completionMicroseconds = 0; // when the status stage ends, on the device's clock

    // A completed answer carrying `bytes`, cut to the host's wLength.
    static ControlReply carrying(std::vector<uint8_t> bytes, uint16_t length)
    {
        if (bytes.size() > length)
            bytes.resize(length);
        return {completed, std::move(bytes), 0};
    }
};
