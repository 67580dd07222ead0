#pragma once

#include <string>

// The outcome of one USB operation through a transport.
struct TransferResult
{
    enum Status {
        ok,
        stalled,      // the device answered with a STALL handshake
        timedOut,     // no answer within the time-out
        noDevice,     // the device is gone from the bus
        accessDenied, // the operating system refused access to the device
        busy,         // another program holds the interface
        wrongDriver,  // the device is bound to a driver libusb cannot use (Windows)
        failed,       // any other error; `detail` says which
    };

    Status status = ok;
    std::string detail;

    bool isOk() const { return status == ok; }
    // A short text for error messages: "the device stalled the request", ...
    std::string describe() const;
};
