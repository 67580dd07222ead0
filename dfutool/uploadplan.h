#pragma once

// Which bytes an upload reads from a DfuSe boot-loader to return the bytes
// asked for. The STM32 system boot-loader reads 2 to wTransferSize bytes at a
// time, and the option bytes only as their whole block from its start, so a
// request for less reads around it and keeps what was asked for:
// - on a target named "Option Bytes" whose first segment fits in one
//   transfer, anything within that segment reads the whole segment;
// - a single byte reads two, with the byte before it when that is readable;
// - the UPLOADs never leave a single byte for the last one.

#include "memorylayout.h"

#include <cstdint>

struct UploadPlan
{
    uint32_t address = 0; // what is read
    uint32_t length = 0;
    uint16_t transferSize = 0;

    // The length of the UPLOAD that reads on from `offset` of what is read;
    // more than 0 while anything is left, 0 once all is read.
    uint16_t chunkAt(uint32_t offset) const;
};

// Pure. `address` and `length` lie in readable memory of `layout` (the
// caller checks that first).
UploadPlan planUpload(const MemoryLayout &layout, uint16_t transferSize, uint32_t address, uint32_t length);
