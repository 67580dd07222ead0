#pragma once

// The simulator's prepared configurations: each names a unit (or a bus)
// that the upgrade tool meets in real life, written as the files a simulated
// unit is built from (otp.bin, flash.bin, device.conf).

#include <string>
#include <vector>

// The firmware images the configurations put in flash, made by the build.
struct SimulatorImages
{
    std::string embedded;        // exactly the program's embedded firmware.bin
    std::string previousRelease; // the M50's firmware, revision C2
    std::string otherProduct;    // the firmware of product type 36, revision C2
};

namespace preparedconfiguration {

// The names of the configurations that build a unit, in the order the usage
// text lists them.
const std::vector<std::string> &unitNames();

// Writes otp.bin, flash.bin and device.conf for the configuration `name`
// into `directory`. Returns the tool's exit code: 0, or 69 when an image is
// missing, 74 when a file cannot be written; `error` then says why.
int write(const std::string &name, const std::string &directory, const SimulatorImages &images, std::string &error);

} // namespace preparedconfiguration
