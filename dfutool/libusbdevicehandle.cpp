#include "libusbdevicehandle.h"

#include "libusbtransport.h"

#include "libusbapi.h"

LibusbDeviceHandle::~LibusbDeviceHandle()
{
    libusbApi()->close(handle_);
}

TransferResult LibusbDeviceHandle::controlIn(const UsbSetupPacket &setup, std::vector<uint8_t> &data,
                                             unsigned timeoutMilliseconds)
{
    data.assign(setup.length, 0);
    int got = libusbApi()->controlTransfer(handle_, setup.requestType, setup.request, setup.value, setup.index,
                                      data.data(), setup.length, timeoutMilliseconds);
    if (got < 0) {
        data.clear();
        return LibusbTransport::fromLibusb(got);
    }
    data.resize(size_t(got));
    return {};
}

TransferResult LibusbDeviceHandle::controlOut(const UsbSetupPacket &setup, const std::vector<uint8_t> &data,
                                              unsigned timeoutMilliseconds)
{
    std::vector<uint8_t> buffer = data; // libusb takes a non-const buffer
    int sent = libusbApi()->controlTransfer(handle_, setup.requestType, setup.request, setup.value, setup.index,
                                       buffer.data(), uint16_t(buffer.size()), timeoutMilliseconds);
    if (sent < 0)
        return LibusbTransport::fromLibusb(sent);
    if (size_t(sent) != data.size())
        return {TransferResult::failed, "short write"};
    return {};
}

TransferResult LibusbDeviceHandle::claimInterface(uint8_t interfaceNumber)
{
    return LibusbTransport::fromLibusb(libusbApi()->claimInterface(handle_, interfaceNumber));
}

TransferResult LibusbDeviceHandle::setAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting)
{
    return LibusbTransport::fromLibusb(libusbApi()->setInterfaceAltSetting(handle_, interfaceNumber, alternateSetting));
}

void LibusbDeviceHandle::releaseInterface(uint8_t interfaceNumber)
{
    libusbApi()->releaseInterface(handle_, interfaceNumber);
}
