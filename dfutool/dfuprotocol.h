#pragma once

// Request codes, states and status codes of the USB DFU 1.1 class and the
// DfuSe command bytes of the STM32 system boot-loader, as the tool's protocol
// engine uses them. The device model keeps its own copy on purpose, so that a
// slip on one side shows up as a disagreement in the tests.

#include <cstdint>
#include <string>

namespace dfu {

// Class requests (bmRequestType 0x21 host-to-device, 0xA1 device-to-host,
// recipient interface).
enum Request : uint8_t {
    requestDetach = 0,
    requestDownload = 1,
    requestUpload = 2,
    requestGetStatus = 3,
    requestClearStatus = 4,
    requestGetState = 5,
    requestAbort = 6,
};

constexpr uint8_t requestTypeClassOut = 0x21;
constexpr uint8_t requestTypeClassIn = 0xA1;

enum State : uint8_t {
    appIDLE = 0,
    appDETACH = 1,
    dfuIDLE = 2,
    dfuDNLOAD_SYNC = 3,
    dfuDNBUSY = 4,
    dfuDNLOAD_IDLE = 5,
    dfuMANIFEST_SYNC = 6,
    dfuMANIFEST = 7,
    dfuMANIFEST_WAIT_RESET = 8,
    dfuUPLOAD_IDLE = 9,
    dfuERROR = 10,
};

enum Status : uint8_t {
    statusOK = 0,
    errTARGET = 1,
    errFILE = 2,
    errWRITE = 3,
    errERASE = 4,
    errCHECK_ERASED = 5,
    errPROG = 6,
    errVERIFY = 7,
    errADDRESS = 8,
    errNOTDONE = 9,
    errFIRMWARE = 10,
    errVENDOR = 11,
    errUSBR = 12,
    errPOR = 13,
    errUNKNOWN = 14,
    errSTALLEDPKT = 15,
};

// DfuSe commands, carried in a DNLOAD of block 0.
enum DfuseCommand : uint8_t {
    commandGetCommands = 0x00,
    commandSetAddressPointer = 0x21,
    commandErase = 0x41,
    commandReadUnprotect = 0x92,
};

// Data blocks of a DfuSe transfer start at this block number.
constexpr uint16_t firstDataBlock = 2;

// Interface class of a DFU interface and its two protocols.
constexpr uint8_t interfaceClassApplicationSpecific = 0xFE;
constexpr uint8_t interfaceSubclassDfu = 0x01;
constexpr uint8_t protocolRuntime = 0x01;
constexpr uint8_t protocolDfuMode = 0x02;

// The DFU functional descriptor.
constexpr uint8_t functionalDescriptorType = 0x21;
constexpr uint8_t functionalDescriptorLength = 9;
constexpr uint8_t attributeCanDownload = 0x01;
constexpr uint8_t attributeCanUpload = 0x02;
constexpr uint8_t attributeManifestationTolerant = 0x04;
constexpr uint8_t attributeWillDetach = 0x08;
// bcdDFUVersion of ST's DfuSe extension.
constexpr uint16_t dfuseVersion = 0x011A;

std::string stateName(uint8_t state);
std::string statusName(uint8_t status);
// A sentence on what a status code means, for error messages.
std::string statusMeaning(uint8_t status);

} // namespace dfu
