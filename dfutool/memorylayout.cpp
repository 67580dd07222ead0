#include "memorylayout.h"

#include <algorithm>

namespace {

// A segment count or sector size beyond this is refused; no DfuSe device
// comes near it, and it keeps every product below 2^32 checks simple.
constexpr uint64_t largestNumber = 0xFFFFFFFFu;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads a number at `position` (decimal, or hexadecimal after "0x"),
// advancing `position`. Fails on no digits or a value above largestNumber.
std::optional<uint64_t> readNumber(std::string_view text, size_t &position, bool hexadecimal)
{
    if (hexadecimal) {
        if (position + 1 < text.size() && text[position] == '0'
            && (text[position + 1] == 'x' || text[position + 1] == 'X'))
            position += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    while (position < text.size()) {
        int digit = hexadecimal ? hexValue(text[position]) : (isDigit(text[position]) ? text[position] - '0' : -1);
        if (digit < 0)
            break;
        value = value * (hexadecimal ? 16 : 10) + uint64_t(digit);
        if (value > largestNumber)
            return std::nullopt;
        ++position;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<MemoryLayout> parseMemoryLayout(std::string_view text)
{
    // Some boot-loaders send a string descriptor longer than its text, with
    // junk after it: the text ends at the first character outside
    // printable ASCII, and whatever follows a complete last segment is
    // not part of the layout.
    size_t printable = 0;
    while (printable < text.size() && text[printable] >= 0x20 && text[printable] < 0x7F)
        ++printable;
    text = text.substr(0, printable);
    if (text.empty() || text[0] != '@')
        return std::nullopt;
    size_t slash = text.find('/');
    if (slash == std::string_view::npos)
        return std::nullopt;

    MemoryLayout layout;
    std::string_view name = text.substr(1, slash - 1);
    while (!name.empty() && name.back() == ' ')
        name.remove_suffix(1);
    layout.name = std::string(name);

    size_t position = slash;
    while (position < text.size() && text[position] == '/') {
        ++position;
        std::optional<uint64_t> address = readNumber(text, position, true);
        if (!address || position >= text.size() || text[position] != '/')
            return std::nullopt;
        ++position;
        uint64_t next = *address;
        for (;;) {
            std::optional<uint64_t> count = readNumber(text, position, false);
            if (!count || position >= text.size() || text[position] != '*')
                return std::nullopt;
            ++position;
            std::optional<uint64_t> size = readNumber(text, position, false);
            if (!size || position >= text.size())
                return std::nullopt;
            uint64_t multiplier = 1;
            switch (text[position]) {
            case 'K': multiplier = 1024; break;
            case 'M': multiplier = 1024 * 1024; break;
            case 'B':
            case ' ': break;
            default: return std::nullopt;
            }
            ++position;
            if (position >= text.size() || text[position] < 'a' || text[position] > 'g')
                return std::nullopt;
            uint8_t access = uint8_t(text[position] - 'a' + 1);
            ++position;

            uint64_t sectorSize = *size * multiplier;
            if (*count == 0 || sectorSize == 0 || sectorSize > largestNumber)
                return std::nullopt;
            uint64_t end = next + *count * sectorSize; // both factors < 2^32 + 1
            if (end > largestNumber + 1)
                return std::nullopt;
            layout.segments.push_back({uint32_t(next), uint32_t(*count), uint32_t(sectorSize), access});
            next = end;

            if (position < text.size() && text[position] == ',') {
                ++position;
                continue;
            }
            break;
        }
        // A group may end in spaces before the next '/' or the end.
        while (position < text.size() && text[position] == ' ')
            ++position;
    }
    if (layout.segments.empty())
        return std::nullopt;
    return layout;
}

std::optional<MemorySector> MemoryLayout::sectorAt(uint32_t address) const
{
    for (const MemorySegment &segment : segments) {
        if (address >= segment.start && address < segment.end()) {
            uint64_t index = (address - segment.start) / segment.sectorSize;
            return MemorySector{uint32_t(segment.start + index * segment.sectorSize), segment.sectorSize,
                                segment.access};
        }
    }
    return std::nullopt;
}

std::optional<std::vector<MemorySector>> MemoryLayout::sectorsCovering(uint32_t address, uint64_t length) const
{
    std::vector<MemorySector> sectors;
    uint64_t position = address;
    uint64_t end = uint64_t(address) + length;
    while (position < end) {
        if (position > largestNumber)
            return std::nullopt;
        std::optional<MemorySector> sector = sectorAt(uint32_t(position));
        if (!sector)
            return std::nullopt;
        sectors.push_back(*sector);
        position = sector->end();
    }
    return sectors;
}

const MemorySegment *MemoryLayout::segmentAt(uint64_t address) const
{
    for (const MemorySegment &segment : segments)
        if (address >= segment.start && address < segment.end())
            return &segment;
    return nullptr;
}

bool MemoryLayout::allows(uint32_t address, uint64_t length, uint8_t access) const
{
    // A segment at a time: a layout of a million tiny sectors costs no more
    // than one of a few large ones.
    uint64_t end = uint64_t(address) + length;
    for (uint64_t position = address; position < end;) {
        const MemorySegment *segment = segmentAt(position);
        if (segment == nullptr || (segment->access & access) != access)
            return false;
        position = segment->end();
    }
    return true;
}

uint64_t MemoryLayout::sectorCount(uint32_t address, uint64_t length) const
{
    uint64_t count = 0;
    uint64_t end = uint64_t(address) + length;
    for (uint64_t position = address; position < end;) {
        const MemorySegment *segment = segmentAt(position);
        if (segment == nullptr)
            return count;
        uint64_t last = std::min(end, segment->end()) - 1;
        count += (last - segment->start) / segment->sectorSize - (position - segment->start) / segment->sectorSize + 1;
        position = segment->end();
    }
    return count;
}

uint64_t MemoryLayout::contiguousEnd(uint32_t address) const
{
    // Jumps a whole segment at a time, so a layout of many tiny sectors costs
    // no more than one of a few large ones.
    uint64_t position = address;
    for (bool moved = true; moved && position <= largestNumber;) {
        moved = false;
        for (const MemorySegment &segment : segments) {
            if (position >= segment.start && position < segment.end()) {
                position = segment.end();
                moved = true;
                break;
            }
        }
    }
    return position;
}

uint64_t MemoryLayout::totalSize() const
{
    uint64_t total = 0;
    for (const MemorySegment &segment : segments)
        total += uint64_t(segment.count) * segment.sectorSize;
    return total;
}
