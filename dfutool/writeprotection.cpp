#include "writeprotection.h"

std::optional<WriteProtection> WriteProtection::fromOptionBytes(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() < 10)
        return std::nullopt;
    uint16_t bits = uint16_t((bytes[8] | bytes[9] << 8) & 0x0FFF);
    bool readoutProtectionMode = (bytes[9] & 0x80) != 0;
    WriteProtection protection;
    protection.protectedSectors_ = readoutProtectionMode ? bits : uint16_t(~bits & 0x0FFF);
    return protection;
}

bool WriteProtection::protects(uint32_t index) const
{
    return index < sectorsCovered && (protectedSectors_ & (1u << index)) != 0;
}
