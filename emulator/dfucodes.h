#pragma once

#include <cstdint>

// The numbers of DFU 1.1: the class requests a host sends, and the states
// and status codes the device reports.
struct DfuCodes
{
    enum Request : uint8_t {
        detachRequest = 0, downloadRequest = 1, uploadRequest = 2, statusRequest = 3,
        clearStatusRequest = 4, stateRequest = 5, abortRequest = 6,
    };
    enum State : uint8_t {
        appIdle = 0, appDetach = 1, dfuIdle = 2, dfuDownloadSync = 3, dfuDownloadBusy = 4,
        dfuDownloadIdle = 5, dfuManifestSync = 6, dfuManifest = 7, dfuManifestWaitReset = 8,
        dfuUploadIdle = 9, dfuError = 10,
    };
    enum Status : uint8_t {
        ok = 0, errTarget = 1, errFile = 2, errWrite = 3, errErase = 4, errCheckErased = 5,
        errProg = 6, errVerify = 7, errAddress = 8, errNotDone = 9, errFirmware = 10,
        errVendor = 11, errUsbReset = 12, errPowerOnReset = 13, errUnknown = 14, errStalledPacket = 15,
    };
};
