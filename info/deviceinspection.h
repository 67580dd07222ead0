#pragma once

#include "deviceinfo.h"
#include "dfuresult.h"

// Fixed at build time: a unit whose OTP area is blank is never offered an
// upgrade, whatever product its firmware names.
constexpr bool allowBlankOtpUpgrade()
{
    return false;
}

// True when the firmware names the same (normalised) product as the OTP area.
bool sameProductType(const FwInfo &fw, const OtpInfo &otp);

// Reads the attached unit's OTP area and the firmware information at the
// start of its flash, checks that both name the same product, and fills
// `info`. Returns the OTP read's result; a failed read leaves `info` as it was.
// Called on the worker thread while exactly one boot-loader is attached;
// `serial`, when given, is the one the listing showed, and the reads act on
// that unit only.
DfuResult inspectDevice(DeviceInfo &info, const QString &serial = QString());
