#pragma once

#include "dfurunner.h"
#include "downloadfailure.h"
#include "exitcodes.h"

#include <QString>

struct FwInfo;

// Moves data between the working directory and the unit through the DFU tool.
// Every read deletes its target file first, so a failed read never leaves an
// old file to be judged; a target that cannot be deleted fails the read.
// `serial`, when given, names the unit the listing found: the tool acts on
// that unit only.

// The code a read returns when its old target file cannot be deleted.
constexpr int staleFileCode = -1;

// Why a download whose tool run ended with `exitCode` (not 0) failed: the
// tool refuses a download whose flash sectors are write-protected, and then
// erased and wrote nothing; a tool that stalled was ended by the runner.
constexpr DownloadFailure downloadFailureOf(int exitCode)
{
    if (exitCode == exitcode::writeProtected)
        return DownloadFailure::writeProtected;
    return exitCode == stalledCode ? DownloadFailure::stalled : DownloadFailure::notCompleted;
}

// The overall deadline (ms) of a read of `bytes` bytes: the time the slowest
// real unit takes for them, four times over, plus the runner's first wait
// for the tool's start, the listing and the DfuSe commands on a busy machine.
// A unit that answers each transfer just inside the tool's own time-out
// would otherwise hold a read, and the program with it, for hours.
int readDeadlineMs(int bytes);

// Deletes an old target file before a read into it; false, with the reason in
// the log, when it stays.
bool clearReadTarget(const QString &target);

// Reads the first fwInfoReadBytes of flash into "uploaded_FW_info.bin" and parses
// them; the default (invalid) record when the tool run failed.
FwInfo uploadFwInfo(const QString &serial = QString());

// Writes the raw image to flash at 0x08000000; the unit then leaves DFU mode.
// Returns the tool's exit code (`stalledCode` for a tool that printed nothing
// for `downloadStallMs` and was ended). `onProgress` hears the erase and the
// write as they go.
int downloadFirmware(const QString &imagePath, const QString &serial = QString(),
                     const DfuProgressHandler &onProgress = {});

// Reads `length` bytes of flash from 0x08000000 into `targetPath`;
// `onProgress` hears the read as it goes.
int uploadFirmware(const QString &targetPath, int length, const QString &serial = QString(),
                   const DfuProgressHandler &onProgress = {});

// Size in bytes, or -1 when the file cannot be opened for reading.
int fileSize(const QString &path);

// True when both files are non-empty, equally long and identical.
bool filesEqual(const QString &pathA, const QString &pathB);

// True when the unit's flash holds the image: reads back as many bytes as the
// image has and compares every byte. `readBackCode`, when given, receives the
// read-back's tool exit code (0 also when no read-back was run).
bool verifyFirmware(const QString &imagePath, const QString &readBackPath,
                    const QString &serial = QString(), int *readBackCode = nullptr,
                    const DfuProgressHandler &onProgress = {});
