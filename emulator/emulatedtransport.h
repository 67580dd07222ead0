#pragma once

#include "clock.h"
#include "emulatedbus.h"
#include "usbtransport.h"

// A transport over the emulated bus, in the same process. It delivers each
// control transfer to the device model and lets the clock run for as long
// as the model says the transfer takes, bounded by the transfer's time-out.
class EmulatedTransport : public UsbTransport
{
public:
    EmulatedTransport(EmulatedBus &bus, Clock &clock);

    std::vector<UsbDeviceInfo> devices(TransferResult &result) override;
    std::unique_ptr<UsbDeviceHandle> open(const UsbDeviceInfo &device, TransferResult &result) override;

private:
    EmulatedBus &bus_;
    Clock &clock_;
};
