#include "bootloadermodel.h"

#include <algorithm>

BootloaderModel::BootloaderModel(std::string serial)
    : personality_(std::move(serial)), dfu_(memory_, faults, timing, statistics)
{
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
    if (faults.coldStartInError)
        dfu_.enterError(errFirmware);
}

void BootloaderModel::reset()
{
    dfu_.reset();
    personality_.resetAlternateSetting();
    busyUntil_ = 0;
}

ControlReply BootloaderModel::setInterface(uint16_t interfaceNumber, uint16_t alternateSetting,
                                           uint64_t nowMicroseconds)
{
    UsbSetupPacket setup;
    setup.requestType = 0x01;
    setup.request = UsbPersonality::setInterfaceRequest;
    setup.value = alternateSetting;
    setup.index = interfaceNumber;
    return control(setup, {}, nowMicroseconds);
}

ControlReply BootloaderModel::control(const UsbSetupPacket &setup, const std::vector<uint8_t> &dataOut,
                                      uint64_t nowMicroseconds)
{
    if (!attached_)
        return {ControlReply::gone, {}, nowMicroseconds};
    if (leaving_) { // the unit reset itself after its last answer
        leaving_ = false;
        attached_ = false;
        return faults.resetReply(nowMicroseconds, timing.requestMicroseconds);
    }
    ++statistics.controlTransfers;
    if (faults.vanishesBy(statistics.controlTransfers)) {
        attached_ = false;
        return {ControlReply::gone, {}, nowMicroseconds};
    }

    bool dfuRequest = (setup.requestType & 0x60) == 0x20;
    bool busy = nowMicroseconds < busyUntil_;
    if (busy && faults.stallStatusWhileBusy && setup.requestType == 0xA1 && setup.request == statusRequest) {
        ++statistics.classRequests[setup.request];
        return {ControlReply::stalled, {}, nowMicroseconds + timing.requestMicroseconds};
    }
    // A busy device answers nothing until its operation is done.
    uint64_t start = std::max(nowMicroseconds, busyUntil_);
    busyUntil_ = 0;

    DfuStateMachine::Answer answer;
    if (dfuRequest) {
        ++statistics.classRequests[setup.request];
        if (personality_.isBootloader())
            answer = dfu_.request(setup, dataOut, personality_.alternateSetting());
        else
            answer.reply = {ControlReply::stalled, {}, 0}; // no DFU interface to ask
    } else if ((setup.requestType & 0x60) == 0x00) {
        answer.reply = personality_.standardRequest(setup, faults);
    } else {
        answer.reply = {ControlReply::stalled, {}, 0};
    }
    switch (answer.aftermath) {
    case DfuStateMachine::Aftermath::none: break;
    case DfuStateMachine::Aftermath::restart: powerOn(); break;
    case DfuStateMachine::Aftermath::systemReset: leaving_ = true; break;
    case DfuStateMachine::Aftermath::startFirmware:
        runsFirmware_ = true;
        leaving_ = true;
        break;
    }

    // Only DFU requests are charged wire time: the descriptors a host reads
    // to list the unit come from its own cache (sysfs) in the common case,
    // and a listing of the emulated bus stays as quick as the program's
    // polling needs.
    ControlReply &reply = answer.reply;
    uint64_t bytes = setup.isDeviceToHost() ? reply.data.size() : dataOut.size();
    uint64_t wire = dfuRequest ? timing.requestMicroseconds + bytes * timing.nanosecondsPerByte / 1000 : 0;
    statistics.transferMicroseconds += wire;
    reply.completionMicroseconds = start + wire + faults.lateness(setup);
    busyUntil_ = reply.completionMicroseconds + answer.busyMicroseconds;
    return reply;
}
