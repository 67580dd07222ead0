#pragma once

// The memory layout a DfuSe device announces in the name of each alternate
// setting, for example
//   "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg"
// a name, then one or more groups of a start address and runs of equal
// sectors: count '*' size, a multiplier (' ' or 'B' bytes, 'K' KiB, 'M' MiB)
// and a type letter 'a'..'g' whose value minus 'a' plus one is a bit set:
// 1 readable, 2 erasable, 4 writeable.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MemorySector
{
    uint32_t start = 0;
    uint32_t size = 0;
    uint8_t access = 0; // bit set of the access flags below

    static constexpr uint8_t readable = 1;
    static constexpr uint8_t erasable = 2;
    static constexpr uint8_t writeable = 4;

    uint64_t end() const { return uint64_t(start) + size; }
    bool isReadable() const { return access & readable; }
    bool isErasable() const { return access & erasable; }
    bool isWriteable() const { return access & writeable; }
};

// A run of `count` equal sectors starting at `start`.
struct MemorySegment
{
    uint32_t start = 0;
    uint32_t count = 0;
    uint32_t sectorSize = 0;
    uint8_t access = 0;

    uint64_t end() const { return uint64_t(start) + uint64_t(count) * sectorSize; }
};

class MemoryLayout
{
public:
    std::string name;
    std::vector<MemorySegment> segments; // in the order announced

    // The name the boot-loader gives its option-byte memory.
    static constexpr const char *optionBytesName = "Option Bytes";
    bool isOptionBytes() const { return name.find(optionBytesName) != std::string::npos; }

    // The sector holding `address`, if any.
    std::optional<MemorySector> sectorAt(uint32_t address) const;
    // The sectors that intersect [address, address + length), in address
    // order, or nothing when a byte of the range lies in no sector.
    std::optional<std::vector<MemorySector>> sectorsCovering(uint32_t address, uint64_t length) const;
    // True when every byte of [address, address + length) lies in a sector
    // with all of the `access` flags.
    bool allows(uint32_t address, uint64_t length, uint8_t access) const;
    // How many sectors intersect [address, address + length), without
    // listing them.
    uint64_t sectorCount(uint32_t address, uint64_t length) const;
    // The end of the contiguous memory that starts at `address` (exclusive),
    // or `address` itself when it lies in no sector.
    uint64_t contiguousEnd(uint32_t address) const;
    uint64_t totalSize() const;

private:
    const MemorySegment *segmentAt(uint64_t address) const;
};

// Parses an alternate-setting name up to the end of its layout and ignores
// what follows (a NUL, a character outside printable ASCII, anything after
// a complete last segment). Pure and bounds-checked; returns nothing for
// anything that is not a well-formed layout (the address space ends at
// 4 GiB, so a layout that runs past it is refused too).
std::optional<MemoryLayout> parseMemoryLayout(std::string_view text);
