#pragma once

#include "transferprogress.h"

#include <QtGlobal>

#include <optional>

// Where the bar stands in one tool run, from the worker's progress reports:
// a download's erase and write on one scale, each weighted by the time it is
// expected to take, a read-back's read alone. It only rises, never below
// where the bar stood when the reports began, and the reports make it stay
// below full: the run goes on after its last report (the unit leaves DFU
// mode, the file read back is compared), and only the run's end fills the
// bar. The time left is estimated from the pace since the first report.
class ProgressScale
{
public:
    // The share of a download's time that its erase takes: on a typical unit
    // the 768 KiB the image covers erase in about 6.5 s and the image is
    // written in about 4.5 s; the slowest units erase a little longer.
    static constexpr double eraseShare = 0.6;
    // The time left is said once the reports have run this long.
    static constexpr qint64 estimateAfterMilliseconds = 3000;
    static constexpr int highestPercent = 99;
    // The longest time left said: a day.
    static constexpr int longestEstimateSeconds = 24 * 60 * 60;

    // The bar stands at `percent` already (it ran along the clock until the
    // first report): the scale never shows less.
    void startAt(int percent) { startPercent = percent; }

    // `elapsedMilliseconds` counts from any fixed moment before the run.
    void report(double fraction, TransferPhase phase, qint64 elapsedMilliseconds);

    bool hasReports() const { return reported; }
    // 0 to highestPercent, or where the bar stood at the start.
    int percent() const;
    // Whole seconds left, rounded up; none before the estimate can be made.
    std::optional<int> secondsLeft() const;

private:
    int startPercent = 0;
    bool reported = false;
    bool erasing = false; // the run has an erase phase
    double done = 0;      // of the whole run, 0 to 1
    qint64 firstAt = 0;
    qint64 lastAt = 0;
};
