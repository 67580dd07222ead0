#pragma once

#include "clock.h"

#include <cstdint>
#include <ostream>
#include <string>

// Progress of a long transfer. On a terminal: a one-line bar redrawn in
// place. Otherwise one machine-readable line per step of progress, at most
// one every 50 ms on the tool's clock, the first and the last always:
//   Progress: erase|write|read DONE/TOTAL bytes
class ProgressReporter
{
public:
    ProgressReporter(std::ostream &out, bool terminal, Clock &clock) : out_(out), terminal_(terminal), clock_(clock) {}

    // `label` names the work on the terminal's bar, `phase` in the progress
    // line ("erase", "write" or "read").
    void start(const std::string &label, const std::string &phase, uint64_t total);
    void update(uint64_t done);
    void finish();

    static constexpr uint64_t lineIntervalMicroseconds = 50000;

private:
    void drawBar(uint64_t done);
    void printLine(uint64_t done);

    std::ostream &out_;
    bool terminal_;
    Clock &clock_;
    std::string label_;
    std::string phase_;
    uint64_t total_ = 0;
    int shownPercent_ = -1;    // the terminal's bar as last drawn
    uint64_t shownDone_ = 0;   // the last progress line's count
    uint64_t shownAt_ = 0;     // and when it was printed
    bool lineShown_ = false;
    bool active_ = false;
};
