// Figures for the shipped tool on the emulated bus, through libusb's Linux
// back end, umockdev's preload and our usbfs emulation, all served from
// this process:
// - "-d 0483 -l" with one unit attached: the tool's wall and CPU time, and
//   the CPU this process spends serving it; with /bin/true, the tool's
//   version banner under the preload and an empty bus for comparison;
// - downloading the product image (727096 bytes) with the fast timing and
//   reading it back: wall time, CPU on both sides, control transfers and
//   the time per transfer; the same through the emulated transport in one
//   process for comparison.
#include "dfutool.h"
#include "emulatedtransport.h"
#include "preloadenvironment.h"
#include "processtiming.h"
#include "usbbusemulator.h"
#include "virtualclock.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

double processCpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (seconds(usage.ru_utime) + seconds(usage.ru_stime)) * 1000;
}

struct Served
{
    RunFigures tool;
    double emulatorCpuMilliseconds = 0; // per run
};

Served serve(const std::vector<const char *> &arguments, int runs)
{
    double before = processCpuMilliseconds();
    Served served{measure(arguments, runs), 0};
    served.emulatorCpuMilliseconds = (processCpuMilliseconds() - before) / runs;
    return served;
}

void print(const char *what, const Served &served)
{
    std::printf("  %-34s wall %7.2f ms, CPU %6.2f ms, emulator CPU %6.2f ms\n", what, served.tool.wallMilliseconds,
                served.tool.cpuMilliseconds, served.emulatorCpuMilliseconds);
}

void listingFigures()
{
    const int runs = 50;
    UsbBusEmulator empty;
    std::printf("dfu-util -d 0483 -l through libusb and umockdev (median of %d runs)\n", runs);
    print("/bin/true (under the preload)", serve({"/bin/true", nullptr}, runs));
    print("dfu-util -V", serve({DFU_UTIL_PATH, "-V", nullptr}, runs));
    print("dfu-util -d 0483 -l, empty bus", serve({DFU_UTIL_PATH, "-d", "0483", "-l", nullptr}, runs));
    UsbBusEmulator bus;
    bus.plug("3276397A3433");
    uint32_t before = bus.read(1, [](const BootloaderModel &model) { return model.statistics.controlTransfers; });
    print("dfu-util -d 0483 -l, one unit", serve({DFU_UTIL_PATH, "-d", "0483", "-l", nullptr}, runs));
    uint32_t after = bus.read(1, [](const BootloaderModel &model) { return model.statistics.controlTransfers; });
    UsbfsDevice::Statistics statistics = bus.statistics(1);
    std::printf("  per listing: %u control transfers, %.1f usbfs requests, %.1f idle reaps\n",
                (after - before) / runs, double(statistics.requests) / runs, double(statistics.idleReaps) / runs);

    // A desk with an STM32 serial port and an ST-LINK that this user may not
    // open, beside the unit: neither is opened, and the unit is listed.
    bus.setAccessDenied(bus.plugOther(0x0483, 0x5740, "0671FF535155"), true);
    bus.setAccessDenied(bus.plugOther(0x0483, 0x3748, "066DFF485550"), true);
    print("dfu-util -d 0483 -l, unit + 2 others", serve({DFU_UTIL_PATH, "-d", "0483", "-l", nullptr}, runs));
    std::printf("  usbfs requests on the other devices' nodes: %u and %u\n", bus.statistics(2).requests,
                bus.statistics(3).requests);
}

struct TransferFigures
{
    RunFigures tool;
    double emulatorCpuMilliseconds = 0;
    uint32_t controlTransfers = 0;
};

template <class Run> TransferFigures transfer(UsbBusEmulator &bus, Run &&run)
{
    uint32_t before = bus.read(1, [](const BootloaderModel &model) { return model.statistics.controlTransfers; });
    double cpu = processCpuMilliseconds();
    TransferFigures figures;
    figures.tool = run();
    figures.emulatorCpuMilliseconds = processCpuMilliseconds() - cpu;
    figures.controlTransfers =
        bus.read(1, [](const BootloaderModel &model) { return model.statistics.controlTransfers; }) - before;
    return figures;
}

void printTransfer(const char *what, const TransferFigures &figures)
{
    std::printf("  %-10s wall %7.1f ms, tool CPU %6.1f ms, emulator CPU %6.1f ms, %4u control transfers, "
                "%.3f ms per transfer\n",
                what, figures.tool.wallMilliseconds, figures.tool.cpuMilliseconds, figures.emulatorCpuMilliseconds,
                figures.controlTransfers, figures.tool.wallMilliseconds / figures.controlTransfers);
}

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

double emulatedTransportMilliseconds(const std::string &imagePath, const std::string &backPath, int &code)
{
    EmulatedBus bus;
    bus.add("3276397A3433");
    VirtualClock clock;
    EmulatedTransport transport(bus, clock);
    std::ostringstream out;
    auto start = std::chrono::steady_clock::now();
    code = DfuTool(transport, clock, out, false)
               .run({"-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D", imagePath});
    bus.devices[0]->attach();
    code = code != 0 ? code
                     : DfuTool(transport, clock, out, false)
                           .run({"-d", "0483", "-a", "0", "-s", "0x08000000:727096", "-U", backPath});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void downloadFigures()
{
    const std::string imagePath = std::string(M50_ASSET_DIR) + "/firmware.bin";
    const std::string backPath = "/tmp/bench_usbpath-readback.bin";
    const std::vector<uint8_t> image = readFile(imagePath);
    const int runs = 3;
    std::printf("\nDownload of %s (%zu bytes) with leave, then read-back, fast timing (run %d times)\n",
                imagePath.c_str(), image.size(), runs);
    for (int run = 0; run < runs; ++run) {
        UsbBusEmulator bus;
        bus.plug("3276397A3433");
        TransferFigures download = transfer(bus, [&] {
            return runProcess({DFU_UTIL_PATH, "-d", "0483", "-a", "0", "-s", "0x08000000:leave", "-D",
                               imagePath.c_str(), nullptr});
        });
        bool left = !bus.present(1);
        bus.replug(1);
        std::remove(backPath.c_str());
        TransferFigures readBack = transfer(bus, [&] {
            return runProcess({DFU_UTIL_PATH, "-d", "0483", "-a", "0", "-s", "0x08000000:727096", "-U",
                               backPath.c_str(), nullptr});
        });
        bool same = readFile(backPath) == image;
        std::printf(" run %d: the unit left DFU mode: %s; read back equals the image: %s\n", run + 1,
                    left ? "yes" : "NO", same ? "yes" : "NO");
        printTransfer("download", download);
        printTransfer("read-back", readBack);
        UsbfsDevice::Statistics statistics = bus.statistics(1);
        std::printf("  usbfs: %u requests, %u URBs, %u idle reaps\n", statistics.requests, statistics.submitted,
                    statistics.idleReaps);
    }
    int code = 0;
    double emulated = emulatedTransportMilliseconds(imagePath, backPath, code);
    std::printf(" the same through the emulated transport in one process: %.1f ms (exit code %d)\n", emulated, code);
    std::remove(backPath.c_str());
}

} // namespace

int main()
{
    // Every client this benchmark starts runs under umockdev's preload.
    setenv("LD_PRELOAD", PreloadEnvironment::preloadList().c_str(), 1);
    listingFigures();
    downloadFigures();
    return 0;
}
