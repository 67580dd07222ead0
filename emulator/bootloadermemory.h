#pragma once

// The memories of the emulated STM32F4 boot-loader: 1 MiB of flash in twelve
// sectors, the OTP area with its lock bytes, the option bytes (read
// protection level, write protection of each sector) and the device feature
// bytes. Each alternate setting of the DFU interface reaches one of them.
// They come into being on first use: a unit that is only listed never pays
// for its megabyte of flash.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class BootloaderMemory
{
public:
    // Memory map of the STM32F4 parts the unit uses.
    static constexpr uint32_t flashBase = 0x08000000;
    static constexpr uint32_t flashSize = 1024 * 1024;
    static constexpr uint32_t optionBytesBase = 0x1FFFC000;
    static constexpr uint32_t optionBytesSize = 16;
    static constexpr uint32_t otpBase = 0x1FFF7800;
    static constexpr uint32_t otpDataSize = 512;
    static constexpr uint32_t otpLockSize = 16;
    static constexpr uint32_t otpBlockSize = 32; // one lock byte per 32 data bytes
    static constexpr uint32_t featureBase = 0xFFFF0000;
    static constexpr uint32_t featureSize = 4;
    static constexpr uint8_t readProtectionOff = 0xAA; // option byte 1, the RDP level
    static constexpr uint32_t sectorCount = 12;

    struct Region
    {
        uint32_t base;
        uint32_t size;
    };
    struct Sector
    {
        uint32_t index;
        uint32_t start;
        uint32_t size;
    };

    // The memory an alternate setting reaches: 0 the flash, 1 the option
    // bytes, 2 the OTP area with its lock bytes, any other the feature bytes.
    static Region region(uint16_t alternateSetting);
    // The `length` bytes at `address` in the alternate setting's memory, or
    // null when they do not all lie in it.
    uint8_t *at(uint16_t alternateSetting, uint32_t address, uint32_t length);

    std::vector<uint8_t> &flash() { return memories().flash; }
    const std::vector<uint8_t> &flash() const { return memories().flash; }
    std::vector<uint8_t> &otp() { return memories().otp; } // 512 data bytes and 16 lock bytes
    const std::vector<uint8_t> &otp() const { return memories().otp; }
    std::vector<uint8_t> &optionBytes() { return memories().optionBytes; }
    const std::vector<uint8_t> &optionBytes() const { return memories().optionBytes; }

    bool readProtected() const { return optionBytes()[1] != readProtectionOff; }
    void setReadProtected(bool on) { optionBytes()[1] = on ? 0x55 : readProtectionOff; }
    // Write protection of the twelve flash sectors: nWRP, bit n clear for
    // sector n, in option bytes 8 and 9 (0x1FFFC008).
    bool sectorWriteProtected(uint32_t sector) const;
    void setWriteProtectedSectors(uint16_t mask);

    // The flash sector holding `address`, none outside the flash.
    static std::optional<Sector> sectorAt(uint32_t address);
    // A write-protected sector keeps its content: the ROM answers it as
    // erased all the same.
    void eraseSector(const Sector &sector);
    void eraseUnprotectedSectors();
    // Read unprotect: the whole flash wiped, the protection lifted.
    void removeReadProtection();
    // Programs `length` bytes at `address` (all in the flash). Bytes in a
    // write-protected sector are left as they are. Returns false at the first
    // byte that is neither erased nor written as erased; the bytes before it
    // are written.
    bool programFlash(uint32_t address, const uint8_t *data, size_t length);
    // Programs OTP bytes (bits only ever go from 1 to 0). Returns false at the
    // first data byte of a locked block; the bytes before it are written.
    bool programOtp(uint32_t address, const uint8_t *data, size_t length);
    // Whether flash at `address` holds something to start (true outside the
    // flash): the first word of a vector table, the initial stack pointer,
    // reads as all ones when erased.
    bool validCodeAt(uint32_t address) const;

private:
    struct Memories
    {
        std::vector<uint8_t> flash, otp, optionBytes, feature;
    };
    Memories &memories() const;

    mutable std::unique_ptr<Memories> memories_;
};
