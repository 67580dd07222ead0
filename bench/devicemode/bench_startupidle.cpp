// Figures of the whole program in its own X server (Xvfb), printed:
//   start-up  from process start to its window shown (first exposed and
//             drawn, as the window probe reports it), against a minimal Qt
//             Widgets program showing one window of the same size; the two
//             alternate, medians; peak resident memory of both
//   idle      CPU share of one core over a minute, the program plus its DFU
//             tool runs, in device mode on the emulated bus (empty, then one
//             inspected unit) and in simulator mode
// Usage: bench_startupidle [--rounds N] [--seconds N]
#include "courserunner.h"
#include "processfigures.h"
#include "xserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

struct StartFigures
{
    double milliseconds = -1; // -1: no window within 30 s
    long peakKilobytes = 0;
};

// Starts `program` with the probe preloaded, waits for its "probe shown"
// line, then ends it and takes its peak memory.
StartFigures startOnce(const char *program, const QString &display, const QString &temporary)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const long long start = monotonicNanoseconds();
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("TMPDIR", temporary.toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", temporary.toLocal8Bit().constData(), 1);
        setenv("XDG_STATE_HOME", (temporary + "/state").toLocal8Bit().constData(), 1);
        setenv("LD_PRELOAD", M50_WINDOW_PROBE_PATH, 1);
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        freopen("/dev/null", "w", stdout);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    StartFigures figures;
    std::string seen;
    const std::string sign = "probe shown: ";
    while (figures.milliseconds < 0) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll(&readable, 1, 30000) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, size_t(got));
        const size_t at = seen.find(sign);
        if (at != std::string::npos && seen.find('\n', at) != std::string::npos)
            figures.milliseconds = (std::stoll(seen.substr(at + sign.size())) - start) / 1e6;
    }
    kill(child, SIGKILL);
    close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    figures.peakKilobytes = usage.ru_maxrss;
    return figures;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void startup(const QString &display, int rounds)
{
    struct Program
    {
        const char *name, *path;
        std::vector<double> milliseconds;
        long peakKilobytes = 0;
        int failures = 0;
    } programs[] = {{"veltrin-upgrade", M50_PROGRAM_PATH, {}}, {"minimal window", M50_MINIMAL_WINDOW_PATH, {}}};
    for (int round = 0; round < rounds; ++round) {
        for (Program &program : programs) {
            QTemporaryDir temporary(QDir::tempPath() + "/st");
            const StartFigures figures = startOnce(program.path, display, temporary.path());
            if (figures.milliseconds < 0)
                ++program.failures;
            else
                program.milliseconds.push_back(figures.milliseconds);
            program.peakKilobytes = std::max(program.peakKilobytes, figures.peakKilobytes);
        }
    }
    std::printf("start-up to the window shown (%d alternating runs each, median; largest peak memory)\n", rounds);
    for (const Program &program : programs)
        std::printf("  %-16s %7.1f ms, peak %6.1f MiB%s\n", program.name, median(program.milliseconds),
                    program.peakKilobytes / 1024.0, program.failures ? " (some runs showed no window)" : "");
}

// The program idles for `seconds` once `settled` stands in its log.
void idle(const char *name, const QString &display, const QStringList &units, const QStringList &arguments,
          const QString &settled, int seconds)
{
    QTemporaryDir temporary(QDir::tempPath() + "/id");
    const CourseRunner::Paths paths{M50_PROGRAM_PATH, M50_USB_BUS_SERVER_PATH, M50_CLOSEWINDOW_PATH, QString(),
                                    M50_ASSET_DIR "/firmware.bin"};
    CourseRunner course(paths, display, temporary.path());
    QString error = arguments.contains("-s") ? QString() : course.setUpUnits(units);
    if (error.isEmpty())
        error = course.startProgram(arguments);
    if (error.isEmpty())
        error = course.run("expect " + settled);
    if (error.isEmpty())
        error = course.run("wait 3000");
    if (!error.isEmpty()) {
        std::printf("  %-28s failed: %s\n", name, qPrintable(error));
        return;
    }
    const qint64 pid = course.programId();
    const double before = cpuSeconds(pid);
    const long long start = monotonicNanoseconds();
    course.run(QString("wait %1").arg(seconds * 1000));
    const double cpu = cpuSeconds(pid) - before;
    const double wall = (monotonicNanoseconds() - start) / 1e9;
    std::printf("  %-28s CPU %6.2f s in %5.1f s = %5.2f%% of one core\n", name, cpu, wall, cpu / wall * 100);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    int rounds = 15, seconds = 60;
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
    }
    XServer server;
    if (server.display().isEmpty()) {
        std::printf("no X server: %s\n", qPrintable(server.errors()));
        return 1;
    }
    startup(server.display(), rounds);

    std::printf("idle: CPU of the program and its tool runs over %d s, once settled\n", seconds);
    idle("device mode, empty bus", server.display(), {}, {}, "SM_A: /sig_NoDevConn", seconds);
    idle("device mode, one unit (B2)", server.display(), {"old"}, {}, "SM_B: entered B2", seconds);
    idle("simulator mode (B2)", server.display(), {}, {"-s"}, "SM_B: entered B2", seconds);
    return 0;
}
