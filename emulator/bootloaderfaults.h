#pragma once

#include "controlreply.h"
#include "usbsetuppacket.h"

#include <cstdint>
#include <string>
#include <vector>

// Faults the emulated boot-loader can be told to show, for tests and for the
// simulator's failing configurations, and what each switch changes. Counts
// are 1-based; 0 switches a fault off.
struct BootloaderFaults
{
    // Stall this class request (bRequest), on its n-th occurrence or on
    // every one when stallOccurrence is 0; only on the given alternate
    // setting unless that is -1.
    int stallRequest = -1;
    uint32_t stallOccurrence = 0;
    int stallAlternateSetting = -1;

    // The n-th data block written fails with failStatus (half of it
    // written), and so does erasing the sector at failEraseAddress.
    uint32_t failDataBlock = 0;
    uint32_t failEraseAddress = 0;
    uint8_t failStatus = 0;

    // The device drops off the bus after this many control transfers.
    uint32_t vanishAfterTransfers = 0;

    // Every answer to a DFU request comes this much later than it would;
    // so does every answer to GET_DESCRIPTOR with the other figure.
    uint32_t slowReplyMicroseconds = 0;
    uint32_t slowDescriptorMicroseconds = 0;
    // Every UPLOAD answer comes this much later (on top of the above): a unit
    // that reads as slowly as it can without running into the host's
    // time-out for each transfer.
    uint32_t slowUploadMicroseconds = 0;

    // While busy, a GETSTATUS is stalled instead of held until the work is
    // done, as some ST boot-loaders do; the unit stays busy.
    bool stallStatusWhileBusy = false;
    // The bwPollTimeout of a busy answer, -1 for what the timing says.
    int64_t reportedPollMilliseconds = -1;
    // A DfuSe command or block never finishes: dfuDNBUSY for ever.
    bool staysBusy = false;
    // The state byte of every GETSTATUS and GETSTATE answer, -1 for the real one.
    int reportedState = -1;
    // GETSTATUS and UPLOAD answers this many bytes longer (or shorter).
    int replyLengthChange = 0;
    // After the zero-length DNLOAD the unit reports dfuIDLE and stays.
    bool leaveIgnored = false;

    // What the descriptors show; -1 or empty for the real unit's values.
    int transferSize = -1;        // wTransferSize
    int dfuVersion = -1;          // bcdDFUVersion
    int attributes = -1;          // bmAttributes of the DFU functional descriptor
    uint32_t alternateSettings = 0; // this many alternate settings (their names are the first one's)
    std::string alternateName;    // the name of every alternate setting
    bool oddLengthStrings = false; // string descriptors with one stray byte and an odd bLength
    // The alternate settings' names claim a bLength past their text and
    // carry junk code units there (a NUL, 0xFFFF, stray letters), as some
    // F42x/F43x boot-loaders send them.
    bool junkAfterNames = false;

    // The unit comes up from power-on in dfuERROR with errFIRMWARE, as
    // some F407 and F429 boot-loaders do.
    bool coldStartInError = false;
    // How the host hears of the unit's own resets (after new option bytes,
    // a leave, a read unprotect): the request in flight ends with the
    // device gone, with a transfer error (LIBUSB_ERROR_IO) or not at all
    // (a time-out) before the system notices it went.
    enum class ResetReport { noDevice, transferError, noAnswer };
    ResetReport resetReport = ResetReport::noDevice;
    // The whole configuration descriptor, as it stands, instead of the unit's.
    std::vector<uint8_t> configurationDescriptor;

    // Whether the `occurrence`-th class request `request` on the alternate
    // setting is stalled.
    bool stalls(uint8_t request, uint32_t occurrence, uint16_t alternateSetting) const;
    // Whether the device has dropped off the bus by its `transfers`-th control transfer.
    bool vanishesBy(uint32_t transfers) const;
    // How much later than it would the answer to `setup` comes.
    uint64_t lateness(const UsbSetupPacket &setup) const;
    // The request in flight when the unit resets itself, as the host hears it.
    ControlReply resetReply(uint64_t nowMicroseconds, uint32_t requestMicroseconds) const;
    // Whether writing the `blocksWritten`-th data block fails (half of it written).
    bool failsDataBlock(uint32_t blocksWritten) const;
    bool failsErase(uint32_t sectorStart) const;
    // What a GETSTATUS or GETSTATE shows of the state, and a busy answer of its bwPollTimeout.
    uint8_t shownState(uint8_t state) const;
    uint32_t shownPollMilliseconds(uint32_t pollMilliseconds) const;
    // A GETSTATUS or UPLOAD answer as it goes out, lengthened with `fill`.
    std::vector<uint8_t> shownReply(std::vector<uint8_t> answer, uint8_t fill) const;
};
