#include "dfusesession.h"

#include "dfuprotocol.h"
#include "exitcodes.h"
#include "hextext.h"
#include "uploadplan.h"

#include <algorithm>

namespace {

std::string sizeText(uint32_t bytes)
{
    if (bytes % 1024 == 0)
        return std::to_string(bytes / 1024) + " KiB";
    return std::to_string(bytes) + " bytes";
}

} // namespace

DfuseSession::DfuseSession(UsbDeviceHandle &handle, const DfuInterface &interface, const MemoryLayout &layout,
                           Clock &clock, ProgressReporter &progress, std::ostream &out)
    : handle_(handle), interface_(interface), layout_(layout), clock_(clock), progress_(progress), out_(out),
      transferSize_(interface.functional.transferSize)
{
}

UsbSetupPacket DfuseSession::classRequest(uint8_t request, uint16_t value, uint16_t length, bool in) const
{
    UsbSetupPacket setup;
    setup.requestType = in ? dfu::requestTypeClassIn : dfu::requestTypeClassOut;
    setup.request = request;
    setup.value = value;
    setup.index = interface_.interfaceNumber;
    setup.length = length;
    return setup;
}

TransferResult DfuseSession::controlIn(uint8_t request, uint16_t value, uint16_t length, std::vector<uint8_t> &data,
                                       unsigned timeoutMilliseconds)
{
    ++controlTransfers_;
    return handle_.controlIn(classRequest(request, value, length, true), data, timeoutMilliseconds);
}

TransferResult DfuseSession::controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t> &data,
                                        unsigned timeoutMilliseconds)
{
    ++controlTransfers_;
    return handle_.controlOut(classRequest(request, value, uint16_t(data.size()), false), data, timeoutMilliseconds);
}

uint64_t DfuseSession::eraseDeadlineMicroseconds(uint32_t sectorSize)
{
    // 800 ms for 16 KiB, 2.4 s for 64 KiB, 4 s for 128 KiB: at most about
    // 32 us per byte, and never less than the 800 ms of the smallest sector.
    uint64_t maximum = std::max<uint64_t>(800000, uint64_t(sectorSize) * 32);
    return maximum * 3 / 2 + 1000000;
}

uint64_t DfuseSession::massEraseDeadlineMicroseconds(uint64_t flashSize)
{
    // 32 s for each MiB (a bank), at least one bank.
    uint64_t banks = std::max<uint64_t>(1, (flashSize + 0xFFFFF) / 0x100000);
    return banks * 32000000 * 3 / 2 + 1000000;
}

uint64_t DfuseSession::writeDeadlineMicroseconds(uint32_t bytes)
{
    return uint64_t(bytes) * 100 * 3 / 2 + 1000000; // 100 us per byte
}

std::string DfuseSession::secondsText(uint64_t microseconds)
{
    return std::to_string((microseconds + 500000) / 1000000) + " s";
}

void DfuseSession::transferFailed(const std::string &context, const std::string &request,
                                  const TransferResult &result)
{
    int code = result.status == TransferResult::accessDenied ? exitcode::accessDenied : exitcode::ioError;
    if (result.status == TransferResult::stalled) {
        // A stalled request leaves the device in dfuERROR with the reason in
        // its status; ask for it, then clear it for the next session.
        std::vector<uint8_t> reply;
        TransferResult asked = controlIn(dfu::requestGetStatus, 0, 6, reply, timeoutMilliseconds);
        if (asked.isOk() && reply.size() >= 6 && reply[4] == dfu::dfuERROR) {
            controlOut(dfu::requestClearStatus, 0, {}, timeoutMilliseconds);
            if (reply[0] == dfu::errVENDOR)
                deviceError(context, reply[0]);
            throw ToolError(code, context + ": the device refused " + request + " and reports "
                                      + dfu::statusName(reply[0]) + " (" + dfu::statusMeaning(reply[0]) + ")");
        }
    }
    throw ToolError(code, context + ": " + request + " failed: " + result.describe());
}

void DfuseSession::deviceError(const std::string &context, uint8_t status)
{
    if (status == dfu::errVENDOR)
        throw ToolError(exitcode::ioError,
                        context + ": device reported errVENDOR: the unit's memory is read-protected. It cannot be "
                                  "read or written until the protection is removed, and removing it "
                                  "(-s 0x08000000:unprotect) erases the whole flash.");
    throw ToolError(exitcode::ioError, context + ": device reported " + dfu::statusName(status) + " ("
                                           + dfu::statusMeaning(status) + ")");
}

DfuseSession::Status DfuseSession::getStatus(const std::string &context)
{
    std::vector<uint8_t> reply;
    TransferResult result = controlIn(dfu::requestGetStatus, 0, 6, reply, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "GETSTATUS", result);
    if (reply.size() != 6)
        throw ToolError(exitcode::protocolError, context + ": GETSTATUS answered " + std::to_string(reply.size())
                                                     + " bytes instead of 6");
    Status status;
    status.status = reply[0];
    status.pollTimeoutMilliseconds = uint32_t(reply[1]) | uint32_t(reply[2]) << 8 | uint32_t(reply[3]) << 16;
    status.state = reply[4];
    return status;
}

uint8_t DfuseSession::getState(const std::string &context)
{
    std::vector<uint8_t> reply;
    TransferResult result = controlIn(dfu::requestGetState, 0, 1, reply, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "GETSTATE", result);
    if (reply.size() != 1)
        throw ToolError(exitcode::protocolError, context + ": GETSTATE answered " + std::to_string(reply.size())
                                                     + " bytes instead of 1");
    return reply[0];
}

void DfuseSession::clearStatus(const std::string &context)
{
    TransferResult result = controlOut(dfu::requestClearStatus, 0, {}, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "CLRSTATUS", result);
}

void DfuseSession::abort(const std::string &context)
{
    TransferResult result = controlOut(dfu::requestAbort, 0, {}, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "ABORT", result);
}

void DfuseSession::downloadBlock(uint16_t block, const std::vector<uint8_t> &data, const std::string &context)
{
    TransferResult result = controlOut(dfu::requestDownload, block, data, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "DNLOAD", result);
}

void DfuseSession::shortUpload(const std::string &context, size_t got, uint16_t length)
{
    // ST's boot-loaders answer an UPLOAD under read protection with no data
    // and keep the reason in their status.
    std::vector<uint8_t> reply;
    if (controlIn(dfu::requestGetStatus, 0, 6, reply, timeoutMilliseconds).isOk() && reply.size() == 6
        && reply[4] == dfu::dfuERROR) {
        controlOut(dfu::requestClearStatus, 0, {}, timeoutMilliseconds);
        deviceError(context, reply[0]);
    }
    throw ToolError(exitcode::protocolError, context + ": UPLOAD returned " + std::to_string(got)
                                                 + " bytes instead of " + std::to_string(length));
}

std::vector<uint8_t> DfuseSession::uploadBlock(uint16_t block, uint16_t length, const std::string &context)
{
    std::vector<uint8_t> data;
    TransferResult result = controlIn(dfu::requestUpload, block, length, data, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "UPLOAD", result);
    if (data.size() != length)
        shortUpload(context, data.size(), length);
    return data;
}

bool DfuseSession::waitUntilDownloadIdle(const std::string &context, uint64_t deadlineMicroseconds, bool mayReset)
{
    const uint64_t deadline = clock_.nowMicroseconds() + deadlineMicroseconds;
    unsigned stalls = 0;
    for (;;) {
        // A device at work may hold the GETSTATUS until it is done: the
        // transfer may take the rest of the operation's time.
        uint64_t now = clock_.nowMicroseconds();
        uint64_t left = deadline > now ? deadline - now : 0;
        unsigned timeout = unsigned(std::max<uint64_t>(timeoutMilliseconds, (left + 999) / 1000));
        std::vector<uint8_t> reply;
        TransferResult result = controlIn(dfu::requestGetStatus, 0, 6, reply, timeout);
        now = clock_.nowMicroseconds();
        // A unit that resets itself may end the request in flight in any of
        // these ways before the system reports it gone.
        if (mayReset
            && (result.status == TransferResult::noDevice || result.status == TransferResult::failed
                || result.status == TransferResult::timedOut))
            return false;
        if (result.status == TransferResult::stalled && stalls < maximumBusyStalls && now < deadline) {
            // Asked too early: still busy. The pauses spread the stalls
            // allowed over the operation's whole time.
            ++stalls;
            uint64_t pause = std::max<uint64_t>(100000, deadlineMicroseconds / maximumBusyStalls);
            clock_.sleepFor(std::min(pause, deadline - now));
            continue;
        }
        if (result.status == TransferResult::timedOut)
            throw ToolError(exitcode::ioError, context + ": the device did not answer within "
                                                   + secondsText(deadlineMicroseconds));
        if (!result.isOk())
            transferFailed(context, "GETSTATUS", result);
        if (reply.size() != 6)
            throw ToolError(exitcode::protocolError, context + ": GETSTATUS answered " + std::to_string(reply.size())
                                                         + " bytes instead of 6");
        uint8_t state = reply[4];
        if (state == dfu::dfuERROR) {
            clearStatus(context);
            deviceError(context, reply[0]);
        }
        if (state == dfu::dfuDNLOAD_IDLE)
            return true;
        if (state != dfu::dfuDNBUSY && state != dfu::dfuDNLOAD_SYNC)
            throw ToolError(exitcode::protocolError,
                            context + ": the device went to " + dfu::stateName(state) + " instead of dfuDNLOAD-IDLE");
        if (now >= deadline)
            throw ToolError(exitcode::ioError,
                            context + ": the device is still busy after " + secondsText(deadlineMicroseconds));
        // A unit that asks for more time than the whole operation may take
        // cannot be waited for. Otherwise sleep as asked, but never past the
        // deadline, and at least a millisecond so that a unit asking for
        // none is not hammered.
        uint64_t poll = uint64_t(uint32_t(reply[1]) | uint32_t(reply[2]) << 8 | uint32_t(reply[3]) << 16) * 1000;
        if (poll > deadlineMicroseconds)
            throw ToolError(exitcode::ioError, context + ": the device asks to wait " + secondsText(poll)
                                                   + ", longer than the " + secondsText(deadlineMicroseconds)
                                                   + " this may take");
        clock_.sleepFor(std::clamp<uint64_t>(poll, 1000, deadline - now));
    }
}

void DfuseSession::command(const std::vector<uint8_t> &bytes, const std::string &context,
                           uint64_t deadlineMicroseconds)
{
    downloadBlock(0, bytes, context);
    waitUntilDownloadIdle(context, deadlineMicroseconds);
}

void DfuseSession::setAddressPointer(uint32_t address)
{
    command({dfu::commandSetAddressPointer, uint8_t(address), uint8_t(address >> 8), uint8_t(address >> 16),
             uint8_t(address >> 24)},
            "cannot set the address pointer to " + hexAddress(address));
}

void DfuseSession::checkCommands()
{
    const std::string context = "cannot ask the device for its DfuSe commands";
    std::vector<uint8_t> commands;
    TransferResult result = controlIn(dfu::requestUpload, 0, transferSize_, commands, timeoutMilliseconds);
    if (!result.isOk())
        transferFailed(context, "UPLOAD", result);
    abort(context);
    auto knows = [&commands](uint8_t command) {
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    };
    if (commands.empty() || commands[0] != dfu::commandGetCommands || !knows(dfu::commandSetAddressPointer)
        || !knows(dfu::commandErase))
        throw ToolError(exitcode::protocolError,
                        "the device does not offer the DfuSe commands set address pointer and erase");
}

void DfuseSession::start()
{
    const std::string context = "cannot prepare the device";
    TransferResult result = handle_.claimInterface(interface_.interfaceNumber);
    if (!result.isOk())
        throw ToolError(result.status == TransferResult::accessDenied ? exitcode::accessDenied : exitcode::ioError,
                        "cannot claim interface " + std::to_string(interface_.interfaceNumber) + ": "
                            + result.describe());
    claimed_ = true;
    result = handle_.setAlternateSetting(interface_.interfaceNumber, interface_.alternateSetting);
    if (!result.isOk())
        throw ToolError(result.status == TransferResult::accessDenied ? exitcode::accessDenied
                        : result.status == TransferResult::noDevice   ? exitcode::noDevice
                                                                      : exitcode::ioError,
                        "cannot select alternate setting " + std::to_string(interface_.alternateSetting) + ": "
                            + result.describe());
    if (transferSize_ == 0)
        throw ToolError(exitcode::protocolError, "the device announces no transfer size");

    // A device left behind by an interrupted session may sit in dfuERROR or
    // in the middle of a transfer: bring it back to dfuIDLE first. GETSTATE
    // only asks. In the SYNC states a boot-loader takes nothing but
    // GETSTATUS and GETSTATE (an ABORT would stall), so a GETSTATUS ends
    // the request first.
    for (int attempt = 0; attempt < 4; ++attempt) {
        uint8_t state = getState(context);
        switch (state) {
        case dfu::dfuIDLE:
            return;
        case dfu::dfuERROR: {
            // Some F4 boot-loaders come up from power-on in dfuERROR with
            // errFIRMWARE: nothing went wrong, and nothing is said.
            Status status = getStatus(context);
            if (status.state == dfu::dfuERROR && status.status == dfu::errFIRMWARE)
                out_ << "dfu-util: debug: the boot-loader started in dfuERROR (errFIRMWARE); cleared\n";
            else
                out_ << "The device was left in dfuERROR; clearing it.\n";
            if (status.state == dfu::dfuERROR)
                clearStatus(context);
            break;
        }
        case dfu::dfuDNLOAD_SYNC:
        case dfu::dfuMANIFEST_SYNC: {
            out_ << "The device was left in " << dfu::stateName(state) << "; ending that request.\n";
            Status status = getStatus(context);
            if (status.state == dfu::dfuMANIFEST || status.state == dfu::dfuMANIFEST_WAIT_RESET) {
                left_ = true;
                throw ToolError(exitcode::noDevice, context + ": an earlier session told it to leave DFU mode, "
                                                              "which it does now; start it in boot-loader mode again");
            }
            clock_.sleepFor(std::min<uint64_t>(uint64_t(status.pollTimeoutMilliseconds) * 1000, 5000000));
            break;
        }
        case dfu::dfuDNLOAD_IDLE:
        case dfu::dfuUPLOAD_IDLE:
            out_ << "The device was left in " << dfu::stateName(state) << "; aborting that transfer.\n";
            abort(context);
            break;
        case dfu::dfuDNBUSY:
            clock_.sleepFor(100000);
            break;
        case dfu::appIDLE:
        case dfu::appDETACH:
            throw ToolError(exitcode::noDevice,
                            context + ": it runs its firmware; start it in boot-loader mode first");
        default:
            throw ToolError(exitcode::protocolError,
                            context + ": it is in " + dfu::stateName(state) + "; unplug it and start it again");
        }
    }
    throw ToolError(exitcode::ioError, context + ": it does not return to dfuIDLE");
}

void DfuseSession::checkFits(uint32_t address, uint64_t length, uint8_t access, const std::string &what) const
{
    if (layout_.allows(address, length, access))
        return;
    uint64_t end = layout_.contiguousEnd(address);
    std::string region = "\"" + layout_.name + "\"";
    if (!layout_.segments.empty())
        region += " (" + hexAddress(layout_.segments.front().start) + " to "
            + hexAddress(layout_.segments.back().end() - 1) + ")";
    std::string reason = end == address ? hexAddress(address) + " is outside " + region
                                        : "it does not fit in " + region + ", which ends at " + hexAddress(end);
    throw ToolError(exitcode::dataError, "cannot " + what + " " + std::to_string(length) + " bytes at "
                                             + hexAddress(address) + ": " + reason);
}

std::vector<uint8_t> DfuseSession::upload(uint32_t wantedAddress, uint32_t wantedLength)
{
    checkFits(wantedAddress, wantedLength, MemorySector::readable, "read");
    const UploadPlan plan = planUpload(layout_, transferSize_, wantedAddress, wantedLength);
    const uint32_t address = plan.address;
    const uint32_t length = plan.length;
    std::vector<uint8_t> data;
    data.reserve(length);
    progress_.start("Upload", "read", length);
    uint32_t pointer = address;
    uint16_t block = dfu::firstDataBlock;
    bool pointerSet = false;
    while (data.size() < length) {
        uint32_t offset = uint32_t(data.size());
        uint16_t chunk = plan.chunkAt(offset);
        // Data blocks land at pointer + (block - 2) * block length, so a
        // shorter last block, or a block number about to run over, needs the
        // pointer moved first.
        if (!pointerSet || (chunk < transferSize_ && block != dfu::firstDataBlock) || block == 0xFFFF) {
            pointer = address + offset;
            if (pointerSet)
                abort("cannot read from " + hexAddress(pointer)); // DNLOAD is refused in dfuUPLOAD-IDLE
            setAddressPointer(pointer);
            abort("cannot read from " + hexAddress(pointer)); // UPLOAD starts from dfuIDLE
            block = dfu::firstDataBlock;
            pointerSet = true;
        }
        std::vector<uint8_t> chunkData = uploadBlock(block, chunk, "cannot read " + std::to_string(chunk)
                                                                      + " bytes at " + hexAddress(address + offset));
        data.insert(data.end(), chunkData.begin(), chunkData.end());
        ++block;
        progress_.update(data.size());
    }
    abort("cannot end the upload");
    progress_.finish();
    if (address != wantedAddress || length != wantedLength)
        data = std::vector<uint8_t>(data.begin() + (wantedAddress - address),
                                    data.begin() + (wantedAddress - address + wantedLength));
    return data;
}

void DfuseSession::download(uint32_t address, const std::vector<uint8_t> &image)
{
    checkFits(address, image.size(), MemorySector::writeable, "write");
    // A unit that announces its memory in tiny sectors would be erased one
    // request at a time for hours; no DfuSe boot-loader has this many.
    uint64_t sectorCount = layout_.sectorCount(address, image.size());
    if (sectorCount > maximumSectorsErased)
        throw ToolError(exitcode::protocolError, "the image covers " + std::to_string(sectorCount) + " sectors of \""
                                                     + layout_.name + "\"; a DfuSe boot-loader has at most "
                                                     + std::to_string(maximumSectorsErased));
    std::vector<MemorySector> sectors = *layout_.sectorsCovering(address, image.size());
    checkCommands();

    std::vector<MemorySector> erasable;
    uint64_t eraseBytes = 0;
    for (const MemorySector &sector : sectors)
        if (sector.isErasable()) {
            erasable.push_back(sector);
            eraseBytes += sector.size;
        }
    if (!erasable.empty()) {
        out_ << "Erasing " << erasable.size() << (erasable.size() == 1 ? " sector" : " sectors") << " from "
             << hexAddress(erasable.front().start) << " to " << hexAddress(erasable.back().end() - 1) << "\n";
        progress_.start("Erase", "erase", eraseBytes);
        uint64_t erased = 0;
        for (const MemorySector &sector : erasable) {
            command({dfu::commandErase, uint8_t(sector.start), uint8_t(sector.start >> 8),
                     uint8_t(sector.start >> 16), uint8_t(sector.start >> 24)},
                    "cannot erase sector at " + hexAddress(sector.start) + " (" + sizeText(sector.size) + ")",
                    eraseDeadlineMicroseconds(sector.size));
            erased += sector.size;
            progress_.update(erased);
        }
        progress_.finish();
    }

    out_ << "Writing " << image.size() << " bytes to " << hexAddress(address) << " in blocks of " << transferSize_
         << " bytes\n";
    progress_.start("Download", "write", image.size());
    // New option bytes take effect through a reset of the unit.
    const bool resets = layout_.name.find("Option Bytes") != std::string::npos;
    uint16_t block = dfu::firstDataBlock;
    bool pointerSet = false;
    for (size_t offset = 0; offset < image.size();) {
        size_t chunk = std::min<size_t>(transferSize_, image.size() - offset);
        if (!pointerSet || (chunk < transferSize_ && block != dfu::firstDataBlock) || block == 0xFFFF) {
            setAddressPointer(uint32_t(address + offset));
            block = dfu::firstDataBlock;
            pointerSet = true;
        }
        std::string context = "cannot write " + std::to_string(chunk) + " bytes at " + hexAddress(address + offset);
        downloadBlock(block, std::vector<uint8_t>(image.begin() + long(offset), image.begin() + long(offset + chunk)),
                      context);
        bool last = offset + chunk == image.size();
        if (!waitUntilDownloadIdle(context, writeDeadlineMicroseconds(uint32_t(chunk)), resets && last)) {
            progress_.finish();
            left_ = true;
            out_ << "The unit resets to apply the new option bytes\n";
            return;
        }
        ++block;
        offset += chunk;
        progress_.update(offset);
    }
    progress_.finish();
}

void DfuseSession::leave(uint32_t address, bool flashErased)
{
    const std::string context = "cannot leave DFU mode";
    setAddressPointer(address);
    downloadBlock(dfu::firstDataBlock, {}, context);
    // The device answers with dfuMANIFEST and then drops off the bus to
    // start its firmware; losing it at this point is the expected end.
    std::vector<uint8_t> reply;
    TransferResult result = controlIn(dfu::requestGetStatus, 0, 6, reply, timeoutMilliseconds);
    bool droppedOff = result.status == TransferResult::noDevice || result.status == TransferResult::failed
        || result.status == TransferResult::timedOut;
    if (!result.isOk() && !droppedOff)
        transferFailed(context, "GETSTATUS", result);
    if (result.isOk()) {
        if (reply.size() != 6)
            throw ToolError(exitcode::protocolError, context + ": GETSTATUS answered " + std::to_string(reply.size())
                                                         + " bytes instead of 6");
        if (reply[4] == dfu::dfuERROR) {
            clearStatus(context);
            deviceError(context, reply[0]);
        }
        if (reply[4] != dfu::dfuMANIFEST)
            throw ToolError(exitcode::ioError, context + ": the device reports " + dfu::stateName(reply[4])
                                                   + " instead of dfuMANIFEST; it did not start its firmware");
    }
    left_ = true;
    if (flashErased)
        out_ << "Left DFU mode: the flash is erased, so the unit starts its boot-loader again\n";
    else
        out_ << "Left DFU mode: the unit starts its firmware at " << hexAddress(address) << "\n";
}

void DfuseSession::massErase()
{
    out_ << "Erasing the whole flash\n";
    command({dfu::commandErase}, "cannot erase the whole flash", massEraseDeadlineMicroseconds(layout_.totalSize()));
}

void DfuseSession::readUnprotect()
{
    const std::string context = "cannot remove the read protection";
    out_ << "Removing the read protection; the unit erases its whole flash and resets\n";
    downloadBlock(0, {dfu::commandReadUnprotect}, context);
    std::vector<uint8_t> reply;
    TransferResult result = controlIn(dfu::requestGetStatus, 0, 6, reply, timeoutMilliseconds);
    // The answer says dfuDNBUSY; then the unit erases its flash and resets
    // without answering again.
    left_ = true;
    if (result.isOk() && reply.size() == 6 && reply[4] == dfu::dfuERROR)
        deviceError(context, reply[0]);
    out_ << "The unit may need a power cycle: if it does not show up in boot-loader mode again within a minute, "
            "disconnect it and connect it again\n";
}

void DfuseSession::finish()
{
    if (!claimed_)
        return;
    if (!left_) {
        // Leave the device idle for whoever comes next; errors here change
        // nothing about the outcome.
        std::vector<uint8_t> state;
        auto askState = [&]() {
            return controlIn(dfu::requestGetState, 0, 1, state, timeoutMilliseconds).isOk() && state.size() == 1;
        };
        bool known = askState();
        if (known && (state[0] == dfu::dfuDNLOAD_SYNC || state[0] == dfu::dfuMANIFEST_SYNC)) {
            // Only GETSTATUS ends a SYNC state; an ABORT there would stall.
            std::vector<uint8_t> status;
            controlIn(dfu::requestGetStatus, 0, 6, status, timeoutMilliseconds);
            known = askState();
        }
        if (known && state[0] != dfu::dfuIDLE && state[0] != dfu::dfuMANIFEST
            && state[0] != dfu::dfuMANIFEST_WAIT_RESET)
            controlOut(state[0] == dfu::dfuERROR ? dfu::requestClearStatus : dfu::requestAbort, 0, {},
                       timeoutMilliseconds);
    }
    handle_.releaseInterface(interface_.interfaceNumber);
    claimed_ = false;
}
