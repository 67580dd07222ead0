#include "dfustatemachine.h"

#include "usbpersonality.h"

#include <algorithm>

DfuStateMachine::DfuStateMachine(BootloaderMemory &memory, const BootloaderFaults &faults,
                                 const BootloaderTiming &timing, BootloaderStatistics &statistics)
    : memory_(memory), faults_(faults), timing_(timing), statistics_(statistics)
{
}

void DfuStateMachine::reset()
{
    state_ = dfuIdle;
    status_ = ok;
    pending_ = Operation::none;
    pendingData_.clear();
    addressPointer_ = BootloaderMemory::flashBase;
}

void DfuStateMachine::enterError(uint8_t status)
{
    state_ = dfuError;
    status_ = status;
}

ControlReply DfuStateMachine::stall(Status status)
{
    enterError(status);
    pending_ = Operation::none;
    return {ControlReply::stalled, {}, 0};
}

uint32_t DfuStateMachine::fail(uint8_t status, uint32_t busyMicroseconds)
{
    enterError(status);
    return busyMicroseconds;
}

DfuStateMachine::Answer DfuStateMachine::request(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut,
                                                 uint16_t alternateSetting)
{
    busyMicroseconds_ = 0;
    aftermath_ = Aftermath::none;
    auto answer = [this](ControlReply reply) { return Answer{std::move(reply), busyMicroseconds_, aftermath_}; };
    if ((setup.requestType & 0x1F) != 0x01 || setup.index != 0)
        return answer(stall(errStalledPacket));
    uint32_t occurrence = ++requestOccurrences_[setup.request];
    if (faults_.stalls(setup.request, occurrence, alternateSetting))
        return answer(stall(errStalledPacket));

    bool in = setup.isDeviceToHost();
    switch (setup.request) {
    case downloadRequest:
        if (in)
            break;
        return answer(download(setup, dataOut));
    case uploadRequest:
        if (!in)
            break;
        return answer(upload(setup, alternateSetting));
    case statusRequest:
        if (!in)
            break;
        return answer(getStatus(alternateSetting));
    case clearStatusRequest:
        if (in || state_ != dfuError)
            break;
        state_ = dfuIdle;
        status_ = ok;
        return answer({});
    case stateRequest:
        if (!in)
            break;
        return answer(ControlReply::carrying({faults_.shownState(state_)}, setup.length));
    case abortRequest:
        // In the SYNC states only GETSTATUS and GETSTATE are taken.
        if (in)
            break;
        if (state_ == dfuIdle || state_ == dfuDownloadIdle || state_ == dfuUploadIdle) {
            state_ = dfuIdle;
            pending_ = Operation::none;
            return answer({});
        }
        break;
    case detachRequest: // a boot-loader in DFU mode does not detach
    default:
        break;
    }
    return answer(stall(errStalledPacket));
}

ControlReply DfuStateMachine::download(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut)
{
    if (state_ != dfuIdle && state_ != dfuDownloadIdle)
        return stall(errStalledPacket);
    if (setup.length == 0) {
        // The end of the download: the device manifests and leaves DFU mode.
        // ST's boot-loaders take it in dfuIDLE as well.
        state_ = dfuManifestSync;
        return {};
    }
    if (setup.length > UsbPersonality::transferSize || dataOut.size() != setup.length)
        return stall(errStalledPacket);
    if (setup.value == 1)
        return stall(errStalledPacket);
    pending_ = setup.value == 0 ? Operation::command : Operation::write;
    pendingBlock_ = setup.value;
    pendingData_ = dataOut;
    state_ = dfuDownloadSync;
    return {};
}

ControlReply DfuStateMachine::upload(const UsbSetupPacket &setup, uint16_t alternateSetting)
{
    if (state_ != dfuIdle && state_ != dfuUploadIdle)
        return stall(errStalledPacket);
    if (setup.length > UsbPersonality::transferSize || setup.value == 1)
        return stall(errStalledPacket);
    if (setup.value >= 2 && setup.length < 2)
        return stall(errStalledPacket); // the ROM reads 2 to 2048 bytes at a time
    if (setup.value == 0) {
        state_ = dfuUploadIdle;
        return ControlReply::carrying({0x00, 0x21, 0x41, 0x92}, setup.length);
    }
    if (memory_.readProtected()) {
        enterError(errVendor); // nothing is sent; the reason waits in the status
        return {};
    }
    uint64_t address = uint64_t(addressPointer_) + uint64_t(setup.value - 2) * setup.length;
    if (address > 0xFFFFFFFFu)
        return stall(errTarget);
    // The option bytes are read only as their whole block, from its start.
    if (alternateSetting == 1
        && (address != BootloaderMemory::optionBytesBase || setup.length != BootloaderMemory::optionBytesSize))
        return stall(errTarget);
    const uint8_t *memory = memory_.at(alternateSetting, uint32_t(address), setup.length);
    if (memory == nullptr)
        return stall(errTarget);
    state_ = dfuUploadIdle;
    return {ControlReply::completed, faults_.shownReply(std::vector<uint8_t>(memory, memory + setup.length), 0xEE), 0};
}

ControlReply DfuStateMachine::getStatus(uint16_t alternateSetting)
{
    uint8_t reportedState = state_;
    uint8_t reportedStatus = status_;
    uint32_t busy = 0;
    if (state_ == dfuDownloadSync && faults_.staysBusy) {
        busy = std::max<uint32_t>(timing_.commandMicroseconds, 1000);
        reportedState = dfuDownloadBusy;
        reportedStatus = ok;
    } else if (state_ == dfuDownloadSync) {
        // A DfuSe device runs the downloaded command or block now: this
        // answer says busy, the next one tells the outcome.
        busy = execute(alternateSetting);
        reportedState = dfuDownloadBusy;
        reportedStatus = ok;
    } else if (state_ == dfuManifestSync && faults_.leaveIgnored) {
        state_ = dfuIdle;
        reportedState = dfuIdle;
    } else if (state_ == dfuManifestSync) {
        busy = timing_.manifestMicroseconds;
        reportedState = dfuManifest;
        if (alternateSetting == 0 && !memory_.validCodeAt(addressPointer_)) {
            // Nothing to start: the unit comes straight back in boot-loader
            // mode (a host sees the same port again, in dfuIDLE).
            aftermath_ = Aftermath::restart;
        } else {
            state_ = dfuManifestWaitReset;
            aftermath_ = Aftermath::startFirmware;
        }
    }
    uint32_t pollMilliseconds = 0;
    if (busy != 0 || reportedState == dfuDownloadBusy) {
        uint64_t reported = uint64_t(busy) * timing_.pollTimeoutPercent / 100;
        pollMilliseconds = uint32_t((reported + 999) / 1000);
        if (timing_.reportedPollLimitMilliseconds != 0)
            pollMilliseconds = std::min(pollMilliseconds, timing_.reportedPollLimitMilliseconds);
        pollMilliseconds = faults_.shownPollMilliseconds(pollMilliseconds);
        statistics_.reportedPollMicroseconds += uint64_t(pollMilliseconds) * 1000;
    }
    busyMicroseconds_ = busy;
    statistics_.busyMicroseconds += busy;
    reportedState = faults_.shownState(reportedState);
    std::vector<uint8_t> answer = {reportedStatus, uint8_t(pollMilliseconds & 0xFF),
                                   uint8_t((pollMilliseconds >> 8) & 0xFF), uint8_t((pollMilliseconds >> 16) & 0xFF),
                                   reportedState, 0};
    return {ControlReply::completed, faults_.shownReply(std::move(answer), 0), 0};
}

uint32_t DfuStateMachine::execute(uint16_t alternateSetting)
{
    Operation operation = pending_;
    pending_ = Operation::none;
    state_ = dfuDownloadIdle;
    status_ = ok;
    if (operation == Operation::command)
        return executeCommand(alternateSetting);
    if (operation == Operation::write)
        return executeWrite(alternateSetting);
    return 0;
}

uint32_t DfuStateMachine::executeCommand(uint16_t alternateSetting)
{
    const std::vector<uint8_t> &command = pendingData_;
    uint8_t code = command[0];
    // Under read protection the pointer may still be set; erasing, writing
    // and reading are refused.
    if (memory_.readProtected() && code != 0x00 && code != 0x21 && code != 0x92)
        return fail(errVendor, timing_.commandMicroseconds);
    uint32_t address = 0;
    if (command.size() == 5)
        address = uint32_t(command[1]) | uint32_t(command[2]) << 8 | uint32_t(command[3]) << 16
                | uint32_t(command[4]) << 24;

    switch (code) {
    case 0x00: // get commands: nothing to do
        return timing_.commandMicroseconds;
    case 0x21: { // set address pointer
        if (command.size() != 5)
            return fail(errTarget, timing_.commandMicroseconds);
        BootloaderMemory::Region current = BootloaderMemory::region(alternateSetting);
        if (address < current.base || address - current.base >= current.size)
            return fail(errTarget, timing_.commandMicroseconds);
        addressPointer_ = address;
        return timing_.commandMicroseconds;
    }
    case 0x41: // erase a sector, or the whole flash
        if (command.size() == 1) {
            // Write-protected sectors keep their content, and no error says so.
            memory_.eraseUnprotectedSectors();
            ++statistics_.massErases;
            return timing_.massEraseMicroseconds;
        }
        if (command.size() != 5)
            return fail(errTarget, timing_.commandMicroseconds);
        return eraseSectorAt(address);
    case 0x92: // read unprotect: the flash is wiped, then the unit resets
        if (command.size() != 1)
            return fail(errTarget, timing_.commandMicroseconds);
        memory_.removeReadProtection();
        aftermath_ = Aftermath::systemReset;
        return timing_.massEraseMicroseconds;
    default:
        return fail(errStalledPacket, timing_.commandMicroseconds);
    }
}

uint32_t DfuStateMachine::eraseSectorAt(uint32_t address)
{
    std::optional<BootloaderMemory::Sector> sector = BootloaderMemory::sectorAt(address);
    if (!sector)
        return fail(errTarget, timing_.commandMicroseconds);
    if (faults_.failsErase(sector->start))
        return fail(faults_.failStatus, timing_.commandMicroseconds);
    statistics_.erasedSectors.push_back(sector->start);
    // The ROM answers a write-protected sector as erased, and it is not.
    if (memory_.sectorWriteProtected(sector->index))
        return timing_.commandMicroseconds;
    memory_.eraseSector(*sector);
    if (sector->size == 16 * 1024)
        return timing_.erase16KiBMicroseconds;
    if (sector->size == 64 * 1024)
        return timing_.erase64KiBMicroseconds;
    return timing_.erase128KiBMicroseconds;
}

uint32_t DfuStateMachine::executeWrite(uint16_t alternateSetting)
{
    const std::vector<uint8_t> &data = pendingData_;
    uint32_t busy = uint32_t((data.size() + 3) / 4) * timing_.programMicrosecondsPerWord;
    ++statistics_.dataBlocksWritten;
    bool injected = faults_.failsDataBlock(statistics_.dataBlocksWritten);
    size_t writable = injected ? data.size() / 2 : data.size();

    uint64_t address = uint64_t(addressPointer_) + uint64_t(pendingBlock_ - 2) * data.size();
    if (address > 0xFFFFFFFFu)
        return fail(errTarget, busy);
    uint8_t *memory = memory_.at(alternateSetting, uint32_t(address), uint32_t(data.size()));
    if (memory == nullptr)
        return fail(errTarget, busy);

    if (alternateSetting == 0) {
        if (memory_.readProtected())
            return fail(errVendor, busy);
        if (!memory_.programFlash(uint32_t(address), data.data(), writable))
            return fail(errProg, busy);
    } else if (alternateSetting == 2) {
        if (!memory_.programOtp(uint32_t(address), data.data(), writable))
            return fail(errProg, busy);
    } else {
        std::copy(data.begin(), data.begin() + long(writable), memory);
        // New option bytes take effect through a system reset: the unit
        // drops off the bus after this answer and starts afresh.
        if (alternateSetting == 1 && !injected)
            aftermath_ = Aftermath::systemReset;
    }
    if (injected)
        return fail(faults_.failStatus, busy);
    return busy;
}
