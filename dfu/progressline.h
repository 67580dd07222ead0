#pragma once

#include "transferprogress.h"

#include <QByteArray>

#include <optional>

// Reads one line of the tool's output (without its line end) as a progress
// report, "Progress: PHASE DONE/TOTAL bytes" with PHASE erase, write or read
// and DONE no more than TOTAL; anything else is no report.
std::optional<TransferProgress> parseProgressLine(const QByteArray &line);
