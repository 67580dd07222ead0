#pragma once

// An emulated STM32F4 system boot-loader in DFU mode, as a unit shows it on
// USB: its USB personality (descriptors, strings, four alternate settings),
// the DFU 1.1 state machine with the DfuSe commands, its memories (1 MiB of
// flash, the OTP area, the option bytes) and the faults it can be told to
// show. It answers control transfers given the setup packet and the data
// stage, and knows nothing of how those reach it, so the in-process
// transport and a USB-level harness can both serve it. Itself it keeps what
// a unit on the bus is: attached or gone, busy until when, and how long each
// answer takes on the wire.

#include "bootloaderfaults.h"
#include "bootloadermemory.h"
#include "bootloaderstatistics.h"
#include "bootloadertiming.h"
#include "controlreply.h"
#include "dfucodes.h"
#include "dfustatemachine.h"
#include "usbpersonality.h"
#include "usbsetuppacket.h"

#include <cstdint>
#include <string>
#include <vector>

class BootloaderModel : public DfuCodes
{
public:
    static constexpr uint32_t flashSize = BootloaderMemory::flashSize;
    static constexpr uint32_t otpDataSize = BootloaderMemory::otpDataSize;
    static constexpr uint32_t otpLockSize = BootloaderMemory::otpLockSize;
    static constexpr uint32_t sectorCount = BootloaderMemory::sectorCount;
    using Statistics = BootloaderStatistics;

    explicit BootloaderModel(std::string serial = "3276397A3433");
    // Its parts refer to each other.
    BootloaderModel(const BootloaderModel &) = delete;
    BootloaderModel &operator=(const BootloaderModel &) = delete;

    // The same port holding another device instead of a boot-loader (see
    // UsbPersonality). It answers the standard requests and stalls every
    // class request.
    void becomeOtherDevice(uint16_t vendorId, uint16_t productId, bool runtimeDfu = false)
    {
        personality_.becomeOtherDevice(vendorId, productId, runtimeDfu);
    }
    bool isBootloader() const { return personality_.isBootloader(); }

    // One control transfer arriving at `nowMicroseconds` on the device's
    // clock. `dataOut` is the host-to-device data stage.
    ControlReply control(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut,
                         uint64_t nowMicroseconds);
    // SET_INTERFACE, which a host sends as a standard request too.
    ControlReply setInterface(uint16_t interfaceNumber, uint16_t alternateSetting, uint64_t nowMicroseconds);
    // A USB reset (the host re-enumerates): back to dfuIDLE.
    void reset();

    // The device descriptor and the full configuration descriptor, as the
    // kernel shows them in sysfs.
    std::vector<uint8_t> deviceDescriptor() const { return personality_.deviceDescriptor(); }
    std::vector<uint8_t> configurationDescriptor() const { return personality_.configurationDescriptor(faults); }
    std::vector<uint8_t> stringDescriptor(uint8_t index) const { return personality_.stringDescriptor(index, faults); }
    static std::vector<std::string> alternateSettingNames() { return UsbPersonality::alternateSettingNames(); }
    // How many of the four alternate settings the unit shows (1 to 4); a
    // damaged or odd unit may show fewer.
    void setAlternateSettingCount(uint8_t count) { personality_.setAlternateSettingCount(count); }
    uint8_t alternateSettingCount() const { return personality_.alternateSettingCount(); }

    // Whether the boot-loader is on the bus. After leaving DFU mode the unit
    // runs its firmware and is gone; so is a unit told to vanish.
    bool attached() const { return attached_ && !leaving_; }
    bool runsFirmware() const { return runsFirmware_; }
    void attach(); // plug the unit back in, started in boot-loader mode
    // Power-on in boot-loader mode without leaving the bus: dfuIDLE, or
    // dfuERROR for a unit that starts that way.
    void powerOn();
    void unplug() { attached_ = false; }

    uint8_t state() const { return dfu_.state(); }
    uint8_t status() const { return dfu_.status(); }
    const std::string &serial() const { return personality_.serial(); }

    std::vector<uint8_t> &flash() { return memory_.flash(); }
    const std::vector<uint8_t> &flash() const { return memory_.flash(); }
    std::vector<uint8_t> &otp() { return memory_.otp(); } // 512 data bytes and 16 lock bytes
    const std::vector<uint8_t> &otp() const { return memory_.otp(); }
    std::vector<uint8_t> &optionBytes() { return memory_.optionBytes(); }
    const std::vector<uint8_t> &optionBytes() const { return memory_.optionBytes(); }
    bool readProtected() const { return memory_.readProtected(); }
    void setReadProtected(bool on) { memory_.setReadProtected(on); }
    bool sectorWriteProtected(uint32_t sector) const { return memory_.sectorWriteProtected(sector); }
    // Bit n set: sector n write-protected.
    void setWriteProtectedSectors(uint16_t mask) { memory_.setWriteProtectedSectors(mask); }

    BootloaderTiming timing;
    BootloaderFaults faults;
    // What the host did, for tests and benchmarks.
    Statistics statistics;

private:
    BootloaderMemory memory_;
    UsbPersonality personality_;
    DfuStateMachine dfu_;

    bool attached_ = true;
    bool runsFirmware_ = false;
    bool leaving_ = false;  // the last answer went out before a reset: drop off after it
    uint64_t busyUntil_ = 0;
};
