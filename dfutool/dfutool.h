#pragma once

// The command-line front end: parses the arguments, finds the device,
// runs the protocol engine and prints every message, errors included, to
// the one output stream (the program that runs the tool reads standard
// output only). Both the shipped tool and the simulator's build run this.

#include "clock.h"
#include "dfudevicescanner.h"
#include "memorylayout.h"
#include "usbdevicehandle.h"
#include "tooloptions.h"
#include "usbtransport.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class DfuTool
{
public:
    // Gives the output stream, made on the first call: a listing of an empty
    // bus writes nothing and so makes none (a C++ stream's first start-up,
    // its locale, costs the tool as much as the rest of such a run).
    using OutputMaker = std::function<std::ostream &()>;

    DfuTool(UsbTransport &transport, Clock &clock, OutputMaker out, bool terminal);
    DfuTool(UsbTransport &transport, Clock &clock, std::ostream &out, bool terminal);

    // Runs one command line (without the program name); returns the exit code.
    int run(const std::vector<std::string> &arguments);

    // Whether the last run changed a device (wrote, erased, left DFU mode),
    // so that the simulator knows to keep its state.
    bool changedDevice() const { return changedDevice_; }

private:
    int execute(const ToolOptions &options);
    int list(const ToolOptions &options);
    int transfer(const ToolOptions &options);
    void printProblems(const DfuDeviceScanner::Result &scan);
    // Reads the option bytes through their alternate setting and refuses a
    // download into write-protected flash sectors before anything is erased.
    void checkWriteProtection(UsbDeviceHandle &handle, const std::vector<const DfuInterface *> &candidates,
                              const MemoryLayout &layout, uint32_t address, uint64_t length);

    std::ostream &out() const { return makeOut_(); }

    UsbTransport &transport_;
    Clock &clock_;
    OutputMaker makeOut_;
    bool terminal_;
    bool changedDevice_ = false;
};
