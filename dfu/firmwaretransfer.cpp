#include "firmwaretransfer.h"

#include "dfurunner.h"
#include "fwinfo.h"
#include "workfiles.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <limits>

namespace {

// The STM32F4 boot-loader's ROM moves 2048 bytes per UPLOAD; each transfer
// takes about 1 ms of set-up and status stages plus 1 us per byte at full
// speed: about 670 000 bytes a second.
constexpr qint64 slowestTransferBytes = 2048;
constexpr qint64 slowestTransferMicroseconds = 1000 + 2048;
constexpr qint64 deadlineFactor = 4;

} // namespace

int readDeadlineMs(int bytes)
{
    const qint64 transfers = (qint64(std::max(bytes, 0)) + slowestTransferBytes - 1) / slowestTransferBytes;
    const qint64 milliseconds = dfuFirstWaitMs + transfers * slowestTransferMicroseconds * deadlineFactor / 1000;
    return int(std::min<qint64>(milliseconds, std::numeric_limits<int>::max()));
}

bool clearReadTarget(const QString &target)
{
    if (removeExistingFile(target))
        return true;
    qWarning() << "Cannot delete the old file" << target << "; the read counts as failed";
    return false;
}

FwInfo uploadFwInfo(const QString &serial)
{
    const QString target = workFilePath(uploaded_FW_info);
    if (!clearReadTarget(target))
        return FwInfo();
    if (runDfuCommand(upload_FW_info, QStringList{target} + unitSelection(serial), readDeadlineMs(fwInfoReadBytes))
            .exitCode
        != 0)
        return FwInfo();
    return FwInfo::readFile(target);
}

int downloadFirmware(const QString &imagePath, const QString &serial, const DfuProgressHandler &onProgress)
{
    return runDfuCommand(download_FW, QStringList{imagePath} + unitSelection(serial), noDeadline, onProgress,
                         downloadStallMs)
        .exitCode;
}

int uploadFirmware(const QString &targetPath, int length, const QString &serial,
                   const DfuProgressHandler &onProgress)
{
    if (!clearReadTarget(targetPath))
        return staleFileCode;
    return runDfuCommand(upload_FW, QStringList{QStringLiteral("-s"),
                                                QStringLiteral("0x08000000:") + QString::number(length),
                                                QStringLiteral("-U"), targetPath}
                                        + unitSelection(serial),
                         readDeadlineMs(length), onProgress)
        .exitCode;
}

int fileSize(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const qint64 size = file.size();
    return size > std::numeric_limits<int>::max() ? -1 : int(size);
}

bool filesEqual(const QString &pathA, const QString &pathB)
{
    const int size = fileSize(pathA);
    if (size <= 0 || fileSize(pathB) != size)
        return false;
    QFile fileA(pathA);
    QFile fileB(pathB);
    if (!fileA.open(QIODevice::ReadOnly) || !fileB.open(QIODevice::ReadOnly))
        return false;
    const QByteArray a = fileA.readAll();
    const QByteArray b = fileB.readAll();
    return a.size() == b.size() && a == b;
}

bool verifyFirmware(const QString &imagePath, const QString &readBackPath, const QString &serial,
                    int *readBackCode, const DfuProgressHandler &onProgress)
{
    if (readBackCode)
        *readBackCode = 0;
    const int length = fileSize(imagePath);
    if (length <= 0)
        return false;
    const int code = uploadFirmware(readBackPath, length, serial, onProgress);
    if (readBackCode)
        *readBackCode = code;
    if (code != 0)
        return false;
    return filesEqual(imagePath, readBackPath);
}
