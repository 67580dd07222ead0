#pragma once

// The DFU 1.1 state machine of the emulated boot-loader with the DfuSe
// commands of ST's ROM (get commands, set address pointer, erase, read
// unprotect). A DNLOAD is run on the GETSTATUS that follows it, which answers
// busy; the work takes the time the timing says, on the memories the
// alternate setting reaches. It is written from the DFU 1.1 and DfuSe
// documents on its own, without the tool's protocol code, so that the two
// can disagree and a test notices.

#include "bootloaderfaults.h"
#include "bootloadermemory.h"
#include "bootloaderstatistics.h"
#include "bootloadertiming.h"
#include "controlreply.h"
#include "dfucodes.h"
#include "usbsetuppacket.h"

#include <cstdint>
#include <map>
#include <vector>

class DfuStateMachine : public DfuCodes
{
public:
    // What becomes of the unit once an answer is out: it starts afresh in
    // boot-loader mode at once (a host sees the same port again), resets
    // itself and drops off the bus (new option bytes, read unprotect), or
    // leaves DFU mode to run its firmware.
    enum class Aftermath { none, restart, systemReset, startFirmware };
    struct Answer
    {
        ControlReply reply;
        uint32_t busyMicroseconds = 0; // the work this answer started
        Aftermath aftermath = Aftermath::none;
    };

    DfuStateMachine(BootloaderMemory &memory, const BootloaderFaults &faults, const BootloaderTiming &timing,
                    BootloaderStatistics &statistics);

    // One DFU class request to the interface in `alternateSetting`.
    Answer request(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut, uint16_t alternateSetting);
    // Back to dfuIDLE with nothing pending and the pointer at the flash.
    void reset();
    // dfuERROR with `status`, as a unit that starts that way.
    void enterError(uint8_t status);

    uint8_t state() const { return state_; }
    uint8_t status() const { return status_; }

private:
    enum class Operation { none, command, write };

    ControlReply download(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut);
    ControlReply upload(const UsbSetupPacket &setup, uint16_t alternateSetting);
    ControlReply getStatus(uint16_t alternateSetting);
    ControlReply stall(Status status);
    // Runs the operation a DNLOAD left pending; returns its busy time.
    uint32_t execute(uint16_t alternateSetting);
    uint32_t executeCommand(uint16_t alternateSetting);
    uint32_t executeWrite(uint16_t alternateSetting);
    uint32_t eraseSectorAt(uint32_t address);
    // dfuERROR with `status`, after `busyMicroseconds` of work.
    uint32_t fail(uint8_t status, uint32_t busyMicroseconds);

    BootloaderMemory &memory_;
    const BootloaderFaults &faults_;
    const BootloaderTiming &timing_;
    BootloaderStatistics &statistics_;

    uint8_t state_ = dfuIdle;
    uint8_t status_ = ok;
    uint32_t addressPointer_ = BootloaderMemory::flashBase;
    Operation pending_ = Operation::none;
    uint16_t pendingBlock_ = 0;
    std::vector<uint8_t> pendingData_;
    std::map<uint8_t, uint32_t> requestOccurrences_;
    // Of the request being answered.
    uint32_t busyMicroseconds_ = 0;
    Aftermath aftermath_ = Aftermath::none;
};
