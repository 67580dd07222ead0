#pragma once

// An emulated STM32F4 system boot-loader in DFU mode, as a unit shows it on
// USB: its descriptors and strings, four alternate settings, the DFU 1.1
// state machine and the DfuSe commands, 1 MiB of flash, the OTP area and the
// option bytes. It answers control transfers given the setup packet and the
// data stage, and knows nothing of how those reach it, so the in-process
// transport and a USB-level harness can both serve it.
//
// It is written from the DFU 1.1 and DfuSe documents on its own, without the
// tool's protocol code, so that the two can disagree and a test notices.

#include "bootloaderfaults.h"
#include "bootloadertiming.h"
#include "controlreply.h"
#include "usbsetuppacket.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class BootloaderModel
{
public:
    // Memory map of the STM32F4 parts the unit uses.
    static constexpr uint32_t flashBase = 0x08000000;
    static constexpr uint32_t flashSize = 1024 * 1024;
    static constexpr uint32_t optionBytesBase = 0x1FFFC000;
    static constexpr uint32_t optionBytesSize = 16;
    static constexpr uint32_t otpBase = 0x1FFF7800;
    static constexpr uint32_t otpDataSize = 512;
    static constexpr uint32_t otpLockSize = 16;
    static constexpr uint32_t otpBlockSize = 32; // one lock byte per 32 data bytes
    static constexpr uint32_t featureBase = 0xFFFF0000;
    static constexpr uint32_t featureSize = 4;
    static constexpr uint16_t transferSize = 2048;
    static constexpr uint8_t readProtectionOff = 0xAA; // option byte 1, the RDP level

    // DFU 1.1 states and status codes, as the device reports them.
    enum State : uint8_t {
        appIdle = 0, appDetach = 1, dfuIdle = 2, dfuDownloadSync = 3, dfuDownloadBusy = 4,
        dfuDownloadIdle = 5, dfuManifestSync = 6, dfuManifest = 7, dfuManifestWaitReset = 8,
        dfuUploadIdle = 9, dfuError = 10,
    };
    enum Status : uint8_t {
        ok = 0, errTarget = 1, errFile = 2, errWrite = 3, errErase = 4, errCheckErased = 5,
        errProg = 6, errVerify = 7, errAddress = 8, errNotDone = 9, errFirmware = 10,
        errVendor = 11, errUsbReset = 12, errPowerOnReset = 13, errUnknown = 14, errStalledPacket = 15,
    };

    explicit BootloaderModel(std::string serial = "3276397A3433");

    // The same port holding another device instead of a boot-loader, with
    // no DFU interface: 0483:5740 shows as an STM32 virtual COM port (CDC
    // ACM), any other identity as an ST-LINK-like probe with one
    // vendor-specific interface; with `runtimeDfu`, a device running its
    // application with a DFU interface in run-time mode beside its own. It
    // answers the standard requests and stalls every class request.
    void becomeOtherDevice(uint16_t vendorId, uint16_t productId, bool runtimeDfu = false);
    bool isBootloader() const { return !other_; }

    // One control transfer arriving at `nowMicroseconds` on the device's
    // clock. `dataOut` is the host-to-device data stage.
    ControlReply control(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut,
                         uint64_t nowMicroseconds);
    // SET_INTERFACE, which a host sends as a standard request too.
    ControlReply setInterface(uint16_t interfaceNumber, uint16_t alternateSetting, uint64_t nowMicroseconds);
    // A USB reset (the host re-enumerates): back to dfuIDLE.
    void reset();

    // The device descriptor followed by the full configuration descriptor, as
    // the kernel shows them in sysfs.
    std::vector<uint8_t> deviceDescriptor() const;
    std::vector<uint8_t> configurationDescriptor() const;
    std::vector<uint8_t> stringDescriptor(uint8_t index) const;
    static std::vector<std::string> alternateSettingNames();
    // How many of the four alternate settings the unit shows (1 to 4); a
    // damaged or odd unit may show fewer.
    void setAlternateSettingCount(uint8_t count) { alternateSettingCount_ = count < 1 ? 1 : count > 4 ? 4 : count; }
    uint8_t alternateSettingCount() const { return alternateSettingCount_; }

    // Whether the boot-loader is on the bus. After leaving DFU mode the unit
    // runs its firmware and is gone; so is a unit told to vanish.
    bool attached() const { return attached_ && !leaving_; }
    bool runsFirmware() const { return runsFirmware_; }
    void attach(); // plug the unit back in, started in boot-loader mode
    // Power-on in boot-loader mode without leaving the bus: dfuIDLE, or
    // dfuERROR for a unit that starts that way.
    void powerOn();
    void unplug() { attached_ = false; }

    uint8_t state() const { return state_; }
    uint8_t status() const { return status_; }
    const std::string &serial() const { return serial_; }

    // The memories come into being on first use: a unit that is only listed
    // never pays for its megabyte of flash.
    std::vector<uint8_t> &flash() { return memories().flash; }
    const std::vector<uint8_t> &flash() const { return memories().flash; }
    std::vector<uint8_t> &otp() { return memories().otp; } // 512 data bytes and 16 lock bytes
    const std::vector<uint8_t> &otp() const { return memories().otp; }
    std::vector<uint8_t> &optionBytes() { return memories().optionBytes; }
    const std::vector<uint8_t> &optionBytes() const { return memories().optionBytes; }
    bool readProtected() const { return optionBytes()[1] != readProtectionOff; }
    void setReadProtected(bool on) { optionBytes()[1] = on ? 0x55 : readProtectionOff; }
    // Write protection of the twelve flash sectors: nWRP, bit n clear for
    // sector n, in option bytes 8 and 9 (0x1FFFC008).
    static constexpr uint32_t sectorCount = 12;
    bool sectorWriteProtected(uint32_t sector) const;
    void setWriteProtectedSectors(uint16_t mask);

    BootloaderTiming timing;
    BootloaderFaults faults;

    // What the host did, for tests and benchmarks.
    struct Statistics
    {
        uint32_t controlTransfers = 0;
        std::map<uint8_t, uint32_t> classRequests;   // by bRequest
        std::vector<uint32_t> erasedSectors;         // start address of each sector erase
        uint32_t massErases = 0;
        uint32_t dataBlocksWritten = 0;
        uint64_t transferMicroseconds = 0;           // wire time of all transfers
        uint64_t reportedPollMicroseconds = 0;       // sum of the bwPollTimeout of busy answers
        uint64_t busyMicroseconds = 0;               // sum of the work's real durations
    };
    Statistics statistics;

private:
    struct Region
    {
        uint32_t base;
        uint32_t size;
    };
    enum class Operation { none, command, write, leave };

    std::vector<uint8_t> otherConfigurationDescriptor() const;
    ControlReply standardRequest(const UsbSetupPacket &setup);
    ControlReply classRequest(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut);
    ControlReply download(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut);
    ControlReply upload(const UsbSetupPacket &setup);
    ControlReply getStatus();
    ControlReply stall(Status status);
    // Runs the operation a DNLOAD left pending; returns its busy time.
    uint32_t execute();
    uint32_t executeCommand();
    uint32_t executeWrite();
    uint32_t eraseSectorAt(uint32_t address);
    // The index of the flash sector holding `address`, or sectorCount.
    static uint32_t sectorIndexAt(uint32_t address);
    // Whether flash at `address` holds something to start (ignored outside flash).
    bool validCodeAt(uint32_t address) const;
    // The request in flight when the unit resets itself, as the host hears it.
    ControlReply resetReply(uint64_t nowMicroseconds);
    bool stallInjected(uint8_t request);
    Region region() const;
    uint8_t *memoryAt(uint32_t address, uint32_t length);

    struct Memories
    {
        std::vector<uint8_t> flash, otp, optionBytes, feature;
    };
    Memories &memories() const;

    std::string serial_;
    mutable std::unique_ptr<Memories> memories_;
    struct OtherDevice
    {
        uint16_t vendorId;
        uint16_t productId;
        bool runtimeDfu;
    };
    std::optional<OtherDevice> other_;

    bool attached_ = true;
    bool runsFirmware_ = false;
    bool leaving_ = false;  // the manifest answer went out: drop off after it
    uint16_t alternateSetting_ = 0;
    uint8_t alternateSettingCount_ = 4;
    uint8_t configuration_ = 1;
    uint8_t state_ = dfuIdle;
    uint8_t status_ = ok;
    uint32_t addressPointer_ = flashBase;
    Operation pending_ = Operation::none;
    uint16_t pendingBlock_ = 0;
    std::vector<uint8_t> pendingData_;
    uint64_t busyUntil_ = 0;
    uint32_t pendingBusyMicroseconds_ = 0; // busy time started by the current answer
    std::map<uint8_t, uint32_t> requestOccurrences_;
};
