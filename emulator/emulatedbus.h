#pragma once

#include "bootloadermodel.h"

#include <memory>
#include <vector>

// The emulated USB bus: the boot-loaders plugged into it, in port order.
// A unit that left DFU mode stays in the list but is not attached.
class EmulatedBus
{
public:
    std::vector<std::unique_ptr<BootloaderModel>> devices;
    // The operating system refuses to open the devices, as without the udev rule.
    bool accessDenied = false;

    BootloaderModel &add(const std::string &serial)
    {
        devices.push_back(std::make_unique<BootloaderModel>(serial));
        return *devices.back();
    }
};
