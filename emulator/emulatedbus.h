#pragma once

#include "bootloadermodel.h"

#include <memory>
#include <set>
#include <vector>

// The emulated USB bus: the devices plugged into it, in port order (port N
// is devices[N - 1]). A unit that left DFU mode stays in the list but is
// not attached.
class EmulatedBus
{
public:
    std::vector<std::unique_ptr<BootloaderModel>> devices;
    // The operating system refuses to open the devices, as without the udev
    // rule: all of them, or those on the given ports.
    bool accessDenied = false;
    std::set<size_t> deniedPorts;
    // Windows has bound the devices to a driver USB programs cannot use (or
    // to none), as when WinUSB was never installed for them.
    bool wrongDriver = false;

    BootloaderModel &add(const std::string &serial)
    {
        devices.push_back(std::make_unique<BootloaderModel>(serial));
        return *devices.back();
    }
    // A device that is not a boot-loader; returns its port.
    size_t addOther(uint16_t vendorId, uint16_t productId, const std::string &serial, bool runtimeDfu = false)
    {
        add(serial).becomeOtherDevice(vendorId, productId, runtimeDfu);
        return devices.size();
    }
    bool denies(size_t port) const { return accessDenied || deniedPorts.count(port) != 0; }
};
