#include "progressreporter.h"

namespace {
constexpr int barWidth = 40;
}

void ProgressReporter::start(const std::string &label, const std::string &phase, uint64_t total)
{
    label_ = label;
    phase_ = phase;
    total_ = total;
    shownPercent_ = -1;
    lineShown_ = false;
    active_ = true;
    update(0);
}

void ProgressReporter::update(uint64_t done)
{
    if (!active_)
        return;
    if (terminal_)
        drawBar(done);
    else
        printLine(done);
}

void ProgressReporter::drawBar(uint64_t done)
{
    int percent = total_ == 0 ? 100 : int(done * 100 / total_);
    if (percent == shownPercent_)
        return;
    shownPercent_ = percent;
    int filled = percent * barWidth / 100;
    out_ << '\r' << label_ << " [" << std::string(size_t(filled), '=') << std::string(size_t(barWidth - filled), ' ')
         << "] " << percent << "% " << done << " of " << total_ << " bytes" << std::flush;
}

void ProgressReporter::printLine(uint64_t done)
{
    const uint64_t now = clock_.nowMicroseconds();
    if (lineShown_) {
        if (done == shownDone_)
            return;
        // The end of the work is always said; steps on the way only at the
        // line rate, so that a reader is never flooded.
        if (done != total_ && now - shownAt_ < lineIntervalMicroseconds)
            return;
    }
    lineShown_ = true;
    shownDone_ = done;
    shownAt_ = now;
    // Flushed at once: a program reading the pipe shows it as it happens.
    out_ << "Progress: " << phase_ << ' ' << done << '/' << total_ << " bytes\n" << std::flush;
}

void ProgressReporter::finish()
{
    if (!active_)
        return;
    update(total_);
    if (terminal_)
        out_ << '\n';
    out_ << std::flush;
    active_ = false;
}
