#include "uploadplan.h"

#include <algorithm>

uint16_t UploadPlan::chunkAt(uint32_t offset) const
{
    if (offset >= length)
        return 0;
    uint32_t remaining = length - offset;
    // Never leave a single byte for the last request.
    if (transferSize > 1 && remaining == uint32_t(transferSize) + 1)
        return uint16_t(transferSize - 1);
    return uint16_t(std::min<uint32_t>(std::max<uint16_t>(transferSize, 1), remaining));
}

UploadPlan planUpload(const MemoryLayout &layout, uint16_t transferSize, uint32_t address, uint32_t length)
{
    UploadPlan plan{address, length, transferSize};
    const MemorySegment *first = layout.segments.empty() ? nullptr : &layout.segments.front();
    if (first != nullptr && layout.name.find("Option Bytes") != std::string::npos
        && first->end() - first->start <= transferSize && address >= first->start
        && uint64_t(address) + length <= first->end()) {
        plan.address = first->start;
        plan.length = uint32_t(first->end() - first->start);
    } else if (length == 1) {
        plan.length = 2;
        if (address > 0 && layout.allows(address - 1, 2, MemorySector::readable))
            plan.address = address - 1;
    }
    return plan;
}
