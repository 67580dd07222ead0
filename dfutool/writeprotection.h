#pragma once

// Which flash sectors of an STM32F4 its option bytes write-protect. The
// boot-loader erases and writes such a sector without an error and leaves
// it as it was, so a download checks first.
//
// The option bytes block (16 bytes from 0x1FFFC000) holds nWRP in bytes 8
// and 9: bit n covers flash sector n (0 to 11), clear for a protected
// sector. With SPRMOD (byte 9, bit 7) set, the same bits select sectors
// under proprietary code read-out protection instead, set for protected;
// those cannot be erased or written either.

#include <cstdint>
#include <optional>
#include <vector>

class WriteProtection
{
public:
    static constexpr uint32_t optionBytesAddress = 0x1FFFC000;
    static constexpr uint32_t optionBytesLength = 16;
    static constexpr uint32_t sectorsCovered = 12;

    // Pure; nothing when the block is too short.
    static std::optional<WriteProtection> fromOptionBytes(const std::vector<uint8_t> &bytes);
    // Whether flash sector `index` (counted from the start of flash) is
    // protected; sectors past the twelve the block covers are not judged.
    bool protects(uint32_t index) const;

private:
    uint16_t protectedSectors_ = 0;
};
