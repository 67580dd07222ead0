#include "progressline.h"

namespace {

// Longest count taken: 18 digits cannot overflow 64 bits.
constexpr int maximumDigits = 18;

// Reads a decimal count at `at`, moving `at` past it; false when there is
// none or it is too long.
bool readCount(const QByteArray &line, int &at, quint64 &value)
{
    const int start = at;
    value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        if (at - start == maximumDigits)
            return false;
        value = value * 10 + quint64(line[at] - '0');
        ++at;
    }
    return at > start;
}

bool readText(const QByteArray &line, int &at, const char *text)
{
    const QByteArray expected(text);
    if (line.size() - at < expected.size() || line.mid(at, expected.size()) != expected)
        return false;
    at += expected.size();
    return true;
}

} // namespace

std::optional<TransferProgress> parseProgressLine(const QByteArray &line)
{
    int at = 0;
    if (!readText(line, at, "Progress: "))
        return std::nullopt;
    TransferProgress progress;
    if (readText(line, at, "erase "))
        progress.phase = TransferPhase::erase;
    else if (readText(line, at, "write "))
        progress.phase = TransferPhase::write;
    else if (readText(line, at, "read "))
        progress.phase = TransferPhase::read;
    else
        return std::nullopt;
    if (!readCount(line, at, progress.done) || !readText(line, at, "/") || !readCount(line, at, progress.total)
        || !readText(line, at, " bytes") || at != line.size() || progress.done > progress.total)
        return std::nullopt;
    return progress;
}
