#include "usbbusconsole.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

struct CommandError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

uint64_t number(const std::string &text, uint64_t maximum = 0xFFFFFFFFu)
{
    size_t used = 0;
    uint64_t value = 0;
    try {
        value = std::stoull(text, &used, 0);
    } catch (const std::exception &) {
        used = 0;
    }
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

} // namespace

std::string UsbBusConsole::execute(const std::string &line)
{
    std::istringstream stream(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(stream), std::istream_iterator<std::string>()};
    if (words.empty())
        return "error: empty command";
    const std::string &command = words[0];
    auto needs = [&](size_t minimum, size_t maximum) {
        if (words.size() < minimum + 1 || words.size() > maximum + 1)
            throw CommandError("wrong number of arguments for " + command);
    };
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
            for (unsigned char c : serial)
                if (c < 0x20 || c >= 0x7F)
                    throw CommandError("a serial number is printable ASCII");
            return "ok " + std::to_string(bus_.plug(serial));
        }
        if (command == "plug-other") {
            needs(1, 2);
            size_t colon = words[1].find(':');
            if (colon == std::string::npos)
                throw CommandError("plug-other takes VID:PID in hexadecimal");
            uint16_t vendor = uint16_t(number("0x" + words[1].substr(0, colon), 0xFFFF));
            uint16_t product = uint16_t(number("0x" + words[1].substr(colon + 1), 0xFFFF));
            return "ok " + std::to_string(bus_.plugOther(vendor, product, words.size() > 2 ? words[2] : "0671FF535155"));
        }
        if (command == "problems") {
            needs(0, 0);
            std::string problems = bus_.problems();
            std::string joined;
            for (size_t start = 0; start < problems.size();) {
                size_t end = problems.find('\n', start);
                joined += (joined.empty() ? "" : "; ") + problems.substr(start, end - start);
                start = end == std::string::npos ? problems.size() : end + 1;
            }
            return joined.empty() ? "ok" : "ok " + joined;
        }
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
            if (words[2] != "fast" && words[2] != "realistic")
                throw CommandError("timing is fast or realistic");
            bool fast = words[2] == "fast";
            bus_.change(port(), [fast](BootloaderModel &model) {
                model.timing = fast ? BootloaderTiming::fast() : BootloaderTiming::realistic();
            });
        } else if (command == "stall") {
            needs(2, 4);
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
            uint8_t count = uint8_t(number(words[2], 4));
            if (count < 1)
                throw CommandError("a unit shows 1 to 4 alternate settings");
            bus_.change(port(), [count](BootloaderModel &model) { model.setAlternateSettingCount(count); });
        } else if (command == "load") {
            needs(3, 3);
            std::ifstream file(words[3], std::ios::binary);
            if (!file)
                throw CommandError("cannot read \"" + words[3] + "\"");
            std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
            bus_.change(port(), [&](BootloaderModel &model) {
                std::vector<uint8_t> &target = memory(model, words[2]);
                if (bytes.size() > target.size())
                    throw CommandError("\"" + words[3] + "\" holds " + std::to_string(bytes.size()) + " bytes; "
                                       + words[2] + " has " + std::to_string(target.size()));
                std::copy(bytes.begin(), bytes.end(), target.begin());
            });
        } else if (command == "save") {
            needs(3, 3);
            std::vector<uint8_t> bytes = bus_.read(port(), [&](const BootloaderModel &model) {
                return memory(model, words[2]);
            });
            std::ofstream file(words[3], std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
            if (!file.flush())
                throw CommandError("cannot write \"" + words[3] + "\"");
        } else if (command == "state") {
            needs(1, 1);
            unsigned which = port();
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
