#include "bootloadermodel.h"

#include <algorithm>

namespace {

// Standard requests the boot-loader answers.
constexpr uint8_t getStatusRequest = 0;
constexpr uint8_t getDescriptorRequest = 6;
constexpr uint8_t getConfigurationRequest = 8;
constexpr uint8_t setConfigurationRequest = 9;
constexpr uint8_t getInterfaceRequest = 10;
constexpr uint8_t setInterfaceRequest = 11;

// DFU class requests.
constexpr uint8_t detachRequest = 0;
constexpr uint8_t downloadRequest = 1;
constexpr uint8_t uploadRequest = 2;
constexpr uint8_t statusRequest = 3;
constexpr uint8_t clearStatusRequest = 4;
constexpr uint8_t stateRequest = 5;
constexpr uint8_t abortRequest = 6;

constexpr uint16_t vendorId = 0x0483;
constexpr uint16_t productId = 0xDF11;
constexpr uint16_t deviceRelease = 0x2200;
constexpr uint8_t firstAlternateNameString = 4;
constexpr uint16_t virtualComPortProductId = 0x5740;

// Flash sectors of the part: four of 16 KiB, one of 64 KiB, seven of 128 KiB.
constexpr uint32_t sectorSizes[] = {
    16 * 1024, 16 * 1024, 16 * 1024, 16 * 1024, 64 * 1024,
    128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024, 128 * 1024,
};

void putWord(std::vector<uint8_t> &bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value & 0xFF));
    bytes.push_back(uint8_t(value >> 8));
}

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, uint16_t length)
{
    if (bytes.size() > length)
        bytes.resize(length);
    return bytes;
}

} // namespace

BootloaderModel::BootloaderModel(std::string serial) : serial_(std::move(serial)) {}

void BootloaderModel::becomeOtherDevice(uint16_t vendorId, uint16_t productId, bool runtimeDfu)
{
    other_ = OtherDevice{vendorId, productId, runtimeDfu};
    alternateSettingCount_ = 1;
}

BootloaderModel::Memories &BootloaderModel::memories() const
{
    if (!memories_) {
        memories_ = std::make_unique<Memories>();
        memories_->flash.assign(flashSize, 0xFF);
        memories_->otp.assign(otpDataSize + otpLockSize, 0xFF);
        memories_->optionBytes.assign(optionBytesSize, 0xFF);
        memories_->optionBytes[0] = 0xED; // user options as shipped
        memories_->optionBytes[1] = readProtectionOff;
        memories_->optionBytes[9] = 0x0F; // no sector write-protected
        memories_->feature.assign(featureSize, 0xFF);
    }
    return *memories_;
}

std::vector<std::string> BootloaderModel::alternateSettingNames()
{
    return {
        "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
        "@Option Bytes  /0x1FFFC000/01*016 e",
        "@OTP Memory /0x1FFF7800/01*512 e,01*016 e",
        "@Device Feature/0xFFFF0000/01*004 e",
    };
}

std::vector<uint8_t> BootloaderModel::deviceDescriptor() const
{
    std::vector<uint8_t> bytes = {18, 1};
    putWord(bytes, other_ ? 0x0200 : 0x0100); // bcdUSB
    if (other_ && other_->productId == virtualComPortProductId)
        bytes.insert(bytes.end(), {2, 0, 0, 64}); // communications device class
    else
        bytes.insert(bytes.end(), {0, 0, 0, 64});
    putWord(bytes, other_ ? other_->vendorId : vendorId);
    putWord(bytes, other_ ? other_->productId : productId);
    putWord(bytes, other_ ? 0x0200 : deviceRelease);
    bytes.insert(bytes.end(), {1, 2, 3, 1});
    return bytes;
}

std::vector<uint8_t> BootloaderModel::otherConfigurationDescriptor() const
{
    std::vector<uint8_t> bytes;
    if (other_->runtimeDfu) {
        // An application with a DFU interface in run-time mode (protocol 1)
        // beside its own vendor-specific one.
        bytes = {9, 2, 0, 0, 2, 1, 0, 0x80, 50,
                 9, 4, 0, 0, 2, 0xFF, 0x00, 0x00, 0,
                 7, 5, 0x81, 0x02, 64, 0, 0,
                 7, 5, 0x01, 0x02, 64, 0, 0,
                 9, 4, 1, 0, 0, 0xFE, 0x01, 0x01, 4,
                 9, 0x21, 0x0B, 0xFF, 0x00, 0x00, 0x08, 0x1A, 0x01};
    } else if (other_->productId == virtualComPortProductId) {
        // CDC ACM: a communications interface with its functional
        // descriptors and interrupt endpoint, and a data interface.
        bytes = {9, 2, 0, 0, 2, 1, 0, 0xC0, 50,
                 9, 4, 0, 0, 1, 0x02, 0x02, 0x01, 0,
                 5, 0x24, 0x00, 0x10, 0x01,
                 5, 0x24, 0x01, 0x00, 0x01,
                 4, 0x24, 0x02, 0x02,
                 5, 0x24, 0x06, 0x00, 0x01,
                 7, 5, 0x82, 0x03, 8, 0, 0x10,
                 9, 4, 1, 0, 2, 0x0A, 0x00, 0x00, 0,
                 7, 5, 0x01, 0x02, 64, 0, 0,
                 7, 5, 0x81, 0x02, 64, 0, 0};
    } else {
        // A debug probe: one vendor-specific interface with bulk endpoints.
        bytes = {9, 2, 0, 0, 1, 1, 0, 0x80, 50,
                 9, 4, 0, 0, 2, 0xFF, 0xFF, 0xFF, 4,
                 7, 5, 0x81, 0x02, 64, 0, 0,
                 7, 5, 0x01, 0x02, 64, 0, 0};
    }
    bytes[2] = uint8_t(bytes.size() & 0xFF);
    bytes[3] = uint8_t(bytes.size() >> 8);
    return bytes;
}

std::vector<uint8_t> BootloaderModel::configurationDescriptor() const
{
    if (other_)
        return otherConfigurationDescriptor();
    if (!faults.configurationDescriptor.empty())
        return faults.configurationDescriptor;
    std::vector<uint8_t> bytes = {9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
    if (faults.alternateSettings != 0) {
        // As many as fit in a configuration descriptor, all named alike.
        uint32_t count = std::min<uint32_t>(faults.alternateSettings, (0xFFFF - 9 - 9) / 9);
        for (uint32_t alternate = 0; alternate < count; ++alternate)
            bytes.insert(bytes.end(), {9, 4, 0, uint8_t(alternate), 0, 0xFE, 0x01, 0x02, firstAlternateNameString});
    } else {
        for (uint8_t alternate = 0; alternate < alternateSettingCount_; ++alternate)
            bytes.insert(bytes.end(), {9, 4, 0, alternate, 0, 0xFE, 0x01, 0x02,
                                       uint8_t(firstAlternateNameString + alternate)});
    }
    // DFU functional descriptor: will detach, can upload, can download,
    // not manifestation-tolerant.
    bytes.insert(bytes.end(), {9, 0x21, uint8_t(faults.attributes >= 0 ? faults.attributes : 0x0B)});
    putWord(bytes, 255); // wDetachTimeOut
    putWord(bytes, uint16_t(faults.transferSize >= 0 ? faults.transferSize : transferSize));
    putWord(bytes, uint16_t(faults.dfuVersion >= 0 ? faults.dfuVersion : 0x011A));
    bytes[2] = uint8_t(bytes.size() & 0xFF);
    bytes[3] = uint8_t(bytes.size() >> 8);
    return bytes;
}

std::vector<uint8_t> BootloaderModel::stringDescriptor(uint8_t index) const
{
    if (index == 0)
        return {4, 3, 0x09, 0x04}; // English (United States)
    std::string text;
    if (index == 1)
        text = "STMicroelectronics";
    else if (index == 2 && other_)
        text = other_->runtimeDfu                           ? "STM32 Application"
             : other_->productId == virtualComPortProductId ? "STM32 Virtual ComPort"
                                                            : "STM32 STLink";
    else if (index == 2)
        text = "STM32  BOOTLOADER";
    else if (index == 3)
        text = serial_;
    else if (index == 4 && other_)
        text = other_->runtimeDfu ? "DFU run-time" : "ST Link";
    else if (other_)
        return {};
    else if (index >= firstAlternateNameString && index < firstAlternateNameString + alternateSettingCount_)
        text = faults.alternateName.empty() ? alternateSettingNames()[index - firstAlternateNameString]
                                            : faults.alternateName;
    else
        return {};
    text = text.substr(0, 126); // what fits in a string descriptor
    std::vector<uint8_t> bytes = {uint8_t(2 + 2 * text.size()), 3};
    for (char c : text)
        putWord(bytes, uint8_t(c));
    if (faults.junkAfterNames && !other_ && index >= firstAlternateNameString && text.size() <= 120) {
        for (uint16_t junk : {0x0000, 0xFFFF, 0x0041, 0x00E9, 0x0001, 0x0030})
            putWord(bytes, junk);
        bytes[0] = uint8_t(bytes.size());
    }
    if (faults.oddLengthStrings) {
        bytes.push_back('!');
        bytes[0] = uint8_t(bytes.size());
    }
    return bytes;
}

void BootloaderModel::attach()
{
    attached_ = true;
    runsFirmware_ = false;
    leaving_ = false;
    powerOn();
}

void BootloaderModel::powerOn()
{
    reset();
    if (faults.coldStartInError) {
        state_ = dfuError;
        status_ = errFirmware;
    }
}

bool BootloaderModel::sectorWriteProtected(uint32_t sector) const
{
    uint16_t notProtected = uint16_t(optionBytes()[8] | optionBytes()[9] << 8);
    return sector < sectorCount && (notProtected & (1u << sector)) == 0;
}

void BootloaderModel::setWriteProtectedSectors(uint16_t mask)
{
    uint16_t notProtected = uint16_t(~mask & 0x0FFF);
    optionBytes()[8] = uint8_t(notProtected & 0xFF);
    optionBytes()[9] = uint8_t((optionBytes()[9] & 0xF0) | (notProtected >> 8));
}

uint32_t BootloaderModel::sectorIndexAt(uint32_t address)
{
    uint32_t start = flashBase;
    for (uint32_t index = 0; index < sectorCount; ++index) {
        if (address >= start && address - start < sectorSizes[index])
            return index;
        start += sectorSizes[index];
    }
    return sectorCount;
}

ControlReply BootloaderModel::resetReply(uint64_t nowMicroseconds)
{
    attached_ = false;
    switch (faults.resetReport) {
    case BootloaderFaults::ResetReport::transferError:
        return {ControlReply::failed, {}, nowMicroseconds + timing.requestMicroseconds};
    case BootloaderFaults::ResetReport::noAnswer:
        return {ControlReply::unanswered, {}, nowMicroseconds + 3600ull * 1000000};
    default:
        return {ControlReply::gone, {}, nowMicroseconds};
    }
}

void BootloaderModel::reset()
{
    state_ = dfuIdle;
    status_ = ok;
    pending_ = Operation::none;
    pendingData_.clear();
    addressPointer_ = flashBase;
    alternateSetting_ = 0;
    busyUntil_ = 0;
}

ControlReply BootloaderModel::setInterface(uint16_t interfaceNumber, uint16_t alternateSetting,
                                           uint64_t nowMicroseconds)
{
    UsbSetupPacket setup;
    setup.requestType = 0x01;
    setup.request = setInterfaceRequest;
    setup.value = alternateSetting;
    setup.index = interfaceNumber;
    return control(setup, {}, nowMicroseconds);
}

ControlReply BootloaderModel::control(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut,
                                      uint64_t nowMicroseconds)
{
    if (!attached_)
        return {ControlReply::gone, {}, nowMicroseconds};
    if (leaving_) { // the unit left DFU mode after its last answer
        leaving_ = false;
        return resetReply(nowMicroseconds);
    }
    ++statistics.controlTransfers;
    if (faults.vanishAfterTransfers != 0 && statistics.controlTransfers > faults.vanishAfterTransfers) {
        attached_ = false;
        return {ControlReply::gone, {}, nowMicroseconds};
    }

    bool busy = nowMicroseconds < busyUntil_;
    if (busy && faults.stallStatusWhileBusy && setup.requestType == 0xA1 && setup.request == statusRequest) {
        ++statistics.classRequests[setup.request];
        return {ControlReply::stalled, {}, nowMicroseconds + timing.requestMicroseconds};
    }
    // A busy device answers nothing until its operation is done.
    uint64_t start = std::max(nowMicroseconds, busyUntil_);
    busyUntil_ = 0;
    pendingBusyMicroseconds_ = 0;

    ControlReply reply;
    switch (setup.requestType & 0x60) {
    case 0x00: reply = standardRequest(setup); break;
    case 0x20: reply = classRequest(setup, dataOut); break;
    default: reply = {ControlReply::stalled, {}, 0}; break;
    }

    // Only DFU requests are charged wire time: the descriptors a host reads
    // to list the unit come from its own cache (sysfs) in the common case,
    // and a listing of the emulated bus stays as quick as the program's
    // polling needs.
    bool dfuRequest = (setup.requestType & 0x60) == 0x20;
    uint64_t bytes = setup.isDeviceToHost() ? reply.data.size() : dataOut.size();
    uint64_t wire = dfuRequest ? timing.requestMicroseconds + bytes * timing.nanosecondsPerByte / 1000 : 0;
    statistics.transferMicroseconds += wire;
    uint64_t late = dfuRequest ? faults.slowReplyMicroseconds
                  : setup.request == getDescriptorRequest ? faults.slowDescriptorMicroseconds : 0;
    if (dfuRequest && setup.request == uploadRequest)
        late += faults.slowUploadMicroseconds;
    reply.completionMicroseconds = start + wire + late;
    busyUntil_ = reply.completionMicroseconds + pendingBusyMicroseconds_;
    return reply;
}

ControlReply BootloaderModel::standardRequest(const UsbSetupPacket &setup)
{
    switch (setup.request) {
    case getDescriptorRequest: {
        if (setup.requestType != 0x80)
            break;
        uint8_t type = uint8_t(setup.value >> 8);
        uint8_t index = uint8_t(setup.value & 0xFF);
        std::vector<uint8_t> bytes;
        if (type == 1 && index == 0)
            bytes = deviceDescriptor();
        else if (type == 2 && index == 0)
            bytes = configurationDescriptor();
        else if (type == 3)
            bytes = stringDescriptor(index);
        if (bytes.empty())
            break;
        return {ControlReply::completed, truncated(bytes, setup.length), 0};
    }
    case getStatusRequest:
        if (!setup.isDeviceToHost())
            break;
        return {ControlReply::completed, truncated({1, 0}, setup.length), 0}; // self-powered
    case getConfigurationRequest:
        return {ControlReply::completed, truncated({configuration_}, setup.length), 0};
    case setConfigurationRequest:
        if (setup.value > 1)
            break;
        configuration_ = uint8_t(setup.value);
        return {};
    case getInterfaceRequest:
        return {ControlReply::completed, truncated({uint8_t(alternateSetting_)}, setup.length), 0};
    case setInterfaceRequest:
        if (setup.index != 0 || setup.value >= alternateSettingCount_)
            break;
        alternateSetting_ = setup.value;
        return {};
    default:
        break;
    }
    return {ControlReply::stalled, {}, 0};
}

ControlReply BootloaderModel::stall(Status status)
{
    state_ = dfuError;
    status_ = status;
    pending_ = Operation::none;
    return {ControlReply::stalled, {}, 0};
}

bool BootloaderModel::stallInjected(uint8_t request)
{
    uint32_t occurrence = ++requestOccurrences_[request];
    if (faults.stallRequest != request)
        return false;
    if (faults.stallAlternateSetting >= 0 && faults.stallAlternateSetting != alternateSetting_)
        return false;
    return faults.stallOccurrence == 0 || faults.stallOccurrence == occurrence;
}

ControlReply BootloaderModel::classRequest(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut)
{
    ++statistics.classRequests[setup.request];
    if (other_)
        return {ControlReply::stalled, {}, 0}; // no DFU interface to ask
    if ((setup.requestType & 0x1F) != 0x01 || setup.index != 0)
        return stall(errStalledPacket);
    if (stallInjected(setup.request))
        return stall(errStalledPacket);

    bool in = setup.isDeviceToHost();
    switch (setup.request) {
    case downloadRequest:
        if (in)
            break;
        return download(setup, dataOut);
    case uploadRequest:
        if (!in)
            break;
        return upload(setup);
    case statusRequest:
        if (!in)
            break;
        return getStatus();
    case clearStatusRequest:
        if (in || state_ != dfuError)
            break;
        state_ = dfuIdle;
        status_ = ok;
        return {};
    case stateRequest:
        if (!in)
            break;
        return {ControlReply::completed,
                truncated({faults.reportedState >= 0 ? uint8_t(faults.reportedState) : state_}, setup.length), 0};
    case abortRequest:
        // In the SYNC states only GETSTATUS and GETSTATE are taken.
        if (in)
            break;
        if (state_ == dfuIdle || state_ == dfuDownloadIdle || state_ == dfuUploadIdle) {
            state_ = dfuIdle;
            pending_ = Operation::none;
            return {};
        }
        break;
    case detachRequest: // a boot-loader in DFU mode does not detach
    default:
        break;
    }
    return stall(errStalledPacket);
}

ControlReply BootloaderModel::download(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut)
{
    if (state_ != dfuIdle && state_ != dfuDownloadIdle)
        return stall(errStalledPacket);
    if (setup.length == 0) {
        // The end of the download: the device manifests and leaves DFU mode.
        // ST's boot-loaders take it in dfuIDLE as well.
        state_ = dfuManifestSync;
        return {};
    }
    if (setup.length > transferSize || dataOut.size() != setup.length)
        return stall(errStalledPacket);
    if (setup.value == 1)
        return stall(errStalledPacket);
    pending_ = setup.value == 0 ? Operation::command : Operation::write;
    pendingBlock_ = setup.value;
    pendingData_ = dataOut;
    state_ = dfuDownloadSync;
    return {};
}

ControlReply BootloaderModel::upload(const UsbSetupPacket &setup)
{
    if (state_ != dfuIdle && state_ != dfuUploadIdle)
        return stall(errStalledPacket);
    if (setup.length > transferSize || setup.value == 1)
        return stall(errStalledPacket);
    if (setup.value >= 2 && setup.length < 2)
        return stall(errStalledPacket); // the ROM reads 2 to 2048 bytes at a time
    if (setup.value == 0) {
        state_ = dfuUploadIdle;
        return {ControlReply::completed, truncated({0x00, 0x21, 0x41, 0x92}, setup.length), 0};
    }
    if (readProtected()) {
        // Nothing is sent; the reason waits in the status.
        state_ = dfuError;
        status_ = errVendor;
        return {};
    }
    uint64_t address = uint64_t(addressPointer_) + uint64_t(setup.value - 2) * setup.length;
    if (address > 0xFFFFFFFFu)
        return stall(errTarget);
    // The option bytes are read only as their whole block, from its start.
    if (alternateSetting_ == 1 && (address != optionBytesBase || setup.length != optionBytesSize))
        return stall(errTarget);
    const uint8_t *memory = memoryAt(uint32_t(address), setup.length);
    if (memory == nullptr)
        return stall(errTarget);
    state_ = dfuUploadIdle;
    std::vector<uint8_t> data(memory, memory + setup.length);
    data.resize(size_t(std::max<int64_t>(0, int64_t(data.size()) + faults.replyLengthChange)), 0xEE);
    return {ControlReply::completed, data, 0};
}

ControlReply BootloaderModel::getStatus()
{
    uint8_t reportedState = state_;
    uint8_t reportedStatus = status_;
    uint32_t busy = 0;
    if (state_ == dfuDownloadSync && faults.staysBusy) {
        busy = std::max<uint32_t>(timing.commandMicroseconds, 1000);
        reportedState = dfuDownloadBusy;
        reportedStatus = ok;
    } else if (state_ == dfuDownloadSync) {
        // A DfuSe device runs the downloaded command or block now: this
        // answer says busy, the next one tells the outcome.
        busy = execute();
        reportedState = dfuDownloadBusy;
        reportedStatus = ok;
    } else if (state_ == dfuManifestSync && faults.leaveIgnored) {
        state_ = dfuIdle;
        reportedState = dfuIdle;
    } else if (state_ == dfuManifestSync) {
        busy = timing.manifestMicroseconds;
        reportedState = dfuManifest;
        if (alternateSetting_ == 0 && !validCodeAt(addressPointer_)) {
            // Nothing to start: the unit comes straight back in boot-loader
            // mode (a host sees the same port again, in dfuIDLE).
            powerOn();
        } else {
            state_ = dfuManifestWaitReset;
            runsFirmware_ = true;
            leaving_ = true;
        }
    }
    uint32_t pollMilliseconds = 0;
    if (busy != 0 || reportedState == dfuDownloadBusy) {
        uint64_t reported = uint64_t(busy) * timing.pollTimeoutPercent / 100;
        pollMilliseconds = uint32_t((reported + 999) / 1000);
        if (timing.reportedPollLimitMilliseconds != 0)
            pollMilliseconds = std::min(pollMilliseconds, timing.reportedPollLimitMilliseconds);
        if (faults.reportedPollMilliseconds >= 0)
            pollMilliseconds = uint32_t(std::min<int64_t>(faults.reportedPollMilliseconds, 0xFFFFFF));
        statistics.reportedPollMicroseconds += uint64_t(pollMilliseconds) * 1000;
    }
    pendingBusyMicroseconds_ = busy;
    statistics.busyMicroseconds += busy;
    if (faults.reportedState >= 0)
        reportedState = uint8_t(faults.reportedState);
    std::vector<uint8_t> answer = {reportedStatus, uint8_t(pollMilliseconds & 0xFF),
                                   uint8_t((pollMilliseconds >> 8) & 0xFF), uint8_t((pollMilliseconds >> 16) & 0xFF),
                                   reportedState, 0};
    answer.resize(size_t(std::max<int64_t>(0, int64_t(answer.size()) + faults.replyLengthChange)), 0);
    return {ControlReply::completed, answer, 0};
}

uint32_t BootloaderModel::execute()
{
    Operation operation = pending_;
    pending_ = Operation::none;
    state_ = dfuDownloadIdle;
    status_ = ok;
    if (operation == Operation::command)
        return executeCommand();
    if (operation == Operation::write)
        return executeWrite();
    return 0;
}

uint32_t BootloaderModel::executeCommand()
{
    auto fail = [this](Status status) {
        state_ = dfuError;
        status_ = status;
        return timing.commandMicroseconds;
    };
    const std::vector<uint8_t> &command = pendingData_;
    uint8_t code = command[0];
    // Under read protection the pointer may still be set; erasing, writing
    // and reading are refused.
    if (readProtected() && code != 0x00 && code != 0x21 && code != 0x92)
        return fail(errVendor);
    uint32_t address = 0;
    if (command.size() == 5)
        address = uint32_t(command[1]) | uint32_t(command[2]) << 8 | uint32_t(command[3]) << 16
                | uint32_t(command[4]) << 24;

    switch (code) {
    case 0x00: // get commands: nothing to do
        return timing.commandMicroseconds;
    case 0x21: { // set address pointer
        if (command.size() != 5)
            return fail(errTarget);
        Region current = region();
        if (address < current.base || address - current.base >= current.size)
            return fail(errTarget);
        addressPointer_ = address;
        return timing.commandMicroseconds;
    }
    case 0x41: // erase a sector, or the whole flash
        if (command.size() == 1) {
            // Write-protected sectors keep their content, and no error says so.
            uint32_t start = 0;
            for (uint32_t index = 0; index < sectorCount; start += sectorSizes[index], ++index)
                if (!sectorWriteProtected(index))
                    std::fill(flash().begin() + start, flash().begin() + start + sectorSizes[index], 0xFF);
            ++statistics.massErases;
            return timing.massEraseMicroseconds;
        }
        if (command.size() != 5)
            return fail(errTarget);
        return eraseSectorAt(address);
    case 0x92: // read unprotect: the flash is wiped, then the unit resets
        if (command.size() != 1)
            return fail(errTarget);
        std::fill(flash().begin(), flash().end(), 0xFF);
        setReadProtected(false);
        leaving_ = true;
        return timing.massEraseMicroseconds;
    default:
        return fail(errStalledPacket);
    }
}

uint32_t BootloaderModel::eraseSectorAt(uint32_t address)
{
    if (address < flashBase || address - flashBase >= flashSize) {
        state_ = dfuError;
        status_ = errTarget;
        return timing.commandMicroseconds;
    }
    uint32_t start = flashBase;
    for (uint32_t size : sectorSizes) {
        if (address < start + size) {
            if (faults.failEraseAddress != 0 && faults.failEraseAddress == start) {
                state_ = dfuError;
                status_ = faults.failStatus;
                return timing.commandMicroseconds;
            }
            statistics.erasedSectors.push_back(start);
            // The ROM answers a write-protected sector as erased, and it is not.
            if (sectorWriteProtected(sectorIndexAt(start)))
                return timing.commandMicroseconds;
            std::fill(flash().begin() + (start - flashBase), flash().begin() + (start - flashBase + size), 0xFF);
            if (size == 16 * 1024)
                return timing.erase16KiBMicroseconds;
            if (size == 64 * 1024)
                return timing.erase64KiBMicroseconds;
            return timing.erase128KiBMicroseconds;
        }
        start += size;
    }
    return 0;
}

uint32_t BootloaderModel::executeWrite()
{
    const std::vector<uint8_t> &data = pendingData_;
    uint32_t busy = uint32_t((data.size() + 3) / 4) * timing.programMicrosecondsPerWord;
    auto fail = [this, busy](uint8_t status) {
        state_ = dfuError;
        status_ = status;
        return busy;
    };
    ++statistics.dataBlocksWritten;
    bool injected = faults.failDataBlock != 0 && statistics.dataBlocksWritten == faults.failDataBlock;
    size_t writable = injected ? data.size() / 2 : data.size();

    uint64_t address = uint64_t(addressPointer_) + uint64_t(pendingBlock_ - 2) * data.size();
    if (address > 0xFFFFFFFFu)
        return fail(errTarget);
    uint8_t *memory = memoryAt(uint32_t(address), uint32_t(data.size()));
    if (memory == nullptr)
        return fail(errTarget);

    if (alternateSetting_ == 0) {
        if (readProtected())
            return fail(errVendor);
        // A write-protected sector is left as it is, without an error.
        bool protectedPart = sectorWriteProtected(sectorIndexAt(uint32_t(address)))
            || sectorWriteProtected(sectorIndexAt(uint32_t(address + data.size() - 1)));
        for (size_t i = 0; i < writable; ++i) {
            if (protectedPart && sectorWriteProtected(sectorIndexAt(uint32_t(address + i))))
                continue;
            if (memory[i] != 0xFF && data[i] != 0xFF)
                return fail(errProg); // flash must be erased before it is programmed
            memory[i] = data[i];
        }
    } else if (alternateSetting_ == 2) {
        uint32_t offset = uint32_t(address) - otpBase;
        for (size_t i = 0; i < writable; ++i, ++offset) {
            if (offset < otpDataSize && otp()[otpDataSize + offset / otpBlockSize] == 0x00)
                return fail(errProg); // the block is locked
            memory[i] &= data[i];     // OTP bits only ever go from 1 to 0
        }
    } else {
        std::copy(data.begin(), data.begin() + long(writable), memory);
        // New option bytes take effect through a system reset: the unit
        // drops off the bus after this answer and starts afresh.
        if (alternateSetting_ == 1 && !injected)
            leaving_ = true;
    }
    if (injected)
        return fail(faults.failStatus);
    return busy;
}

bool BootloaderModel::validCodeAt(uint32_t address) const
{
    // An erased vector table: the first word, the initial stack pointer,
    // reads as all ones.
    if (address < flashBase || address - flashBase > flashSize - 4)
        return true;
    const uint8_t *word = flash().data() + (address - flashBase);
    return !(word[0] == 0xFF && word[1] == 0xFF && word[2] == 0xFF && word[3] == 0xFF);
}

BootloaderModel::Region BootloaderModel::region() const
{
    switch (alternateSetting_) {
    case 0: return {flashBase, flashSize};
    case 1: return {optionBytesBase, optionBytesSize};
    case 2: return {otpBase, otpDataSize + otpLockSize};
    default: return {featureBase, featureSize};
    }
}

uint8_t *BootloaderModel::memoryAt(uint32_t address, uint32_t length)
{
    Region current = region();
    if (address < current.base || uint64_t(address) + length > uint64_t(current.base) + current.size)
        return nullptr;
    uint32_t offset = address - current.base;
    switch (alternateSetting_) {
    case 0: return flash().data() + offset;
    case 1: return optionBytes().data() + offset;
    case 2: return otp().data() + offset;
    default: return memories().feature.data() + offset;
    }
}
