#include "bootloadermemory.h"

#include <algorithm>

namespace {

// Flash sectors of the part: four of 16 KiB, one of 64 KiB, seven of 128 KiB.
constexpr uint32_t sectorSizes[BootloaderMemory::sectorCount] = {
    16 * 1024, 16 * 1024, 16 * 1024, 16 * 1024, 64 * 1024,
    128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024,
};

} // namespace

BootloaderMemory::Memories &BootloaderMemory::memories() const
{
    if (!memories_) {
        memories_ = std::make_unique<Memories>();
        memories_->flash.assign(flashSize, 0xFF);
        memories_->otp.assign(otpDataSize + otpLockSize, 0xFF);
        memories_->optionBytes.assign(optionBytesSize, 0xFF);
        memories_->optionBytes[0] = 0xED; // user options as shipped
        memories_->optionBytes[1] = readProtectionOff;
        memories_->optionBytes[9] = 0x0F; // no sector write-protected
        memories_->feature.assign(featureSize, 0xFF);
    }
    return *memories_;
}

BootloaderMemory::Region BootloaderMemory::region(uint16_t alternateSetting)
{
    switch (alternateSetting) {
    case 0: return {flashBase, flashSize};
    case 1: return {optionBytesBase, optionBytesSize};
    case 2: return {otpBase, otpDataSize + otpLockSize};
    default: return {featureBase, featureSize};
    }
}

uint8_t *BootloaderMemory::at(uint16_t alternateSetting, uint32_t address, uint32_t length)
{
    Region current = region(alternateSetting);
    if (address < current.base || uint64_t(address) + length > uint64_t(current.base) + current.size)
        return nullptr;
    uint32_t offset = address - current.base;
    switch (alternateSetting) {
    case 0: return flash().data() + offset;
    case 1: return optionBytes().data() + offset;
    case 2: return otp().data() + offset;
    default: return memories().feature.data() + offset;
    }
}

bool BootloaderMemory::sectorWriteProtected(uint32_t sector) const
{
    uint16_t notProtected = uint16_t(optionBytes()[8] | optionBytes()[9] << 8);
    return sector < sectorCount && (notProtected & (1u << sector)) == 0;
}

void BootloaderMemory::setWriteProtectedSectors(uint16_t mask)
{
    uint16_t notProtected = uint16_t(~mask & 0x0FFF);
    optionBytes()[8] = uint8_t(notProtected & 0xFF);
    optionBytes()[9] = uint8_t((optionBytes()[9] & 0xF0) | (notProtected >> 8));
}

std::optional<BootloaderMemory::Sector> BootloaderMemory::sectorAt(uint32_t address)
{
    uint32_t start = flashBase;
    for (uint32_t index = 0; index < sectorCount; ++index) {
        if (address >= start && address - start < sectorSizes[index])
            return Sector{index, start, sectorSizes[index]};
        start += sectorSizes[index];
    }
    return std::nullopt;
}

void BootloaderMemory::eraseSector(const Sector &sector)
{
    if (sectorWriteProtected(sector.index))
        return;
    auto first = flash().begin() + (sector.start - flashBase);
    std::fill(first, first + sector.size, 0xFF);
}

void BootloaderMemory::eraseUnprotectedSectors()
{
    uint32_t start = flashBase;
    for (uint32_t index = 0; index < sectorCount; start += sectorSizes[index], ++index)
        eraseSector({index, start, sectorSizes[index]});
}

void BootloaderMemory::removeReadProtection()
{
    std::fill(flash().begin(), flash().end(), 0xFF);
    setReadProtected(false);
}

bool BootloaderMemory::programFlash(uint32_t address, const uint8_t *data, size_t length)
{
    uint8_t *memory = flash().data() + (address - flashBase);
    size_t i = 0;
    while (i < length) {
        // One sector's part of the range at a time.
        std::optional<Sector> sector = sectorAt(uint32_t(address + i));
        size_t end = sector ? std::min<size_t>(length, i + (sector->start + sector->size - (address + i))) : length;
        if (sector && sectorWriteProtected(sector->index)) {
            i = end;
            continue;
        }
        for (; i < end; ++i) {
            if (memory[i] != 0xFF && data[i] != 0xFF)
                return false; // flash must be erased before it is programmed
            memory[i] = data[i];
        }
    }
    return true;
}

bool BootloaderMemory::programOtp(uint32_t address, const uint8_t *data, size_t length)
{
    uint8_t *memory = otp().data() + (address - otpBase);
    uint32_t offset = address - otpBase;
    for (size_t i = 0; i < length; ++i, ++offset) {
        if (offset < otpDataSize && otp()[otpDataSize + offset / otpBlockSize] == 0x00)
            return false; // the block is locked
        memory[i] &= data[i];
    }
    return true;
}

bool BootloaderMemory::validCodeAt(uint32_t address) const
{
    if (address < flashBase || address - flashBase > flashSize - 4)
        return true;
    const uint8_t *word = flash().data() + (address - flashBase);
    return !(word[0] == 0xFF && word[1] == 0xFF && word[2] == 0xFF && word[3] == 0xFF);
}
