#include "deviceinfo.h"

#include "unittext.h"

QString DeviceInfo::toString() const
{
    QString text = QStringLiteral("DeviceInfo:\n");
    if (!valid)
        return text + QStringLiteral("Invalid");
    return text + QStringLiteral("\tDevice type:\t") + QString::number(deviceType)
           + QStringLiteral("\n\tFW_revision:\t") + escapedUnitText(fwRevision) + QLatin1Char('\n');
}

QDebug operator<<(QDebug debug, const DeviceInfo &info)
{
    debug << info.toString().toUtf8().constData();
    return debug;
}
