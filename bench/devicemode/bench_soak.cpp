// The device worker on the emulated USB bus for a long while, with the
// shipped DFU tool, printed as figures:
//   soak       at least 10 000 polls and 500 attach/detach cycles of one
//              unit, with short intervals: resident memory, open file
//              descriptors, threads and child processes of this process at
//              the start and at the end (after the first and the last cycle);
//              none may grow. The resident memory over the soak is drawn as
//              a small plot.
//   detection  with the program's intervals (1000 ms attached, 500 ms on an
//              empty bus): from plugging the unit in to sig_DevConn, median
//              and maximum over 20 plugs at different phases of the poll
// Usage: bench_soak [--cycles N] [--polls N] [--plugs N] [--plot FILE.png]
#include "courserunner.h"
#include "dfurunner.h"
#include "preloadenvironment.h"
#include "processfigures.h"
#include "sm_a.h"
#include "workfiles.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Counts of the worker's signals, kept on the worker thread as they happen,
// and this process's figures taken each time the worker enters W1, where no
// tool run is under way.
struct Watch
{
    std::atomic<int> polls{0}, connected{0}, disconnected{0};
    std::atomic<long long> connectedAt{0}; // nanoseconds of the steady clock
    std::mutex lock;
    ProcessFigures atW1;

    void attach(SM_A &worker)
    {
        QObject::connect(&worker, &SM_A::sig_W2_entered, &worker, [this] { ++polls; }, Qt::DirectConnection);
        QObject::connect(&worker, &SM_A::sig_DevConn, &worker, [this] {
            connectedAt = Clock::now().time_since_epoch().count();
            ++connected;
        }, Qt::DirectConnection);
        QObject::connect(&worker, &SM_A::sig_NoDevConn, &worker, [this] { ++disconnected; }, Qt::DirectConnection);
        QObject::connect(&worker, &SM_A::sig_W1_entered, &worker, [this] {
            const ProcessFigures now = processFigures(getpid());
            std::lock_guard<std::mutex> guard(lock);
            atW1 = now;
        }, Qt::DirectConnection);
    }
    ProcessFigures figures()
    {
        std::lock_guard<std::mutex> guard(lock);
        return atW1;
    }
};

// Until `done` holds, at most `seconds`.
template <class Condition> bool waitUntil(Condition done, int seconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void printFigures(const char *when, const ProcessFigures &figures)
{
    std::printf("  %-6s resident %7.1f MiB, open files %3d, threads %2d, child processes %d (the bus server is one)\n", when,
                figures.residentKilobytes / 1024.0, figures.openFiles, figures.threads, figures.children);
}

// A line plot of resident memory (MiB) over the cycles, drawn with Qt.
void plot(const std::vector<double> &mebibytes, const QString &path)
{
    const int width = 640, height = 240, left = 56, right = 12, top = 28, bottom = 36;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto [low, high] = std::minmax_element(mebibytes.begin(), mebibytes.end());
    const double floor = std::max(0.0, std::floor(*low - 1)), ceiling = std::ceil(*high + 1);
    const QRectF area(left, top, width - left - right, height - top - bottom);
    auto point = [&](size_t index, double value) {
        return QPointF(area.left() + area.width() * double(index) / double(std::max<size_t>(1, mebibytes.size() - 1)),
                       area.bottom() - area.height() * (value - floor) / (ceiling - floor));
    };
    QFont font = painter.font();
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(QColor(200, 200, 200));
    for (int step = 0; step <= 4; ++step) {
        const double value = floor + (ceiling - floor) * step / 4;
        const double y = point(0, value).y();
        painter.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, y - 8, left - 6, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(value, 'f', 1));
        painter.setPen(QColor(200, 200, 200));
    }
    painter.setPen(Qt::black);
    painter.drawRect(area);
    painter.drawText(QRectF(left, 4, area.width(), 20), Qt::AlignLeft,
                     "Resident memory (MiB) of the worker's process over the soak");
    painter.drawText(QRectF(left, height - 20, area.width(), 18), Qt::AlignHCenter,
                     QString("attach/detach cycle (0 to %1)").arg(mebibytes.size()));
    QPolygonF line;
    for (size_t index = 0; index < mebibytes.size(); ++index)
        line << point(index, mebibytes[index]);
    painter.setPen(QPen(QColor(200, 40, 40), 1.5));
    painter.drawPolyline(line);
    painter.end();
    if (!image.save(path))
        std::printf("cannot write the plot to %s\n", qPrintable(path));
}

void soak(CourseRunner &bus, int cycles, int polls, const QString &plotPath)
{
    SM_A worker(workFilePath(firmware_bin), workFilePath(uploaded_FW));
    worker.pollInterval = 5;
    worker.noDeviceInterval = 5;
    Watch watch;
    watch.attach(worker);
    std::vector<double> resident;
    ProcessFigures first, last;
    const auto started = Clock::now();
    worker.start();
    int cycle = 0;
    for (; cycle < cycles || watch.polls < polls; ++cycle) {
        const int connected = watch.connected;
        if (!waitUntil([&] { return watch.connected > connected; }, 20)) {
            std::printf("cycle %d: the unit was not inspected within 20 s\n", cycle);
            break;
        }
        int from = watch.polls;
        waitUntil([&] { return watch.polls >= from + 10; }, 20);
        const int disconnected = watch.disconnected;
        if (const QString error = bus.bus("unplug 1"); !error.isEmpty()) {
            std::printf("cycle %d: %s\n", cycle, qPrintable(error));
            break;
        }
        waitUntil([&] { return watch.disconnected > disconnected; }, 20);
        from = watch.polls;
        waitUntil([&] { return watch.polls >= from + 10; }, 20);
        const ProcessFigures now = watch.figures();
        resident.push_back(now.residentKilobytes / 1024.0);
        (cycle == 0 ? first : last) = now;
        if (const QString error = bus.bus("replug 1"); !error.isEmpty()) {
            std::printf("cycle %d: %s\n", cycle, qPrintable(error));
            break;
        }
    }
    worker.requestStop();
    worker.wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::printf("soak: %d attach/detach cycles, %d polls in %.0f s (intervals 5 ms)\n", cycle, int(watch.polls),
                seconds);
    printFigures("start", first);
    printFigures("end", last);
    if (!resident.empty()) {
        const auto [low, high] = std::minmax_element(resident.begin(), resident.end());
        std::printf("  resident memory over the cycles: lowest %.1f MiB, highest %.1f MiB\n", *low, *high);
        plot(resident, plotPath);
        std::printf("  plot: %s\n", qPrintable(QFileInfo(plotPath).absoluteFilePath()));
    }
}

void detection(CourseRunner &bus, int plugs)
{
    bus.bus("unplug 1");
    SM_A worker(workFilePath(firmware_bin), workFilePath(uploaded_FW));
    worker.pollInterval = 1000;
    worker.noDeviceInterval = 500;
    Watch watch;
    watch.attach(worker);
    worker.start();
    std::vector<double> delays;
    for (int plug = 0; plug < plugs; ++plug) {
        // A different phase of the poll each time.
        std::this_thread::sleep_for(std::chrono::milliseconds(700 + 137 * plug % 500));
        const int connected = watch.connected;
        const long long pluggedAt = Clock::now().time_since_epoch().count();
        bus.bus("replug 1");
        if (!waitUntil([&] { return watch.connected > connected; }, 10)) {
            std::printf("plug %d: not detected within 10 s\n", plug);
        } else {
            delays.push_back((watch.connectedAt - pluggedAt) / 1e6);
        }
        const int disconnected = watch.disconnected;
        bus.bus("unplug 1");
        waitUntil([&] { return watch.disconnected > disconnected; }, 10);
    }
    worker.requestStop();
    worker.wait();
    if (delays.empty())
        return;
    std::sort(delays.begin(), delays.end());
    std::printf("detection, plug to sig_DevConn (intervals 1000/500 ms, %zu plugs): median %.0f ms, max %.0f ms\n",
                delays.size(), delays[delays.size() / 2], delays.back());
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen"); // fonts for the plot, no screen
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QGuiApplication application(argc, argv);
    int cycles = 500, polls = 10000, plugs = 20;
    QString plotPath = "soak-resident-memory.png";
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--cycles") == 0)
            cycles = std::atoi(argv[i + 1]);
        if (qstrcmp(argv[i], "--polls") == 0)
            polls = std::atoi(argv[i + 1]);
        if (qstrcmp(argv[i], "--plugs") == 0)
            plugs = std::atoi(argv[i + 1]);
        if (qstrcmp(argv[i], "--plot") == 0)
            plotPath = argv[i + 1];
    }

    QTemporaryDir temporary(QDir::tempPath() + "/sk");
    const CourseRunner::Paths paths{QString(), M50_USB_BUS_SERVER_PATH, QString(), QString(),
                                    M50_ASSET_DIR "/firmware.bin"};
    CourseRunner bus(paths, QString(), temporary.path());
    // Each tool run scans the bus afresh. Hotplug events are left out: umockdev
    // ends the serving process when a client leaves while an event goes to it,
    // which fifty tool runs a second soon meet.
    if (const QString error = bus.setUpUnits({"old"}, false); !error.isEmpty()) {
        std::printf("no bus: %s\n", qPrintable(error));
        return 1;
    }
    // The worker's tool runs are clients of the bus, as the program's are.
    qputenv("UMOCKDEV_DIR", bus.busDirectory().toLocal8Bit());
    qputenv("LD_PRELOAD", QByteArray::fromStdString(PreloadEnvironment::preloadList()));
    toolDirectory() = QFileInfo(QStringLiteral(M50_DFU_UTIL_PATH)).absolutePath();

    soak(bus, cycles, polls, plotPath);
    detection(bus, plugs);
    return 0;
}
