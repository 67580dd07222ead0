#pragma once

// The udev rule the packaging installs so that users may open the
// boot-loader without root rights. The access-denied message quotes it;
// packaging/50-veltrin-m50-dfu.rules holds the same line.
#define M50_UDEV_RULE_FILE "/etc/udev/rules.d/50-veltrin-m50-dfu.rules"
#define M50_UDEV_RULE_LINE \
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ATTR{idVendor}==\"0483\", ATTR{idProduct}==\"df11\", " \
    "TAG+=\"uaccess\", ATTR{power/control}=\"on\""
