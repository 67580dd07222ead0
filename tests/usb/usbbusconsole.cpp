/*
 * Turns one typed line into calls on the emulated bus and one line of answer. execute() splits the
 * line into words, checks them with the helpers above it and then changes or reads the model
 * behind a port through the bus's change() and read(). The helpers refuse bad input by throwing
 * CommandError, which execute() catches in one place and turns into an "error: ..." line. Commands
 * that have something to report return early; the others fall through to a plain "ok". The console
 * keeps no state between lines.
 */
#include "usbbusconsole.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

// A type of its own, so that execute() can tell a refused command from any other exception. Its
// text goes to the user behind "error: ".
struct CommandError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Accepts a number only if the whole text is one: "12x" stops after two characters and is refused.
// An empty or too large text makes std::stoull throw, which ends in the same message. Base 0 lets
// the prefix choose the base, so "0x10" is 16.
uint64_t number(const std::string &text, uint64_t maximum = 0xFFFFFFFFu)
{
    size_t used = 0;
    uint64_t value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception &) {
        used = 0;
    }
    // std::stoull takes "-5" and wraps it round to a huge value, so the sign is checked by hand.
    if (used == 0 || used != text.size() || text[0] == '-' || value > maximum)
        throw CommandError("invalid number \"" + text + "\"");
    return value;
}

bool onOff(const std::string &text)
{
    if (text == "on")
        return true;
    if (text == "off")
        return false;
    throw CommandError("expected on or off, not \"" + text + "\"");
}

// A template, so that it serves "load" with a changeable model and "save" with a const one. It
// returns a reference to the model's own memory, and with a deduced return type all three memories
// must have the same type.
template <class Model> auto &memory(Model &model, const std::string &name)
{
    if (name == "flash")
        return model.flash();
    if (name == "otp")
        return model.otp();
    if (name == "options")
        return model.optionBytes();
    throw CommandError("no memory \"" + name + "\"; flash, otp or options");
}

// The limit holds on both sides: with 4096, the range is -4096 to 4096. The sign is taken off
// before number() sees the text, so "--4" is still refused.
int64_t signedNumber(const std::string &text, int64_t limit)
{
    if (!text.empty() && text[0] == '-')
        return -int64_t(number(text.substr(1), uint64_t(limit)));
    return int64_t(number(text, uint64_t(limit)));
}

// "\n", "\r", "\t", "\0", "\\" and "\xHH" in a text typed on one line.
std::string unescaped(const std::string &text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            result += text[i];
            continue;
        }
        char next = text[++i];
        if (next == 'n')
            result += '\n';
        else if (next == 'r')
            result += '\r';
        else if (next == 't')
            result += '\t';
        else if (next == '0')
            result += '\0';
        else if (next == 'x' && i + 2 < text.size())
            result += char(number("0x" + text.substr(i + 1, 2), 0xFF)), i += 2;
        else
            result += next;
    }
    return result;
}

// One hostile behaviour of the model, by name; "off" restores the unit's own.
void setFault(BootloaderModel &model, const std::string &name, const std::string &value)
{
    BootloaderFaults &faults = model.faults;
    bool off = value == "off";
    auto flag = [&]() { return onOff(value); };
    // In these fields -1 means that the unit's own value is used, so "off" and a typed "-1" come
    // to the same.
    auto optional = [&](int64_t limit) { return off ? -1 : signedNumber(value, limit); };
    if (name == "poll")
        faults.reportedPollMilliseconds = optional(0xFFFFFF);
    else if (name == "busy-forever")
        faults.staysBusy = flag();
    else if (name == "busy-stall")
        faults.stallStatusWhileBusy = flag();
    else if (name == "leave-ignored")
        faults.leaveIgnored = flag();
    else if (name == "state")
        faults.reportedState = int(optional(255));
    else if (name == "reply-length")
        faults.replyLengthChange = off ? 0 : int(signedNumber(value, 4096));
    else if (name == "transfer-size")
        faults.transferSize = int(optional(0xFFFF));
    else if (name == "dfu-version")
        faults.dfuVersion = int(optional(0xFFFF));
    else if (name == "attributes")
        faults.attributes = int(optional(255));
    else if (name == "alternates")
        faults.alternateSettings = off ? 0 : uint32_t(number(value, 100000));
    else if (name == "name")
        faults.alternateName = off ? std::string() : unescaped(value);
    else if (name == "odd-strings")
        faults.oddLengthStrings = flag();
    else if (name == "slow-descriptors")
        faults.slowDescriptorMicroseconds = off ? 0 : uint32_t(number(value));
    else if (name == "junk-names")
        faults.junkAfterNames = flag();
    else if (name == "cold-error") {
        // The switch is set first, because powerOn() is what makes it count. A unit that is not
        // attached is left alone until its next power-on.
        faults.coldStartInError = flag();
        if (model.attached())
            model.powerOn();
    } else if (name == "reset-report") {
        using Report = BootloaderFaults::ResetReport;
        // Checked before anything is stored, since the choice below would take an unknown word for
        // "off".
        if (value != "off" && value != "io" && value != "timeout")
            throw CommandError("reset-report is io, timeout or off");
        faults.resetReport = value == "io" ? Report::transferError : value == "timeout" ? Report::noAnswer
                                                                                         : Report::noDevice;
    } else if (name == "write-protect")
        model.setWriteProtectedSectors(off ? 0 : uint16_t(number(value, 0x0FFF)));
    else if (name == "slow-upload")
        faults.slowUploadMicroseconds = off ? 0 : uint32_t(number(value));
    else
        throw CommandError("no fault \"" + name + "\"");
}

} // namespace

// Expects a single line and gives a single line back. Most branches check the number of words and
// their values before they touch the bus, so a refused command changes nothing.
std::string UsbBusConsole::execute(const std::string &line)
{
    std::istringstream stream(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
    if (words.empty())
        return "error: empty command";
    const std::string &command = words[0];
    // Counts the arguments without the command word itself, hence the + 1 on both sides.
    auto needs = [&](size_t minimum, size_t maximum) {
        if (words.size() < minimum + 1 || words.size() > maximum + 1)
            throw CommandError("wrong number of arguments for " + command);
    };
    // Ports count from 1 up to the number the bus knows. It reads words[1], so it may be called
    // only after the check that there are at least two words.
    auto port = [&]() {
        unsigned value = unsigned(number(words[1], 255));
        if (value < 1 || value > bus_.portCount())
            throw CommandError("no port " + words[1]);
        return value;
    };

    try {
        if (command == "plug") {
            // The serial is the rest of the line as it stands, spaces and
            // quotes included, so that a person can plug odd units by hand.
            size_t start = line.find_first_not_of(" \t", line.find("plug") + 4);
            std::string serial = start == std::string::npos ? std::string() : line.substr(start);
            if (serial.empty())
                throw CommandError("plug takes a serial number");
            // The loop variable is unsigned, so bytes above 0x7F do not turn negative and are
            // refused by the upper bound.
            for (unsigned char c : serial)
                if (c < 0x20 || c >= 0x7F)
                    throw CommandError("a serial number is printable ASCII");
            return "ok " + std::to_string(bus_.plug(serial));
        }
        if (command == "plug-other" || command == "plug-runtime") {
            needs(1, 2);
            size_t colon = words[1].find(':');
            if (colon == std::string::npos)
                throw CommandError("plug-other takes VID:PID in hexadecimal");
            // The "0x" put in front makes number() read the digits as hexadecimal. It also refuses
            // an empty half, as "0x" alone is not a complete number.
            uint16_t vendor = uint16_t(number("0x" + words[1].substr(0, colon), 0xFFFF));
            uint16_t product = uint16_t(number("0x" + words[1].substr(colon + 1), 0xFFFF));
            return "ok " + std::to_string(bus_.plugOther(vendor, product, words.size() > 2 ? words[2] : "0671FF535155",
                                                          command == "plug-runtime"));
        }
        if (command == "problems") {
            needs(0, 0);
            std::string problems = bus_.problems();
            std::string joined;
            // An answer must stay on one line, so line breaks become "; ": "a\nb\n" turns into "a;
            // b". When no line break is left, end is npos, and substr() stops at the end of the
            // text.
            for (size_t start = 0; start < problems.size();) {
                size_t end = problems.find('\n', start);
                joined += (joined.empty() ? "" : "; ") + problems.substr(start, end - start);
                start = end == std::string::npos ? problems.size() : end + 1;
            }
            return joined.empty() ? "ok" : "ok " + joined;
        }
        // From here on every command needs a port, and this check makes words[1] exist for port().
        if (words.size() < 2)
            throw CommandError("unknown command \"" + command + "\"");

        if (command == "unplug" || command == "replug") {
            needs(1, 1);
            command == "unplug" ? bus_.unplug(port()) : bus_.replug(port());
        } else if (command == "deny") {
            needs(2, 2);
            bus_.setAccessDenied(port(), onOff(words[2]));
        } else if (command == "timing") {
            needs(2, 2);
            if (words[2] != "fast" && words[2] != "realistic" && words[2] != "rom")
                throw CommandError("timing is fast, realistic or rom");
            BootloaderTiming timing = words[2] == "fast"        ? BootloaderTiming::fast()
                                      : words[2] == "realistic" ? BootloaderTiming::realistic()
                                                                : BootloaderTiming::rom();
            bus_.change(port(), [&timing](BootloaderModel &model) { model.timing = timing; });
        } else if (command == "fault") {
            if (words.size() < 4)
                throw CommandError("fault takes a port, a switch and a value");
            unsigned which = port();
            // The value is the rest of the line, so that a name may hold spaces.
            size_t at = line.find(words[2], line.find(words[1], line.find("fault") + 5) + words[1].size())
                + words[2].size();
            std::string value = line.substr(line.find_first_not_of(" \t", at));
            bus_.change(which, [&](BootloaderModel &model) { setFault(model, words[2], value); });
        } else if (command == "stall") {
            needs(2, 4);
            // -1 stands for no request and switches the stall off. Without the optional words, the
            // occurrence is 0 and the alternate setting -1, which put no limit on either.
            int request = words[2] == "off" ? -1 : int(number(words[2], 255));
            uint32_t occurrence = words.size() > 3 ? uint32_t(number(words[3])) : 0;
            int alternate = words.size() > 4 ? int(number(words[4], 255)) : -1;
            bus_.change(port(), [&](BootloaderModel &model) {
                model.faults.stallRequest = request;
                model.faults.stallOccurrence = occurrence;
                model.faults.stallAlternateSetting = alternate;
            });
        } else if (command == "fail-block" || command == "fail-erase") {
            needs(3, 3);
            uint32_t where = uint32_t(number(words[2]));
            uint8_t status = uint8_t(number(words[3], 255));
            bool block = command == "fail-block";
            bus_.change(port(), [&](BootloaderModel &model) {
                (block ? model.faults.failDataBlock : model.faults.failEraseAddress) = where;
                model.faults.failStatus = status;
            });
        } else if (command == "vanish" || command == "slow") {
            needs(2, 2);
            uint32_t value = uint32_t(number(words[2]));
            bool vanish = command == "vanish";
            bus_.change(port(), [&](BootloaderModel &model) {
                (vanish ? model.faults.vanishAfterTransfers : model.faults.slowReplyMicroseconds) = value;
            });
        } else if (command == "protect") {
            needs(2, 2);
            bool on = onOff(words[2]);
            bus_.change(port(), [on](BootloaderModel &model) { model.setReadProtected(on); });
        } else if (command == "alternates") {
            needs(2, 2);
            // The limit of 4 is applied before the value is narrowed to a byte. Zero passes it and
            // is refused by the check that follows.
            uint8_t count = uint8_t(number(words[2], 4));
            if (count < 1)
                throw CommandError("a unit shows 1 to 4 alternate settings");
            bus_.change(port(), [count](BootloaderModel &model) { model.setAlternateSettingCount(count); });
        } else if (command == "load") {
            needs(3, 3);
            std::ifstream file(words[3], std::ios::binary);
            if (!file)
                throw CommandError("cannot read \"" + words[3] + "\"");
            // The file is read completely before the model is touched, so one that cannot be
            // opened changes nothing.
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            bus_.change(port(), [&](BootloaderModel &model) {
                std::vector<uint8_t> &target = memory(model, words[2]);
                // Checked before copying, since std::copy would write past the end of the memory:
                // 600 bytes do not fit into 528. A shorter file replaces just the start and leaves
                // the rest as it was. The exception has to pass through change() to reach the
                // catch below.
                if (bytes.size() > target.size())
                    throw CommandError("\"" + words[3] + "\" holds " + std::to_string(bytes.size()) + " bytes; "
                                       + words[2] + " has " + std::to_string(target.size()));
                std::copy(bytes.begin(), bytes.end(), target.begin());
            });
        } else if (command == "save") {
            needs(3, 3);
            // The lambda returns the memory by value, so the file is written from a copy after the
            // model has been read. A wrong memory name throws here, before the output file is
            // opened and emptied.
            std::vector<uint8_t> bytes = bus_.read(port(), [&](const BootloaderModel &model) {
                return memory(model, words[2]);
            });
            std::ofstream file(words[3], std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
            // Flushing forces the bytes out while an error can still be reported. A file that
            // could not be opened ends up here too.
            if (!file.flush())
                throw CommandError("cannot write \"" + words[3] + "\"");
        } else if (command == "state") {
            needs(1, 1);
            unsigned which = port();
            // Whether the unit is present is asked of the bus; the other values come from the
            // model. Reading them is no USB traffic, and the tests rely on a fresh unit still
            // showing transfers=0.
            bool present = bus_.present(which);
            return bus_.read(which, [present](const BootloaderModel &model) {
                char text[160];
                std::snprintf(text, sizeof text, "ok present=%d attached=%d firmware=%d state=%u status=%u transfers=%u",
                              int(present), int(model.attached()), int(model.runsFirmware()), unsigned(model.state()),
                              unsigned(model.status()), unsigned(model.statistics.controlTransfers));
                return std::string(text);
            });
        } else {
            throw CommandError("unknown command \"" + command + "\"");
        }
    } catch (const CommandError &error) {
        return std::string("error: ") + error.what();
    }
    return "ok";
}
