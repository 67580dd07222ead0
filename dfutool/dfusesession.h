#pragma once

// The DfuSe protocol engine: one opened boot-loader, one alternate setting.
// It speaks the DFU 1.1 requests and the DfuSe commands of the STM32 system
// boot-loader (set address pointer, erase, read unprotect), and turns every
// failure into a ToolError that says what it was doing. It sleeps as long as
// the device asks, but never past a deadline of its own for each operation,
// derived from what it asked for: ST's boot-loaders ask for about 100 ms and
// then hold the next GETSTATUS until an erase of seconds is done, and a
// broken unit may ask for hours or stay busy for ever.

#include "clock.h"
#include "dfuinterface.h"
#include "memorylayout.h"
#include "progressreporter.h"
#include "toolerror.h"
#include "usbdevicehandle.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

class DfuseSession
{
public:
    struct Status
    {
        uint8_t status = 0;
        uint32_t pollTimeoutMilliseconds = 0;
        uint8_t state = 0;
    };

    DfuseSession(UsbDeviceHandle &handle, const DfuInterface &interface, const MemoryLayout &layout, Clock &clock,
                 ProgressReporter &progress, std::ostream &out);

    // Claims the interface, selects the alternate setting and brings a device
    // left in dfuERROR or in the middle of a transfer back to dfuIDLE.
    void start();
    std::vector<uint8_t> upload(uint32_t address, uint32_t length);
    // Erases exactly the sectors the image covers, then writes it. New
    // option bytes make the unit reset itself once written: it leaves the
    // bus, and the session ends there.
    void download(uint32_t address, const std::vector<uint8_t> &image);
    bool left() const { return left_; }
    // Makes the device leave DFU mode and start the firmware at `address`.
    // After a mass erase there is none: the unit comes back in boot-loader
    // mode.
    void leave(uint32_t address, bool flashErased = false);
    void massErase();
    void readUnprotect();
    // Leaves the device in dfuIDLE (unless it left DFU mode) and releases it.
    void finish();

    // Time-out of a control transfer; a GETSTATUS that waits for work in
    // progress is given the rest of that work's deadline instead when longer.
    unsigned timeoutMilliseconds = 5000;
    // A GETSTATUS stalled while the device is busy counts as "still busy"
    // this many times per operation.
    unsigned maximumBusyStalls = 20;

    // How long the device may take for each operation: the STM32F4
    // datasheet's maxima at x8 parallelism (the slowest a unit may be), with
    // half as much again and a second on top for margin.
    static uint64_t eraseDeadlineMicroseconds(uint32_t sectorSize);
    static uint64_t massEraseDeadlineMicroseconds(uint64_t flashSize);
    static uint64_t writeDeadlineMicroseconds(uint32_t bytes);
    static constexpr uint64_t commandDeadlineMicroseconds = 2000000;
    // More sectors than any DfuSe boot-loader has are not erased one by one.
    static constexpr uint64_t maximumSectorsErased = 4096;

    uint32_t controlTransfers() const { return controlTransfers_; }

private:
    Status getStatus(const std::string &context);
    uint8_t getState(const std::string &context);
    // Every control transfer of the session goes through these two, which count it.
    TransferResult controlIn(uint8_t request, uint16_t value, uint16_t length, std::vector<uint8_t> &data,
                             unsigned timeoutMilliseconds);
    TransferResult controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t> &data,
                              unsigned timeoutMilliseconds);
    void clearStatus(const std::string &context);
    void abort(const std::string &context);
    void downloadBlock(uint16_t block, const std::vector<uint8_t> &data, const std::string &context);
    std::vector<uint8_t> uploadBlock(uint16_t block, uint16_t length, const std::string &context);
    // Sends a DfuSe command and waits until the device has run it.
    void command(const std::vector<uint8_t> &bytes, const std::string &context,
                 uint64_t deadlineMicroseconds = commandDeadlineMicroseconds);
    void setAddressPointer(uint32_t address);
    // Asks the device for its DfuSe commands (UPLOAD of block 0) and makes
    // sure it knows the ones a download needs.
    void checkCommands();
    // Polls after a DNLOAD until the device is done with it, for at most
    // `deadlineMicroseconds`. With `mayReset`, the device dropping off the
    // bus is the expected end: returns false.
    bool waitUntilDownloadIdle(const std::string &context, uint64_t deadlineMicroseconds, bool mayReset = false);
    // A short UPLOAD: the device's status says why.
    [[noreturn]] void shortUpload(const std::string &context, size_t got, uint16_t length);
    void checkFits(uint32_t address, uint64_t length, uint8_t access, const std::string &what) const;
    [[noreturn]] void transferFailed(const std::string &context, const std::string &request,
                                     const TransferResult &result);
    [[noreturn]] void deviceError(const std::string &context, uint8_t status);
    UsbSetupPacket classRequest(uint8_t request, uint16_t value, uint16_t length, bool in) const;
    static std::string secondsText(uint64_t microseconds);

    UsbDeviceHandle &handle_;
    const DfuInterface &interface_;
    const MemoryLayout &layout_;
    Clock &clock_;
    ProgressReporter &progress_;
    std::ostream &out_;
    uint16_t transferSize_;
    bool claimed_ = false;
    bool left_ = false;
    uint32_t controlTransfers_ = 0;
};
