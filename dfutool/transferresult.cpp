#include "transferresult.h"

std::string TransferResult::describe() const
{
    std::string text;
    switch (status) {
    case ok: text = "no error"; break;
    case stalled: text = "the device stalled the request"; break;
    case timedOut: text = "the device did not answer in time"; break;
    case noDevice: text = "the device is gone from the bus (unplugged or reset)"; break;
    case accessDenied: text = "access to the USB device was denied"; break;
    case busy: text = "another program is using the device"; break;
    case wrongDriver:
        text = "the device is bound to a driver that USB programs cannot use";
        break;
    case failed: text = "USB transfer failed"; break;
    }
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}
