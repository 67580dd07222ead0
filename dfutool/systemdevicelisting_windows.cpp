#include "systemdevicelisting.h"

// Windows has no file system view of the bus: libusb lists it.
bool devicesFromSystem(std::vector<UsbDeviceInfo> &found)
{
    (void)found;
    return false;
}
