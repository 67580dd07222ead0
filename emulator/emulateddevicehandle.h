#pragma once

#include "bootloadermodel.h"
#include "clock.h"
#include "usbdevicehandle.h"

class EmulatedDeviceHandle : public UsbDeviceHandle
{
public:
    EmulatedDeviceHandle(BootloaderModel &model, Clock &clock);

    TransferResult controlIn(const UsbSetupPacket &setup, std::vector<uint8_t> &data,
                             unsigned timeoutMilliseconds) override;
    TransferResult controlOut(const UsbSetupPacket &setup, const std::vector<uint8_t> &data,
                              unsigned timeoutMilliseconds) override;
    TransferResult claimInterface(uint8_t interfaceNumber) override;
    TransferResult setAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting) override;
    void releaseInterface(uint8_t interfaceNumber) override;

private:
    // Waits for the reply as the host controller would, up to the time-out.
    TransferResult complete(const ControlReply &reply, uint64_t start, unsigned timeoutMilliseconds);

    BootloaderModel &model_;
    Clock &clock_;
};
