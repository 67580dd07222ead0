#pragma once

// How the emulated unit shows itself on USB: the boot-loader (0483:df11 with
// one DFU interface in four alternate settings, one per memory), or the same
// port holding another device. It builds the device, configuration and
// string descriptors, as the kernel shows them in sysfs and as GET_DESCRIPTOR
// answers them, and takes the standard requests: the configuration and the
// alternate setting chosen.

#include "controlreply.h"
#include "usbsetuppacket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct BootloaderFaults;

class UsbPersonality
{
public:
    // Standard requests the unit answers.
    static constexpr uint8_t getStatusRequest = 0;
    static constexpr uint8_t getDescriptorRequest = 6;
    static constexpr uint8_t getConfigurationRequest = 8;
    static constexpr uint8_t setConfigurationRequest = 9;
    static constexpr uint8_t getInterfaceRequest = 10;
    static constexpr uint8_t setInterfaceRequest = 11;
    // wTransferSize of the boot-loader: the most a DNLOAD or UPLOAD carries.
    static constexpr uint16_t transferSize = 2048;

    explicit UsbPersonality(std::string serial);

    // Another device instead of a boot-loader, with no DFU interface:
    // 0483:5740 shows as an STM32 virtual COM port (CDC ACM), any other
    // identity as an ST-LINK-like probe with one vendor-specific interface;
    // with `runtimeDfu`, a device running its application with a DFU
    // interface in run-time mode beside its own.
    void becomeOtherDevice(uint16_t vendorId, uint16_t productId, bool runtimeDfu);
    bool isBootloader() const { return !other_; }
    const std::string &serial() const { return serial_; }

    std::vector<uint8_t> deviceDescriptor() const;
    std::vector<uint8_t> configurationDescriptor(const BootloaderFaults &faults) const;
    std::vector<uint8_t> stringDescriptor(uint8_t index, const BootloaderFaults &faults) const;
    static std::vector<std::string> alternateSettingNames();
    // How many of the four alternate settings the unit shows (1 to 4).
    void setAlternateSettingCount(uint8_t count) { alternateSettingCount_ = count < 1 ? 1 : count > 4 ? 4 : count; }
    uint8_t alternateSettingCount() const { return alternateSettingCount_; }

    // A standard request; the data stage of an answer is cut to wLength.
    ControlReply standardRequest(const UsbSetupPacket &setup, const BootloaderFaults &faults);
    uint16_t alternateSetting() const { return alternateSetting_; }
    // After a USB reset the interface is back in its first alternate setting.
    void resetAlternateSetting() { alternateSetting_ = 0; }

private:
    struct OtherDevice
    {
        uint16_t vendorId;
        uint16_t productId;
        bool runtimeDfu;
    };

    std::vector<uint8_t> otherConfigurationDescriptor() const;

    std::string serial_;
    std::optional<OtherDevice> other_;
    uint8_t alternateSettingCount_ = 4;
    uint8_t configuration_ = 1;
    uint16_t alternateSetting_ = 0;
};
