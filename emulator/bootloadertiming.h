#pragma once

#include <cstdint>

// How long the emulated boot-loader takes. The realistic profile follows the
// STM32F4 datasheet figures (typical sector erase times, 16 us per 32-bit
// word programmed) and the time a full-speed control transfer needs on the
// wire; the ROM profile has the datasheet's maximum erase times at x8
// parallelism (the slowest a unit may be) and 16 us per byte programmed.
// Both answer as ST's boot-loaders do: a short bwPollTimeout whatever the
// work, and no answer to the next request until the work is done. The fast
// profile has no waits at all.
struct BootloaderTiming
{
    uint32_t erase16KiBMicroseconds = 0;
    uint32_t erase64KiBMicroseconds = 0;
    uint32_t erase128KiBMicroseconds = 0;
    uint32_t massEraseMicroseconds = 0;
    uint32_t programMicrosecondsPerWord = 0;
    uint32_t commandMicroseconds = 0;   // set address pointer and the like
    uint32_t manifestMicroseconds = 0;  // from the leave request to dropping off the bus
    // The bwPollTimeout the device reports, as a percentage of the busy time
    // (rounded up to whole milliseconds). The real ROM's figures are not
    // known; 100 makes the device ask for exactly the time it needs.
    uint32_t pollTimeoutPercent = 100;
    // The longest bwPollTimeout reported, 0 for no limit: ST's boot-loaders
    // report about 100 ms even for an erase that takes seconds.
    uint32_t reportedPollLimitMilliseconds = 0;
    // Transfer time of one DFU control transfer: a fixed part for the setup
    // and status stages, plus the data stage.
    uint32_t requestMicroseconds = 0;
    uint32_t nanosecondsPerByte = 0;

    static BootloaderTiming fast() { return BootloaderTiming{}; }
    static BootloaderTiming realistic()
    {
        BootloaderTiming timing;
        timing.erase16KiBMicroseconds = 250000;
        timing.erase64KiBMicroseconds = 550000;
        timing.erase128KiBMicroseconds = 1000000;
        timing.massEraseMicroseconds = 8000000;
        timing.programMicrosecondsPerWord = 16;
        timing.commandMicroseconds = 1000;
        timing.manifestMicroseconds = 10000;
        timing.requestMicroseconds = 1000;
        timing.nanosecondsPerByte = 1000; // about 1 MB/s of control data at full speed
        timing.reportedPollLimitMilliseconds = 100;
        return timing;
    }
    static BootloaderTiming rom()
    {
        BootloaderTiming timing = realistic();
        timing.erase16KiBMicroseconds = 800000;
        timing.erase64KiBMicroseconds = 2400000;
        timing.erase128KiBMicroseconds = 4000000;
        timing.massEraseMicroseconds = 32000000;
        timing.programMicrosecondsPerWord = 64;
        return timing;
    }
    bool isFast() const
    {
        return erase16KiBMicroseconds == 0 && erase64KiBMicroseconds == 0 && erase128KiBMicroseconds == 0
            && massEraseMicroseconds == 0 && programMicrosecondsPerWord == 0 && commandMicroseconds == 0
            && manifestMicroseconds == 0 && requestMicroseconds == 0 && nanosecondsPerByte == 0;
    }
};
