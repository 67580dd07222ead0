#pragma once

#include "dfucommand.h"
#include "dfuresult.h"
#include "transferprogress.h"

#include <QMap>

#include <functional>

// The command table, filled at program start. Only the simulator set-up
// changes it, during start-up and before the device worker exists.
QMap<DfuCommandId, DfuCommand> &dfuCommandTable();

// The directory the tool is started from; empty means "start the program as
// stored". Set once at start-up in device mode.
QString &toolDirectory();

// The banner the tool prints for its version command.
extern const QString dfuVersionBanner;

// How long the first wait for a tool run lasts before the runner logs a
// time-out and keeps waiting without limit. 30000 ms in the program.
extern int dfuFirstWaitMs;

// The program path the runner starts for a table entry.
QString dfuProgramPath(const DfuCommand &command);

// The extra arguments that make a run act only on the unit with this serial
// number (none for an empty serial). The tool then refuses with its no-device
// code when that unit is gone, so a unit swapped in after the listing is
// never read or written in its place.
QStringList unitSelection(const QString &serial);

// A run without an overall deadline: the tool is waited for until it ends.
constexpr int noDeadline = -1;

// The exit code of a run ended by the runner because it passed its deadline.
constexpr int deadlinePassedCode = -2;

// The exit code of a run ended by the runner because its tool stalled: it
// printed nothing for the run's stall time.
constexpr int stalledCode = -3;

// How long a download's tool may print nothing before it counts as stalled
// and is ended. The tool reports each phase's progress as it goes, at most
// every 50 ms; the longest it stays silent on a working unit is one step of
// the boot-loader ROM: erasing a 128 KiB sector takes at most 4 s (the
// STM32F4 datasheet's maximum at x8 parallelism, as the emulated ROM takes
// it), and the tool gives up on its own after 7 s for that step. A minute is
// far above both: a tool that is slow but printing is never cut, and one
// that prints nothing for that long is hung, not working.
constexpr int downloadStallMs = 60000;

// The most of a run's output that is kept: past it, the output's beginning
// and end are kept and its middle is left out. A tool's usual output is a
// few kilobytes.
constexpr int keptOutputBytes = 4 * 1024 * 1024;

// Called on the running thread with each progress line of a tool run.
using DfuProgressHandler = std::function<void(const TransferProgress &)>;

// Runs one table entry with the extra arguments appended, blocking the calling
// thread until the tool has ended. The only way the program starts the tool.
// A run given a deadline (ms) that is still going when it passes is ended,
// with its process group, and fails with `deadlinePassedCode`, also while the
// tool keeps printing; only reads get one. A write to flash is cut off only
// when its tool has stalled: a run given a stall time (ms) whose tool prints
// nothing for that long is ended with its process group, and fails with
// `stalledCode`.
// The tool's output is read as it comes; each progress line (ended by LF or
// CR LF) goes to `onProgress` at once, and stays in the output returned,
// which holds the whole run up to `keptOutputBytes`.
DfuResult runDfuCommand(DfuCommandId id, const QStringList &extraArguments, int deadlineMs = noDeadline,
                        const DfuProgressHandler &onProgress = {}, int stallMs = noDeadline);

// Writes the "Exit with CODE from PROGRAM ARGUMENTS returned: OUTPUT" line of
// a failed run. The runner writes it for every failed run but a listing's,
// which the poller logs only when it changes.
void logFailedRun(DfuCommandId id, const QStringList &extraArguments, const DfuResult &result);
