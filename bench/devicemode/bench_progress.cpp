// The download's cost of its progress reports: the program's runner starts
// the shipped DFU tool on the emulated USB bus, the unit with its ROM timing
// (the datasheet's longest erase and programming times), and the image is
// written in full. Printed: each run's wall time, their median, and the
// progress reports a run handed over. Built from a tree without progress
// reports (the file compiles there too), the same runs give the figures to
// compare with.
// Usage: bench_progress [--rounds N]          (about 45 s a round)
#include "courserunner.h"
#include "dfurunner.h"
#include "preloadenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#if __has_include("progressline.h")
#define M50_PROGRESS_REPORTS 1
#endif

int main(int argc, char *argv[])
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QCoreApplication application(argc, argv);
    int rounds = 3;
    for (int i = 1; i + 1 < argc; ++i)
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::max(1, std::atoi(argv[i + 1]));

    QTemporaryDir temporary(QDir::tempPath() + "/bp");
    const QString image = M50_ASSET_DIR "/firmware.bin";
    const CourseRunner::Paths paths{QString(), M50_USB_BUS_SERVER_PATH, QString(), QString(), image};
    CourseRunner bus(paths, QString(), temporary.path());
    if (const QString error = bus.setUpUnits({"old"}, false); !error.isEmpty()) {
        std::printf("no bus: %s\n", qPrintable(error));
        return 1;
    }
    if (const QString error = bus.bus("timing 1 rom"); !error.isEmpty()) {
        std::printf("%s\n", qPrintable(error));
        return 1;
    }
    qputenv("UMOCKDEV_DIR", bus.busDirectory().toLocal8Bit());
    qputenv("LD_PRELOAD", QByteArray::fromStdString(PreloadEnvironment::preloadList()));
    toolDirectory() = QFileInfo(QStringLiteral(M50_DFU_UTIL_PATH)).absolutePath();

#ifdef M50_PROGRESS_REPORTS
    std::printf("download of the embedded image, ROM timing, with progress reports\n");
#else
    std::printf("download of the embedded image, ROM timing, without progress reports\n");
#endif
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        int reports = 0;
        QElapsedTimer clock;
        clock.start();
#ifdef M50_PROGRESS_REPORTS
        const DfuResult result =
            runDfuCommand(download_FW, {image}, noDeadline, [&reports](const TransferProgress &) { ++reports; });
#else
        const DfuResult result = runDfuCommand(download_FW, {image});
#endif
        seconds.push_back(clock.nsecsElapsed() / 1e9);
        std::printf("  run %d: %.3f s, exit %d, %d progress reports, %d lines of output\n", round + 1, seconds.back(),
                    result.exitCode, reports, int(result.output.count('\n')));
        std::fflush(stdout);
        // The unit has left for its firmware: back into boot-loader mode.
        if (const QString error = bus.bus("replug 1"); !error.isEmpty()) {
            std::printf("%s\n", qPrintable(error));
            return 1;
        }
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("  median %.3f s, fastest %.3f s, slowest %.3f s\n", seconds[seconds.size() / 2], seconds.front(),
                seconds.back());
    return 0;
}
