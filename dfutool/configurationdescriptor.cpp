#include "configurationdescriptor.h"

#include "dfuprotocol.h"

#include <algorithm>

namespace {

constexpr uint8_t configurationType = 2;
constexpr uint8_t interfaceType = 4;
constexpr uint8_t stringType = 3;
constexpr size_t deviceLength = 18;
constexpr size_t configurationLength = 9;
constexpr size_t interfaceLength = 9;

uint16_t word(const std::vector<uint8_t> &bytes, size_t offset)
{
    return uint16_t(bytes[offset] | bytes[offset + 1] << 8);
}

} // namespace

std::optional<ConfigurationDescriptor> ConfigurationDescriptor::parse(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() < configurationLength || bytes[0] < configurationLength || bytes[1] != configurationType)
        return std::nullopt;
    ConfigurationDescriptor result;
    result.configurationValue = bytes[5];

    size_t end = std::min<size_t>(bytes.size(), word(bytes, 2));
    size_t offset = bytes[0];
    bool inDfuInterface = false;
    size_t firstOfInterface = 0; // index into dfuSettings of the current interface's first setting
    while (offset + 2 <= end) {
        size_t length = bytes[offset];
        uint8_t type = bytes[offset + 1];
        if (length < 2 || offset + length > end)
            return std::nullopt;
        if (type == interfaceType) {
            if (length < interfaceLength)
                return std::nullopt;
            inDfuInterface = bytes[offset + 5] == dfu::interfaceClassApplicationSpecific
                && bytes[offset + 6] == dfu::interfaceSubclassDfu;
            if (inDfuInterface) {
                DfuAlternateSetting setting;
                setting.interfaceNumber = bytes[offset + 2];
                setting.alternateSetting = bytes[offset + 3];
                setting.protocol = bytes[offset + 7];
                setting.nameIndex = bytes[offset + 8];
                bool sameInterface = !result.dfuSettings.empty()
                    && result.dfuSettings.back().interfaceNumber == setting.interfaceNumber;
                if (sameInterface)
                    setting.functional = result.dfuSettings.back().functional;
                else
                    firstOfInterface = result.dfuSettings.size();
                result.dfuSettings.push_back(setting);
            }
        } else if (type == dfu::functionalDescriptorType && inDfuInterface
                   && length >= dfu::functionalDescriptorLength) {
            DfuFunctionalDescriptor functional;
            functional.present = true;
            functional.attributes = bytes[offset + 2];
            functional.detachTimeout = word(bytes, offset + 3);
            functional.transferSize = word(bytes, offset + 5);
            functional.dfuVersion = word(bytes, offset + 7);
            // One functional descriptor serves every setting of its interface.
            for (size_t i = firstOfInterface; i < result.dfuSettings.size(); ++i)
                result.dfuSettings[i].functional = functional;
        }
        offset += length;
    }
    return result;
}

std::optional<bool> descriptorsHaveDfuInterface(const std::vector<uint8_t> &bytes, bool dfuModeOnly)
{
    if (bytes.size() < deviceLength + configurationLength || bytes[0] != deviceLength)
        return std::nullopt;
    for (size_t offset = deviceLength; offset + configurationLength <= bytes.size();) {
        size_t total = word(bytes, offset + 2);
        if (total < configurationLength)
            return std::nullopt;
        std::vector<uint8_t> one(bytes.begin() + long(offset),
                                 bytes.begin() + long(std::min(bytes.size(), offset + total)));
        std::optional<ConfigurationDescriptor> configuration = ConfigurationDescriptor::parse(one);
        if (!configuration)
            return std::nullopt;
        for (const DfuAlternateSetting &setting : configuration->dfuSettings)
            if (!dfuModeOnly || setting.protocol == dfu::protocolDfuMode)
                return true;
        offset += total;
    }
    return false;
}

std::string decodeStringDescriptor(const std::vector<uint8_t> &bytes)
{
    if (bytes.size() < 2 || bytes[1] != stringType)
        return {};
    // bLength may be odd or claim more than arrived: only whole UTF-16 code
    // units that arrived count.
    size_t end = std::min<size_t>(bytes.size(), bytes[0]);
    std::string text;
    for (size_t offset = 2; offset + 1 < end; offset += 2) {
        uint32_t unit = uint32_t(bytes[offset] | bytes[offset + 1] << 8);
        if (unit >= 0xD800 && unit < 0xE000)
            unit = '?'; // surrogates do not occur in these strings
        // The text ends up on one line of the listing that another program
        // parses: no control character (line breaks, zero bytes, escapes,
        // C1 controls, line and paragraph separators) gets through.
        // Nor a double quote, which ends a quoted field of that line.
        if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0) || unit == 0x2028 || unit == 0x2029
            || unit == '"')
            unit = '?';
        if (unit < 0x80) {
            text += char(unit);
        } else if (unit < 0x800) {
            text += char(0xC0 | (unit >> 6));
            text += char(0x80 | (unit & 0x3F));
        } else {
            text += char(0xE0 | (unit >> 12));
            text += char(0x80 | ((unit >> 6) & 0x3F));
            text += char(0x80 | (unit & 0x3F));
        }
    }
    return text;
}
