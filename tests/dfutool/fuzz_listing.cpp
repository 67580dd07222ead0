// A fuzzed unit behind the emulated transport: its configuration
// descriptor, its strings and the way it answers come from the input, and
// the tool lists it and reads from it as the program does. Nothing may read
// past its input, run away, or let a unit's bytes break the listing's lines.
//
// Input: 12 bytes of switches, then a length byte N, then N * 2 bytes of
// configuration descriptor (none when N is 0), then the alternate settings'
// name.
#include "dfutool.h"
#include "emulatedtransport.h"
#include "virtualclock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

namespace {

constexpr size_t switchBytes = 12;

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Every line the tool prints is one line of printable text: no zero byte,
// no carriage return, and a listing line holds exactly one "Found ".
void checkOutput(const std::string &output)
{
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        check(line.find('\0') == std::string::npos && line.find('\r') == std::string::npos);
        if (line.rfind("Found ", 0) == 0)
            check(line.find("\", serial=\"") != std::string::npos);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < switchBytes + 1)
        return 0;
    EmulatedBus bus;
    BootloaderModel &unit = bus.add("3276397A3433");
    BootloaderFaults &faults = unit.faults;
    uint8_t flags = data[0];
    faults.oddLengthStrings = flags & 0x01;
    faults.leaveIgnored = flags & 0x02;
    faults.staysBusy = flags & 0x04;
    faults.stallStatusWhileBusy = flags & 0x08;
    if (flags & 0x10)
        unit.setReadProtected(true);
    if (flags & 0x20)
        unit.timing = BootloaderTiming::rom();
    if (flags & 0x40)
        faults.reportedPollMilliseconds = int64_t(data[1]) << 16 | data[2] << 8 | data[3];
    if (flags & 0x80)
        faults.reportedState = data[4];
    faults.transferSize = data[5] == 0 ? -1 : int(data[5]) << 5;
    faults.dfuVersion = data[6] == 0 ? -1 : 0x0100 | data[6];
    faults.attributes = data[7] == 0 ? -1 : data[7];
    faults.replyLengthChange = int8_t(data[8]) / 32;
    faults.alternateSettings = uint32_t(data[9]) * 8;
    faults.slowDescriptorMicroseconds = uint32_t(data[10]) * 10000;
    unit.setAlternateSettingCount(uint8_t(1 + data[11] % 4));

    size_t position = switchBytes;
    size_t configurationLength = size_t(data[position++]) * 2;
    configurationLength = std::min(configurationLength, size - position);
    faults.configurationDescriptor.assign(data + position, data + position + configurationLength);
    position += configurationLength;
    faults.alternateName.assign(reinterpret_cast<const char *>(data + position), size - position);

    VirtualClock clock;
    EmulatedTransport transport(bus, clock);
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"-d", "0483", "-l"},
          std::vector<std::string>{"-d", "0483", "-a", "0", "-s", "0x08000000:4096", "-U", "/dev/null"}}) {
        std::ostringstream out;
        DfuTool(transport, clock, out, false).run(command);
        checkOutput(out.str());
    }
    return 0;
}
