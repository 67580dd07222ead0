#pragma once

#include "fwinfo.h"
#include "otpinfo.h"
#include "producttype.h"

#include <QDebug>
#include <QString>

// What an inspection found out about the attached device. `valid` marks the
// record as describing an inspected device, not the device as acceptable.
class DeviceInfo
{
public:
    bool valid = false;
    QString fwRevision; // written only when the firmware belongs to the OTP's product
    OtpInfo otp;
    FwInfo fw;
    ProductType deviceType = 0; // copy of otp.product.type
    // The serial number of the inspected unit, as the listing showed it: what
    // a request for this unit names, so that it is never carried out on another.
    QString serial;

    QString toString() const;
};

// Prints the summary text without quotes.
QDebug operator<<(QDebug debug, const DeviceInfo &info);
