#include "libusbtransport.h"

#include "configurationdescriptor.h"
#include "dfuprotocol.h"
#include "libusbdevicehandle.h"

#include "libusbapi.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// The text of a small sysfs attribute, without its line end.
bool readAttribute(const std::string &path, std::string &text)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    char buffer[64];
    ssize_t got = ::read(descriptor, buffer, sizeof buffer - 1);
    ::close(descriptor);
    if (got <= 0)
        return false;
    text.assign(buffer, size_t(got));
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return true;
}

// The binary "descriptors" attribute: the device descriptor and every
// configuration descriptor, as the kernel read them at enumeration.
std::vector<uint8_t> readDescriptors(const std::string &path)
{
    std::vector<uint8_t> bytes;
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return bytes;
    uint8_t buffer[4096];
    // A configuration descriptor holds at most 64 KiB; a device has a few.
    constexpr size_t limit = 4 * 65536;
    ssize_t got = 0;
    while (bytes.size() < limit && (got = ::read(descriptor, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    ::close(descriptor);
    return bytes;
}

bool readNumber(const std::string &path, int base, unsigned long &value)
{
    std::string text;
    if (!readAttribute(path, text) || text.empty())
        return false;
    char *end = nullptr;
    value = std::strtoul(text.c_str(), &end, base);
    return *end == '\0';
}

// From libusb's own copy of the configuration descriptors, without
// opening the device.
std::optional<bool> cachedDfuInterface(const LibusbApi &usb, libusb_device *device, bool dfuModeOnly)
{
    libusb_device_descriptor descriptor;
    if (usb.getDeviceDescriptor(device, &descriptor) != 0)
        return std::nullopt;
    for (uint8_t index = 0; index < descriptor.bNumConfigurations; ++index) {
        libusb_config_descriptor *configuration = nullptr;
        if (usb.getConfigDescriptor(device, index, &configuration) != 0)
            return std::nullopt;
        bool found = false;
        for (uint8_t i = 0; i < configuration->bNumInterfaces && !found; ++i)
            for (int a = 0; a < configuration->interface[i].num_altsetting && !found; ++a) {
                const libusb_interface_descriptor &setting = configuration->interface[i].altsetting[a];
                found = setting.bInterfaceClass == dfu::interfaceClassApplicationSpecific
                    && setting.bInterfaceSubClass == dfu::interfaceSubclassDfu
                    && (!dfuModeOnly || setting.bInterfaceProtocol == dfu::protocolDfuMode);
            }
        usb.freeConfigDescriptor(configuration);
        if (found)
            return true;
    }
    return false;
}

bool exists(const char *path)
{
    struct stat status;
    return ::stat(path, &status) == 0;
}

} // namespace

LibusbTransport::LibusbTransport() = default;

LibusbTransport::~LibusbTransport()
{
    if (list_ != nullptr)
        usb_->freeDeviceList(list_, 1);
    if (context_ != nullptr)
        usb_->exit(context_);
}

TransferResult LibusbTransport::fromLibusb(int error)
{
    switch (error) {
    case LIBUSB_SUCCESS: return {};
    case LIBUSB_ERROR_PIPE: return {TransferResult::stalled, {}};
    case LIBUSB_ERROR_TIMEOUT: return {TransferResult::timedOut, {}};
    case LIBUSB_ERROR_NO_DEVICE: return {TransferResult::noDevice, {}};
    case LIBUSB_ERROR_ACCESS: return {TransferResult::accessDenied, {}};
    case LIBUSB_ERROR_BUSY: return {TransferResult::busy, {}};
    // On Windows: the device is bound to a driver libusb cannot use.
    case LIBUSB_ERROR_NOT_SUPPORTED:
    case LIBUSB_ERROR_NOT_FOUND: return {TransferResult::wrongDriver, libusbApi()->errorName(error)};
    default: return {TransferResult::failed, libusbApi()->errorName(error)};
    }
}

bool LibusbTransport::devicesFromSysfs(std::vector<UsbDeviceInfo> &found) const
{
#ifdef __linux__
    const char *devices = "/sys/bus/usb/devices";
    DIR *directory = ::opendir(devices);
    if (directory == nullptr) {
        // No USB in sysfs and no device nodes: there is no bus to look at.
        return !exists("/sys/bus/usb") && !exists("/dev/bus/usb");
    }
    bool complete = true;
    while (dirent *entry = ::readdir(directory)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.' || name.find(':') != std::string::npos)
            continue; // interfaces, not devices
        std::string base = std::string(devices) + "/" + name + "/";
        unsigned long vendor = 0, product = 0, release = 0, bus = 0, address = 0;
        if (!readNumber(base + "idVendor", 16, vendor) || !readNumber(base + "idProduct", 16, product)
            || !readNumber(base + "busnum", 10, bus) || !readNumber(base + "devnum", 10, address)) {
            complete = false; // leave it to libusb
            break;
        }
        readNumber(base + "bcdDevice", 16, release);
        UsbDeviceInfo info;
        std::vector<uint8_t> descriptors = readDescriptors(base + "descriptors");
        info.hasDfuInterface = descriptorsHaveDfuInterface(descriptors);
        info.hasDfuModeInterface = descriptorsHaveDfuInterface(descriptors, true);
        info.vendorId = uint16_t(vendor);
        info.productId = uint16_t(product);
        info.release = uint16_t(release);
        info.busNumber = uint8_t(bus);
        info.deviceNumber = uint8_t(address);
        // "1-1.2" names bus 1, port 1, port 2; a root hub "usb1" is bus 1 itself.
        info.path = name.rfind("usb", 0) == 0 ? std::to_string(bus) : name;
        found.push_back(info);
    }
    ::closedir(directory);
    if (!complete)
        found.clear();
    // The directory's order is the file system's; list in the order libusb
    // would, by bus and device number.
    std::sort(found.begin(), found.end(), [](const UsbDeviceInfo &left, const UsbDeviceInfo &right) {
        return std::make_pair(left.busNumber, left.deviceNumber) < std::make_pair(right.busNumber, right.deviceNumber);
    });
    return complete;
#else
    (void)found;
    return false;
#endif
}

TransferResult LibusbTransport::startLibusb()
{
    if (usb_ == nullptr) {
        std::string problem;
        usb_ = libusbApi(&problem);
        if (usb_ == nullptr)
            return {TransferResult::failed, "cannot load libusb: " + problem};
    }
    if (context_ == nullptr) {
        int error = usb_->init(&context_);
        if (error != 0) {
            context_ = nullptr;
            return fromLibusb(error);
        }
    }
    if (!listed_) {
        ssize_t count = usb_->getDeviceList(context_, &list_);
        if (count < 0) {
            list_ = nullptr;
            return fromLibusb(int(count));
        }
        listed_ = true;
        for (ssize_t i = 0; i < count; ++i)
            byAddress_[{usb_->getBusNumber(list_[i]), usb_->getDeviceAddress(list_[i])}] = list_[i];
    }
    return {};
}

std::vector<UsbDeviceInfo> LibusbTransport::devices(TransferResult &result)
{
    std::vector<UsbDeviceInfo> found;
    result = {};
    if (devicesFromSysfs(found))
        return found;

    result = startLibusb();
    if (!result.isOk())
        return found;
    for (const auto &[address, device] : byAddress_) {
        libusb_device_descriptor descriptor;
        if (usb_->getDeviceDescriptor(device, &descriptor) != 0)
            continue;
        UsbDeviceInfo info;
        info.vendorId = descriptor.idVendor;
        info.productId = descriptor.idProduct;
        info.release = descriptor.bcdDevice;
        info.busNumber = address.first;
        info.deviceNumber = address.second;
        info.hasDfuInterface = cachedDfuInterface(*usb_, device, false);
        info.hasDfuModeInterface = cachedDfuInterface(*usb_, device, true);
        info.path = std::to_string(info.busNumber);
        uint8_t ports[8];
        int depth = usb_->getPortNumbers(device, ports, sizeof ports);
        for (int level = 0; level < depth; ++level)
            info.path += (level == 0 ? "-" : ".") + std::to_string(ports[level]);
        found.push_back(info);
    }
    return found;
}

std::unique_ptr<UsbDeviceHandle> LibusbTransport::open(const UsbDeviceInfo &device, TransferResult &result)
{
    result = startLibusb();
    if (!result.isOk())
        return nullptr;
    auto it = byAddress_.find({device.busNumber, device.deviceNumber});
    if (it == byAddress_.end()) {
        result = {TransferResult::noDevice, {}};
        return nullptr;
    }
    libusb_device_handle *handle = nullptr;
    int error = usb_->open(it->second, &handle);
    result = fromLibusb(error);
    if (error != 0)
        return nullptr;
    usb_->setAutoDetachKernelDriver(handle, 1);
    return std::make_unique<LibusbDeviceHandle>(handle);
}
