#include "emulatedtransport.h"

#include "configurationdescriptor.h"
#include "emulateddevicehandle.h"

EmulatedTransport::EmulatedTransport(EmulatedBus &bus, Clock &clock) : bus_(bus), clock_(clock) {}

std::vector<UsbDeviceInfo> EmulatedTransport::devices(TransferResult &result)
{
    result = {};
    std::vector<UsbDeviceInfo> found;
    for (size_t port = 0; port < bus_.devices.size(); ++port) {
        const BootloaderModel &model = *bus_.devices[port];
        if (!model.attached())
            continue;
        const std::vector<uint8_t> descriptor = model.deviceDescriptor();
        UsbDeviceInfo info;
        info.vendorId = uint16_t(descriptor[8] | descriptor[9] << 8);
        info.productId = uint16_t(descriptor[10] | descriptor[11] << 8);
        info.release = uint16_t(descriptor[12] | descriptor[13] << 8);
        info.busNumber = 1;
        info.deviceNumber = uint8_t(2 + port);
        info.path = "1-" + std::to_string(port + 1);
        // What the system keeps of the descriptors from enumeration.
        std::vector<uint8_t> cached = descriptor;
        const std::vector<uint8_t> configuration = model.configurationDescriptor();
        cached.insert(cached.end(), configuration.begin(), configuration.end());
        info.hasDfuInterface = descriptorsHaveDfuInterface(cached);
        info.hasDfuModeInterface = descriptorsHaveDfuInterface(cached, true);
        found.push_back(info);
    }
    return found;
}

std::unique_ptr<UsbDeviceHandle> EmulatedTransport::open(const UsbDeviceInfo &device, TransferResult &result)
{
    size_t port = size_t(device.deviceNumber) - 2;
    if (device.busNumber != 1 || device.deviceNumber < 2 || port >= bus_.devices.size()
        || !bus_.devices[port]->attached()) {
        result = {TransferResult::noDevice, {}};
        return nullptr;
    }
    if (bus_.denies(port + 1)) {
        result = {TransferResult::accessDenied, {}};
        return nullptr;
    }
    if (bus_.wrongDriver) {
        result = {TransferResult::wrongDriver, "LIBUSB_ERROR_NOT_SUPPORTED"};
        return nullptr;
    }
    result = {};
    return std::make_unique<EmulatedDeviceHandle>(*bus_.devices[port], clock_);
}
