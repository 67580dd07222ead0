#include "deviceinspection.h"

#include "dfurunner.h"
#include "firmwaretransfer.h"
#include "workfiles.h"

#include <QDebug>

bool sameProductType(const FwInfo &fw, const OtpInfo &otp)
{
    return fw.product.type == otp.product.type;
}

DfuResult inspectDevice(DeviceInfo &info, const QString &serial)
{
    const QString otpPath = workFilePath(uploaded_OTP);
    DfuResult result;
    if (!clearReadTarget(otpPath)) { // an old unit's area is never judged
        result.exitCode = staleFileCode;
        result.output = QStringLiteral("Cannot delete the old OTP file \"%1\"; the unit is not read.\n").arg(otpPath);
        return result;
    }
    result = runDfuCommand(upload_OTP, QStringList{otpPath} + unitSelection(serial), readDeadlineMs(otpReadBytes));
    if (result.exitCode != 0)
        return result;

    const OtpInfo otp = OtpInfo::readFile(otpPath);
    if (otp.blank)
        qInfo().noquote() << result.output << "OTP is blank.\n";

    info.otp = otp;
    info.valid = true;
    info.deviceType = otp.product.type;
    qInfo() << otp.toString();

    info.fw = uploadFwInfo(serial);
    const bool compatible =
        sameProductType(info.fw, otp) || (otp.blank && allowBlankOtpUpgrade());
    if (compatible) {
        info.fwRevision = info.fw.revision;
        qInfo().noquote() << info.toString();
        qInfo().noquote() << info.fw.toString();
    } else {
        result.output += QStringLiteral("FW assumed invalid because of product type mismatch.")
                         + QStringLiteral("\nOTP contains") + otp.product.toString()
                         + QStringLiteral("\nwhereas FW contains\n") + info.fw.toString();
        qInfo().noquote() << result.output;
        info.fw.valid = false;
    }
    return result;
}
