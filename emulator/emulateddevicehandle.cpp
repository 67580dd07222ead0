#include "emulateddevicehandle.h"

EmulatedDeviceHandle::EmulatedDeviceHandle(BootloaderModel &model, Clock &clock) : model_(model), clock_(clock) {}

TransferResult EmulatedDeviceHandle::complete(const ControlReply &reply, uint64_t start, unsigned timeoutMilliseconds)
{
    if (reply.outcome == ControlReply::gone)
        return {TransferResult::noDevice, {}};
    if (reply.outcome == ControlReply::failed) {
        clock_.sleepUntil(reply.completionMicroseconds);
        return {TransferResult::failed, "LIBUSB_ERROR_IO"};
    }
    if (reply.outcome == ControlReply::unanswered) {
        clock_.sleepUntil(start + uint64_t(timeoutMilliseconds) * 1000);
        return {TransferResult::timedOut, {}};
    }
    uint64_t deadline = start + uint64_t(timeoutMilliseconds) * 1000;
    if (timeoutMilliseconds != 0 && reply.completionMicroseconds > deadline) {
        clock_.sleepUntil(deadline);
        return {TransferResult::timedOut, {}};
    }
    clock_.sleepUntil(reply.completionMicroseconds);
    if (reply.outcome == ControlReply::stalled)
        return {TransferResult::stalled, {}};
    return {};
}

TransferResult EmulatedDeviceHandle::controlIn(const UsbSetupPacket &setup, std::vector<uint8_t> &data,
                                               unsigned timeoutMilliseconds)
{
    uint64_t start = clock_.nowMicroseconds();
    ControlReply reply = model_.control(setup, {}, start);
    TransferResult result = complete(reply, start, timeoutMilliseconds);
    data = result.isOk() ? reply.data : std::vector<uint8_t>();
    if (data.size() > setup.length)
        data.resize(setup.length);
    return result;
}

TransferResult EmulatedDeviceHandle::controlOut(const UsbSetupPacket &setup, const std::vector<uint8_t> &data,
                                                unsigned timeoutMilliseconds)
{
    uint64_t start = clock_.nowMicroseconds();
    UsbSetupPacket sent = setup;
    sent.length = uint16_t(data.size());
    return complete(model_.control(sent, data, start), start, timeoutMilliseconds);
}

TransferResult EmulatedDeviceHandle::claimInterface(uint8_t interfaceNumber)
{
    if (!model_.attached())
        return {TransferResult::noDevice, {}};
    if (interfaceNumber != 0)
        return {TransferResult::failed, "no interface " + std::to_string(interfaceNumber)};
    return {};
}

TransferResult EmulatedDeviceHandle::setAlternateSetting(uint8_t interfaceNumber, uint8_t alternateSetting)
{
    uint64_t start = clock_.nowMicroseconds();
    return complete(model_.setInterface(interfaceNumber, alternateSetting, start), start, 5000);
}

void EmulatedDeviceHandle::releaseInterface(uint8_t) {}
