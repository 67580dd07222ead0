#pragma once

// The parts of a USB configuration descriptor that matter for DFU: the
// configuration value and every alternate setting of a DFU interface, with
// the interface's functional descriptor.

#include "dfufunctionaldescriptor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DfuAlternateSetting
{
    uint8_t interfaceNumber = 0;
    uint8_t alternateSetting = 0;
    uint8_t protocol = 0;   // 1 run-time, 2 DFU mode
    uint8_t nameIndex = 0;  // iInterface
    DfuFunctionalDescriptor functional;
};

struct ConfigurationDescriptor
{
    uint8_t configurationValue = 0;
    std::vector<DfuAlternateSetting> dfuSettings;

    // Pure and bounds-checked: nothing for a malformed descriptor.
    static std::optional<ConfigurationDescriptor> parse(const std::vector<uint8_t> &bytes);
};

// Whether any configuration in `bytes` (the device descriptor followed by
// every configuration descriptor, as Linux keeps them in sysfs) has a DFU
// interface (with `dfuModeOnly`, one in DFU mode rather than run-time
// mode); nothing when the bytes are malformed.
std::optional<bool> descriptorsHaveDfuInterface(const std::vector<uint8_t> &bytes, bool dfuModeOnly = false);

// The text of a string descriptor (UTF-16LE), as UTF-8; empty when malformed.
std::string decodeStringDescriptor(const std::vector<uint8_t> &bytes);
