#include "usbbusemulator.h"

#include "preloadenvironment.h"

#include <umockdev.h>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr uint8_t busNumber = 1;
constexpr uint8_t firstDeviceNumber = 2; // 1 is the root hub
constexpr size_t socketPathLimit = 108;   // sun_path, with its terminating zero

} // namespace

UsbBusEmulator::UsbBusEmulator()
{
    // Hotplug events reach clients only when this process runs under the
    // preload: umockdev's event sender looks the device up through it.
    hotplugEvents_ = PreloadEnvironment::active();
    testbed_ = umockdev_testbed_new();
    // Clients reach each node's handler through a socket under the testbed;
    // a longer path does not fit in a socket address, and nothing says so.
    std::string socket = rootDirectory() + "/ioctl" + SysfsDeviceRecord().deviceNode();
    if (socket.size() >= socketPathLimit)
        note("the testbed's sockets (" + socket + ") do not fit in the " + std::to_string(socketPathLimit)
             + " bytes of a socket address: choose a shorter TMPDIR");
}

UsbBusEmulator::~UsbBusEmulator()
{
    for (size_t index = 0; index < devices_.size(); ++index)
        if (listings_[index].served)
            umockdev_testbed_detach_ioctl(testbed_, devices_[index]->record().deviceNode().c_str(), nullptr);
    // Destroyed without the lock: a device waits for a callback of its own
    // that may be waiting for the lock.
    std::vector<std::unique_ptr<UsbfsDevice>> devices;
    {
        std::lock_guard<std::mutex> guard(lock_);
        devices.swap(devices_);
    }
    devices.clear();
    g_object_unref(testbed_);
}

std::string UsbBusEmulator::rootDirectory() const
{
    gchar *root = umockdev_testbed_get_root_dir(testbed_);
    std::string text = root;
    g_free(root);
    return text;
}

UsbfsDevice &UsbBusEmulator::device(unsigned port) const
{
    if (port < 1 || port > devices_.size())
        throw std::out_of_range("no USB port " + std::to_string(port));
    return *devices_[port - 1];
}

unsigned UsbBusEmulator::portCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return unsigned(devices_.size());
}

unsigned UsbBusEmulator::plugOther(uint16_t vendorId, uint16_t productId, const std::string &serial,
                                   bool runtimeDfu)
{
    return plug(serial, [vendorId, productId, runtimeDfu](BootloaderModel &model) {
        model.becomeOtherDevice(vendorId, productId, runtimeDfu);
    });
}

unsigned UsbBusEmulator::plug(const std::string &serial, const std::function<void(BootloaderModel &)> &setUp)
{
    UsbfsDevice *added = nullptr;
    unsigned port = 0;
    {
        std::lock_guard<std::mutex> testbed(testbedLock_);
        std::lock_guard<std::mutex> guard(lock_);
        port = unsigned(devices_.size()) + 1;
        devices_.push_back(std::make_unique<UsbfsDevice>(serial, busNumber, uint8_t(firstDeviceNumber + port - 1),
                                                         uint8_t(port), lock_,
                                                         [this](UsbfsDevice &device) { departed(device); }));
        added = devices_.back().get();
        if (setUp)
            setUp(added->model());
        listings_.emplace_back();
    }
    // The handler first, so that a client never meets the node unserved.
    GError *error = nullptr;
    std::string node = added->record().deviceNode();
    if (umockdev_testbed_attach_ioctl(testbed_, node.c_str(), added->handler(), &error)) {
        std::lock_guard<std::mutex> testbed(testbedLock_);
        listings_[port - 1].served = true;
    } else {
        note("cannot serve " + node + ": " + (error != nullptr ? error->message : "unknown error"));
        if (error != nullptr)
            g_error_free(error);
    }
    follow(port);
    return port;
}

void UsbBusEmulator::unplug(unsigned port)
{
    change(port, [](BootloaderModel &model) { model.unplug(); });
}

void UsbBusEmulator::replug(unsigned port)
{
    change(port, [](BootloaderModel &model) { model.attach(); });
}

void UsbBusEmulator::setAccessDenied(unsigned port, bool denied)
{
    std::lock_guard<std::mutex> guard(lock_);
    device(port).setAccessDenied(denied);
}

bool UsbBusEmulator::present(unsigned port) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return device(port).present();
}

UsbfsDevice::Statistics UsbBusEmulator::statistics(unsigned port) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return device(port).statistics();
}

std::string UsbBusEmulator::deviceNode(unsigned port) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return device(port).record().deviceNode();
}

std::string UsbBusEmulator::problems() const
{
    std::lock_guard<std::mutex> guard(lock_);
    std::string text = problems_;
    for (const auto &device : devices_)
        for (unsigned long request : device->statistics().unknownRequests) {
            char line[64];
            std::snprintf(line, sizeof line, "port %u: unknown usbfs request 0x%lx\n", unsigned(device->port()), request);
            text += line;
        }
    return text;
}

void UsbBusEmulator::note(const std::string &problem)
{
    std::lock_guard<std::mutex> guard(lock_);
    problems_ += problem + "\n";
}

void UsbBusEmulator::follow(unsigned port)
{
    std::lock_guard<std::mutex> testbed(testbedLock_);
    UsbfsDevice *target = nullptr;
    bool attached = false;
    SysfsDeviceRecord record;
    {
        std::lock_guard<std::mutex> guard(lock_);
        target = &device(port);
        attached = target->model().attached();
        record = target->record();
        if (!attached && target->present())
            target->disconnect();
    }
    Listing &listing = listings_[port - 1];
    if (attached && !listing.listed) {
        addToTestbed(port, record);
    } else if (!attached && listing.listed) {
        removeFromTestbed(record.sysfsPath());
        listing.listed = false;
    } else if (attached && listing.descriptors != record.descriptors) {
        // A unit set up differently after plugging in (fewer alternate
        // settings, say) shows it in sysfs too.
        umockdev_testbed_set_attribute_binary(testbed_, record.sysfsPath().c_str(), "descriptors",
                                              record.descriptors.data(), int(record.descriptors.size()));
        listing.descriptors = record.descriptors;
    }
}

void UsbBusEmulator::addToTestbed(unsigned port, const SysfsDeviceRecord &record)
{
    GError *error = nullptr;
    // With the preload, adding the entry also sends the "add" event.
    if (!umockdev_testbed_add_from_string(testbed_, record.text().c_str(), &error)) {
        note("cannot add " + record.sysfsPath() + ": " + (error != nullptr ? error->message : "unknown error"));
        if (error != nullptr)
            g_error_free(error);
        return;
    }
    listings_[port - 1].listed = true;
    listings_[port - 1].descriptors = record.descriptors;
    std::string failed;
    {
        std::lock_guard<std::mutex> guard(lock_);
        failed = device(port).connect(rootDirectory() + record.deviceNode());
    }
    if (!failed.empty())
        note(failed);
}

void UsbBusEmulator::removeFromTestbed(const std::string &sysfsPath)
{
    // The event first: umockdev reads the entry's uevent file to send it.
    if (hotplugEvents_)
        umockdev_testbed_uevent(testbed_, sysfsPath.c_str(), "remove");
    umockdev_testbed_remove_device(testbed_, sysfsPath.c_str());
}

void UsbBusEmulator::departed(UsbfsDevice &device)
{
    // On umockdev's thread, after the request that made the unit leave.
    std::lock_guard<std::mutex> testbed(testbedLock_);
    Listing &listing = listings_[device.port() - 1];
    if (!listing.listed)
        return;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(lock_);
        path = device.record().sysfsPath();
    }
    removeFromTestbed(path);
    listing.listed = false;
}
