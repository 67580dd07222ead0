#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What a transport knows of an attached device before opening it.
struct UsbDeviceInfo
{
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0; // bcdDevice
    uint8_t busNumber = 0;
    uint8_t deviceNumber = 0;
    std::string path; // bus and port chain, "1-1.2"
    // Whether the device has a DFU interface, as the descriptors the system
    // already holds say (sysfs, libusb's cache), read without opening it;
    // unknown when the system holds none.
    std::optional<bool> hasDfuInterface;
    // The same for an interface in DFU mode (not run-time mode).
    std::optional<bool> hasDfuModeInterface;
};
