// The simulator's build of the tool: the same front end over the emulated
// bus, whose boot-loaders and memories live in a state directory between
// runs. Before the tool's own arguments it takes:
//   --state DIR          the state directory (else $DFU_SIMULATOR_STATE, else
//                        ${TMPDIR:-/tmp}/dfu-util-simulator-UID)
//   --fast               no waits, whatever the units' timing
// and, instead of tool arguments, one of the bus commands:
//   --setup-device DIR   a bus built from DIR/otp.bin, DIR/flash.bin, DIR/device.conf
//   --detach | --attach  unplug the units / plug them back in, boot-loader mode
//   --empty-bus          no units at all
#include "closedoutput.h"
#include "dfutool.h"
#include "emulatedtransport.h"
#include "exitcodes.h"
#include "simulatedbus.h"
#include "systemclock.h"
#include "virtualclock.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace {

int64_t wallClockMilliseconds()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string defaultStateDirectory()
{
    if (const char *state = std::getenv("DFU_SIMULATOR_STATE"); state != nullptr && *state != '\0')
        return state;
    const char *temporary = std::getenv("TMPDIR");
    std::string base = temporary != nullptr && *temporary != '\0' ? temporary : "/tmp";
    return base + "/dfu-util-simulator-" + std::to_string(getuid());
}

int fail(int code, const std::string &message)
{
    std::cout << "dfu-util: error: " << message << std::endl;
    return code;
}

int busCommand(SimulatedBus &state, const std::string &command, const std::string &argument)
{
    std::string error;
    if (command == "--setup-device") {
        uint64_t generation = 0;
        if (!state.load(false, error))
            return fail(exitcode::ioError, error);
        generation = state.generation;
        if (!state.configure(argument, error))
            return fail(exitcode::dataError, "cannot build a device from \"" + argument + "\": " + error);
        state.generation = generation;
    } else {
        if (!state.load(true, error))
            return fail(exitcode::ioError, error);
        for (SimulatedBus::Unit &unit : state.units) {
            if (command == "--detach") {
                unit.presence = SimulatedBus::Presence::unplugged;
            } else if (command == "--attach") {
                unit.presence = SimulatedBus::Presence::attached;
                unit.returnsAtMilliseconds = 0;
            }
        }
        if (command == "--empty-bus") {
            state.units.clear();
            state.bus.devices.clear();
            state.listFails = false;
        }
    }
    if (!state.save(error))
        return fail(exitcode::ioError, error);
    unsigned attached = 0;
    for (const SimulatedBus::Unit &unit : state.units)
        attached += unit.presence == SimulatedBus::Presence::attached;
    std::cout << "Simulated bus: " << attached << " of " << state.units.size() << " boot-loaders attached\n";
    return exitcode::success;
}

} // namespace

int main(int argc, char **argv)
{
    keepRunningWithoutListener();
    std::ios::sync_with_stdio(false);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string directory;
    bool fast = false;
    size_t first = 0;
    std::string command, commandArgument;
    while (first < arguments.size()) {
        const std::string &argument = arguments[first];
        if (argument == "--state" && first + 1 < arguments.size()) {
            directory = arguments[first + 1];
            first += 2;
        } else if (argument == "--fast") {
            fast = true;
            ++first;
        } else if (argument == "--setup-device" && first + 1 < arguments.size()) {
            command = argument;
            commandArgument = arguments[first + 1];
            first += 2;
        } else if (argument == "--detach" || argument == "--attach" || argument == "--empty-bus") {
            command = argument;
            ++first;
        } else {
            break;
        }
    }
    if (directory.empty())
        directory = defaultStateDirectory();

    SimulatedBus state(directory);
    std::string error;
    if (!state.prepareDirectory(error))
        return fail(exitcode::cannotCreate, error);
    if (!command.empty()) {
        if (first != arguments.size())
            return fail(exitcode::usage, "bus commands take no tool arguments");
        return busCommand(state, command, commandArgument);
    }

    std::vector<std::string> toolArguments(arguments.begin() + long(first), arguments.end());
    // Only transfers need the memories; a listing reads the small bus file.
    bool listing = false;
    for (const std::string &argument : toolArguments)
        listing = listing || argument == "-l" || argument == "--list";
    bool needsMemories = !listing;
    for (const std::string &argument : toolArguments)
        if (argument == "-V" || argument == "--version" || argument == "-h" || argument == "--help")
            needsMemories = false;
    if (!state.load(needsMemories, error))
        return fail(exitcode::ioError, "cannot read the simulator's state: " + error);
    if (listing && state.listFails)
        return fail(exitcode::ioError, "cannot read the USB bus: the simulated bus is set up to fail listing");

    int64_t now = wallClockMilliseconds();
    state.applyPresence(now);
    bool realistic = false;
    for (auto &model : state.bus.devices) {
        if (fast)
            model->timing = BootloaderTiming::fast();
        realistic = realistic || !model->timing.isFast();
    }

    SystemClock systemClock;
    VirtualClock virtualClock;
    Clock &clock = realistic ? static_cast<Clock &>(systemClock) : virtualClock;
    EmulatedTransport transport(state.bus, clock);
    DfuTool tool(transport, clock, std::cout, isatty(STDOUT_FILENO) == 1);
    int code = tool.run(toolArguments);
    if (tool.changedDevice()) {
        state.collectDepartures(wallClockMilliseconds());
        if (!state.save(error)) {
            std::cout << "dfu-util: error: cannot keep the simulated device's new state: " << error << std::endl;
            if (code == exitcode::success)
                code = exitcode::ioError;
        }
    }
    std::cout << std::flush;
    return code;
}
