#pragma once

#include "usbdeviceinfo.h"

#include <vector>

// The attached devices as the system itself describes them, read without
// starting libusb (which costs a thread and a udev monitor), so that a listing
// of an empty bus stays cheap: sysfs on Linux. False, with `found` empty, when
// the system cannot tell; libusb then lists the bus.
bool devicesFromSystem(std::vector<UsbDeviceInfo> &found);
