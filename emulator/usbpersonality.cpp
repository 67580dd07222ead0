#include "usbpersonality.h"

#include "bootloaderfaults.h"

#include <algorithm>

namespace {

constexpr uint16_t vendorId = 0x0483;
constexpr uint16_t productId = 0xDF11;
constexpr uint16_t deviceRelease = 0x2200;
constexpr uint8_t firstAlternateNameString = 4;
constexpr uint16_t virtualComPortProductId = 0x5740;

void putWord(std::vector<uint8_t> &bytes, uint16_t value)
{
    bytes.push_back(uint8_t(value & 0xFF));
    bytes.push_back(uint8_t(value >> 8));
}

} // namespace

UsbPersonality::UsbPersonality(std::string serial) : serial_(std::move(serial)) {}

void UsbPersonality::becomeOtherDevice(uint16_t vendorId, uint16_t productId, bool runtimeDfu)
{
    other_ = OtherDevice{vendorId, productId, runtimeDfu};
    alternateSettingCount_ = 1;
}

std::vector<std::string> UsbPersonality::alternateSettingNames()
{
    return {
        "@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
        "@Option Bytes  /0x1FFFC000/01*016 e",
        "@OTP Memory /0x1FFF7800/01*512 e,01*016 e",
        "@Device Feature/0xFFFF0000/01*004 e",
    };
}

std::vector<uint8_t> UsbPersonality::deviceDescriptor() const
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

std::vector<uint8_t> UsbPersonality::otherConfigurationDescriptor() const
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

std::vector<uint8_t> UsbPersonality::configurationDescriptor(const BootloaderFaults &faults) const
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

std::vector<uint8_t> UsbPersonality::stringDescriptor(uint8_t index, const BootloaderFaults &faults) const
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

ControlReply UsbPersonality::standardRequest(const UsbSetupPacket &setup, const BootloaderFaults &faults)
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
            bytes = configurationDescriptor(faults);
        else if (type == 3)
            bytes = stringDescriptor(index, faults);
        if (bytes.empty())
            break;
        return ControlReply::carrying(bytes, setup.length);
    }
    case getStatusRequest:
        if (!setup.isDeviceToHost())
            break;
        return ControlReply::carrying({1, 0}, setup.length); // self-powered
    case getConfigurationRequest:
        return ControlReply::carrying({configuration_}, setup.length);
    case setConfigurationRequest:
        if (setup.value > 1)
            break;
        configuration_ = uint8_t(setup.value);
        return {};
    case getInterfaceRequest:
        return ControlReply::carrying({uint8_t(alternateSetting_)}, setup.length);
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
