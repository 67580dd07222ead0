#pragma once

#include "usbtransport.h"

#include <map>
#include <utility>

struct libusb_context;
struct libusb_device;
struct LibusbApi;

// The real bus, through libusb-1.0.
class LibusbTransport : public UsbTransport
{
public:
    LibusbTransport();
    ~LibusbTransport() override;
    LibusbTransport(const LibusbTransport &) = delete;
    LibusbTransport &operator=(const LibusbTransport &) = delete;

    std::vector<UsbDeviceInfo> devices(TransferResult &result) override;
    std::unique_ptr<UsbDeviceHandle> open(const UsbDeviceInfo &device, TransferResult &result) override;

    static TransferResult fromLibusb(int error);

private:
    // Loads and starts libusb on first use and reads its device list.
    TransferResult startLibusb();

    const LibusbApi *usb_ = nullptr; // loaded with libusb's start
    libusb_context *context_ = nullptr;
    libusb_device **list_ = nullptr;
    bool listed_ = false;
    std::map<std::pair<uint8_t, uint8_t>, libusb_device *> byAddress_;
};
