#pragma once

#include "clock.h"
#include "devicefilter.h"
#include "dfuinterface.h"
#include "usbtransport.h"

#include <string>
#include <vector>

// Finds the DFU interfaces of the attached devices that pass a filter. A
// device the system's cached descriptors show without a DFU interface is
// never opened; the others are opened and their descriptors and strings read
// through the transport, all of it within one time limit.
class DfuDeviceScanner
{
public:
    struct Result
    {
        std::vector<DfuInterface> interfaces; // one per alternate setting, in bus order
        std::vector<std::string> problems;    // devices that could not be read, and why
        bool accessDenied = false;            // a DFU device could not be opened for that reason
        bool wrongDriver = false;             // a DFU device is bound to a driver libusb cannot use
        bool timedOut = false;                // the time limit left a device unread
        TransferResult busResult;             // whether the bus itself could be read
    };

    DfuDeviceScanner(UsbTransport &transport, Clock &clock) : transport_(transport), clock_(clock) {}
    Result scan(const DeviceFilter &filter);

    // Each descriptor read, and the whole scan however many devices answer
    // slowly: the program lists twice a second.
    static constexpr unsigned descriptorTimeoutMilliseconds = 1000;
    static constexpr unsigned scanTimeLimitMilliseconds = 5000;
    // More alternate settings than any DfuSe boot-loader has; the rest of a
    // configuration is not read.
    static constexpr size_t maximumAlternateSettings = 32;
    // What one control transfer through libusb carries.
    static constexpr uint16_t maximumConfigurationLength = 4096;

private:
    bool readDevice(const UsbDeviceInfo &device, UsbDeviceHandle &handle, const DeviceFilter &filter, Result &result);
    // The time-out for the next descriptor read; 0 once the scan's time is up.
    unsigned nextTimeout() const;

    UsbTransport &transport_;
    Clock &clock_;
    uint64_t deadline_ = 0;
};
