#include "progressscale.h"

#include <algorithm>
#include <cmath>

void ProgressScale::report(double fraction, TransferPhase phase, qint64 elapsedMilliseconds)
{
    if (!(fraction >= 0)) // also NaN
        fraction = 0;
    fraction = std::min(fraction, 1.0);
    if (!reported) {
        reported = true;
        firstAt = elapsedMilliseconds;
    }
    lastAt = std::max(lastAt, elapsedMilliseconds);

    double whole = fraction;
    switch (phase) {
    case TransferPhase::erase:
        erasing = true;
        whole = eraseShare * fraction;
        break;
    case TransferPhase::write: {
        // A download with nothing to erase is all writing.
        const double before = erasing ? eraseShare : 0.0;
        whole = before + (1.0 - before) * fraction;
        break;
    }
    case TransferPhase::read:
        break;
    }
    done = std::max(done, whole);
}

int ProgressScale::percent() const
{
    return std::max(startPercent, std::min(int(done * 100), highestPercent));
}

std::optional<int> ProgressScale::secondsLeft() const
{
    const qint64 running = lastAt - firstAt;
    if (!reported || running < estimateAfterMilliseconds || done <= 0)
        return std::nullopt;
    // Bounded before it becomes an integer: an absurd pace would not fit.
    const double left =
        std::min(double(running) * (1.0 - done) / done / 1000.0, double(longestEstimateSeconds));
    return std::max(1, int(std::ceil(left)));
}
