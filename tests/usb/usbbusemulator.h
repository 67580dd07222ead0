#pragma once

// Emulated STM32 boot-loaders on a USB bus that libusb finds through
// umockdev: sysfs entries under the testbed's /sys, device nodes under its
// /dev, the usbfs requests answered by UsbfsDevice. Creating the emulator
// creates the testbed and sets UMOCKDEV_DIR in this process; clients
// started with that directory and umockdev's preload library
// (PreloadEnvironment) see the devices. Devices come and go while clients
// run; when this process itself runs under the preload, clients with
// libusb's hotplug monitor hear about it.
//
// Ports are numbered from 1; the device on port N is device number N + 1 on
// bus 1 at path "1-N", as the emulated transport numbers them.

#include "bootloadermodel.h"
#include "usbfsdevice.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct _UMockdevTestbed UMockdevTestbed;

class UsbBusEmulator
{
public:
    UsbBusEmulator();
    ~UsbBusEmulator();
    UsbBusEmulator(const UsbBusEmulator &) = delete;
    UsbBusEmulator &operator=(const UsbBusEmulator &) = delete;

    // The testbed's root, the client's UMOCKDEV_DIR.
    std::string rootDirectory() const;
    // Whether the emulator can send hotplug events (it runs under the preload).
    bool sendsHotplugEvents() const { return hotplugEvents_; }

    // Plugs a new boot-loader into the next port and returns the port. The
    // unit is in boot-loader mode, with the fast timing.
    unsigned plug(const std::string &serial, const std::function<void(BootloaderModel &)> &setUp = {});
    // Plugs a device that is not a boot-loader (see BootloaderModel::becomeOtherDevice).
    unsigned plugOther(uint16_t vendorId, uint16_t productId, const std::string &serial, bool runtimeDfu = false);
    // Runs `change` on the port's model while no request is served, then
    // puts the unit on the bus or takes it off as the model now says
    // (attach() plugs it back in, unplug() pulls the cable).
    template <class Change> void change(unsigned port, Change &&change)
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            change(device(port).model());
        }
        follow(port);
    }
    // Reads the port's model while no request is served.
    template <class Read> auto read(unsigned port, Read &&read)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return read(static_cast<const BootloaderModel &>(device(port).model()));
    }
    void unplug(unsigned port);
    void replug(unsigned port);
    // The node refuses to open, as without the udev rule.
    void setAccessDenied(unsigned port, bool denied);

    unsigned portCount() const;
    bool present(unsigned port) const;
    UsbfsDevice::Statistics statistics(unsigned port) const;
    std::string deviceNode(unsigned port) const;
    // Problems met on umockdev's thread or with the testbed, one per line.
    std::string problems() const;

private:
    UsbfsDevice &device(unsigned port) const;
    // Brings the testbed in line with the model: adds or removes the entry,
    // or brings its descriptors up to date.
    void follow(unsigned port);
    void addToTestbed(unsigned port, const SysfsDeviceRecord &record);
    void removeFromTestbed(const std::string &sysfsPath);
    void departed(UsbfsDevice &device);
    void note(const std::string &problem);

    UMockdevTestbed *testbed_ = nullptr;
    bool hotplugEvents_ = false;
    mutable std::mutex lock_;       // the devices' state and models
    std::mutex testbedLock_;        // testbed changes; never taken while holding lock_
    std::vector<std::unique_ptr<UsbfsDevice>> devices_;
    struct Listing
    {
        bool served = false;              // the ioctl handler is attached
        bool listed = false;              // the entry is in the testbed
        std::vector<uint8_t> descriptors; // as the entry shows them
    };
    std::vector<Listing> listings_;       // by port, guarded by testbedLock_
    std::string problems_;
};
