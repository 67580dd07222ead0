// Figures of the whole program in its own X server (Xvfb), printed:
//   start-up  from process start to its window shown (first exposed and
//             drawn, as the window probe reports it), against a minimal Qt
//             Widgets program showing one window of the same size, as Qt
//             starts any such program (loading OpenGL for the first window)
//             and drawing without OpenGL as the program does; the three
//             alternate, medians; peak resident memory of each
//   steps     the start-up step by step (the marks both programs write with
//             M50_STARTUP_STEPS=1), medians
//   memory    what is resident when the window is shown, by owner, from the
//             process's smaps, medians
//   idle      CPU share of one core over a minute, the program plus its DFU
//             tool runs, in device mode on the emulated bus (empty, then one
//             inspected unit) and in simulator mode; in device mode beside
//             the tool's own runs at the program's rate on the same bus,
//             with the program's own share per poll
// Usage: bench_startupidle [--rounds N] [--seconds N] [--program PATH] [--tool PATH]
//   --program  another build of the program (say, an earlier one) in its
//              place, measured against the same minimal windows
//   --tool     the DFU tool that build embeds, for the tool's own runs
#include "courserunner.h"
#include "processfigures.h"
#include "toolprocess.h"
#include "xserver.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

long long monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000 + now.tv_nsec;
}

// The owners resident memory is told by, in the order printed.
const char *const memoryOwners[] = {"heap (brk)",      "anonymous (other heaps, stacks)", "program file",
                                    "mapped libraries", "fonts and font caches",          "X shared memory (pictures)",
                                    "other"};

// Resident kilobytes of each owner in the process's smaps.
std::map<std::string, double> residentByOwner(pid_t pid, const QString &program)
{
    std::map<std::string, double> owners;
    QFile smaps(QString("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return owners;
    static const QRegularExpression fontFile(R"(\.(ttf|otf|ttc|pfb|pcf|pcf\.gz)$|fontconfig)",
                                             QRegularExpression::CaseInsensitiveOption);
    std::string owner = "other";
    for (const QByteArray &line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.isEmpty() || fields[0].isEmpty())
            continue;
        if (fields[0] == "Rss:") {
            owners[owner] += fields.value(1).toDouble();
            continue;
        }
        // A mapping's header: "start-end perms offset dev inode [path]".
        if (!fields[0].contains('-') || fields.size() < 5)
            continue;
        const QString path = fields.size() > 5 ? QString::fromUtf8(fields.mid(5).join(' ')) : QString();
        if (path.isEmpty())
            owner = "anonymous (other heaps, stacks)";
        else if (path == "[heap]")
            owner = "heap (brk)";
        else if (path == program)
            owner = "program file";
        else if (path.startsWith("/SYSV") || path.startsWith("/dev/shm") || path.contains("memfd:"))
            owner = "X shared memory (pictures)";
        else if (fontFile.match(path).hasMatch())
            owner = "fonts and font caches";
        else if (path.contains(".so"))
            owner = "mapped libraries";
        else
            owner = "other";
    }
    return owners;
}

struct StartFigures
{
    double milliseconds = -1; // -1: no window within 30 s
    long peakKilobytes = 0;
    // The marks as they came, in milliseconds from the start, then "window
    // shown".
    std::vector<std::pair<std::string, double>> steps;
    std::map<std::string, double> residentKilobytes; // when the window was shown
};

// Starts `program` with the probe preloaded, waits for its "probe shown"
// line, then ends it and takes its peak memory.
StartFigures startOnce(const char *program, const char *setting, const QString &display, const QString &temporary)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    std::fflush(stdout); // the child's freopen would write what is buffered
    const long long start = monotonicNanoseconds();
    const pid_t child = fork();
    if (child == 0) {
        setenv("DISPLAY", display.toLocal8Bit().constData(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("TMPDIR", temporary.toLocal8Bit().constData(), 1);
        setenv("XDG_RUNTIME_DIR", temporary.toLocal8Bit().constData(), 1);
        setenv("XDG_STATE_HOME", (temporary + "/state").toLocal8Bit().constData(), 1);
        setenv("LD_PRELOAD", M50_WINDOW_PROBE_PATH, 1);
        setenv("M50_STARTUP_STEPS", "1", 1);
        if (setting)
            putenv(const_cast<char *>(setting));
        dup2(pipeEnds[1], STDERR_FILENO);
        close(pipeEnds[0]);
        freopen("/dev/null", "w", stdout);
        execl(program, program, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    StartFigures figures;
    std::string seen;
    const std::string sign = "probe shown: ", step = "startup step ";
    size_t lineStart = 0;
    while (figures.milliseconds < 0) {
        pollfd readable{pipeEnds[0], POLLIN, 0};
        if (poll(&readable, 1, 30000) <= 0)
            break;
        char buffer[4096];
        const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        seen.append(buffer, size_t(got));
        for (size_t end = seen.find('\n', lineStart); end != std::string::npos; end = seen.find('\n', lineStart)) {
            const std::string line = seen.substr(lineStart, end - lineStart);
            lineStart = end + 1;
            if (line.rfind(step, 0) == 0) {
                const size_t colon = line.rfind(": ");
                if (colon != std::string::npos && colon > step.size())
                    figures.steps.emplace_back(line.substr(step.size(), colon - step.size()),
                                               (std::stoll(line.substr(colon + 2)) - start) / 1e6);
            } else if (line.rfind(sign, 0) == 0) {
                figures.milliseconds = (std::stoll(line.substr(sign.size())) - start) / 1e6;
                figures.steps.emplace_back("window shown", figures.milliseconds);
                figures.residentKilobytes = residentByOwner(child, QFileInfo(program).canonicalFilePath());
            }
        }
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

// The step names in the order they first came in any run.
void addStepNames(std::vector<std::string> &names, const StartFigures &figures)
{
    for (const auto &step : figures.steps)
        if (std::find(names.begin(), names.end(), step.first) == names.end())
            names.push_back(step.first);
}

void startup(const QString &display, int rounds, const char *programPath)
{
    struct Program
    {
        const char *name = nullptr, *path = nullptr;
        const char *setting = nullptr; // "NAME=value" for its environment
        std::vector<double> milliseconds;
        long peakKilobytes = 0;
        int failures = 0;
        std::map<std::string, std::vector<double>> stepMilliseconds; // each from the end of the one before
        std::map<std::string, std::vector<double>> residentKilobytes;
    } programs[3];
    programs[0].name = "veltrin-upgrade";
    programs[0].path = programPath;
    programs[1].name = "minimal window";
    programs[1].path = M50_MINIMAL_WINDOW_PATH;
    // The program draws its window without OpenGL; so does this one.
    programs[2].name = "minimal, no GL";
    programs[2].path = M50_MINIMAL_WINDOW_PATH;
    programs[2].setting = "M50_MINIMAL_RASTER=1";
    std::vector<std::string> stepNames;
    for (int round = 0; round < rounds; ++round) {
        for (Program &program : programs) {
            QTemporaryDir temporary(QDir::tempPath() + "/st");
            const StartFigures figures = startOnce(program.path, program.setting, display, temporary.path());
            if (figures.milliseconds < 0) {
                ++program.failures;
            } else {
                program.milliseconds.push_back(figures.milliseconds);
                double previous = 0;
                for (const auto &[name, at] : figures.steps) {
                    program.stepMilliseconds[name].push_back(at - previous);
                    previous = at;
                }
                addStepNames(stepNames, figures);
                for (const auto &[owner, kilobytes] : figures.residentKilobytes)
                    program.residentKilobytes[owner].push_back(kilobytes);
            }
            program.peakKilobytes = std::max(program.peakKilobytes, figures.peakKilobytes);
        }
    }
    std::printf("start-up to the window shown (%d alternating runs each, median; largest peak memory)\n", rounds);
    for (const Program &program : programs)
        std::printf("  %-16s %7.1f ms, peak %6.1f MiB%s\n", program.name, median(program.milliseconds),
                    program.peakKilobytes / 1024.0, program.failures ? " (some runs showed no window)" : "");
    for (const Program *floor : {&programs[1], &programs[2]})
        if (floor->milliseconds.size() > 0 && programs[0].milliseconds.size() > 0)
            std::printf("  ratio to the %s: start-up %.2fx, peak memory %.2fx\n",
                        floor == &programs[1] ? "minimal window" : "minimal window without OpenGL",
                        median(programs[0].milliseconds) / median(floor->milliseconds),
                        double(programs[0].peakKilobytes) / double(std::max(1L, floor->peakKilobytes)));

    std::printf("start-up steps (median ms, each from the end of the step before; \"window shown\" from the last "
                "mark to the first frame drawn)\n");
    std::printf("  %-22s %16s %16s %16s\n", "step", programs[0].name, programs[1].name, programs[2].name);
    for (const std::string &name : stepNames) {
        std::printf("  %-22s", name.c_str());
        for (const Program &program : programs) {
            const auto found = program.stepMilliseconds.find(name);
            if (found == program.stepMilliseconds.end())
                std::printf(" %16s", "-");
            else
                std::printf(" %16.1f", median(found->second));
        }
        std::printf("\n");
    }

    std::printf("resident memory when the window is shown, by owner (median MiB, from /proc/PID/smaps)\n");
    std::printf("  %-34s %16s %16s %16s\n", "owner", programs[0].name, programs[1].name, programs[2].name);
    for (const char *owner : memoryOwners) {
        std::printf("  %-34s", owner);
        for (const Program &program : programs) {
            const auto found = program.residentKilobytes.find(owner);
            std::printf(" %16.1f", found == program.residentKilobytes.end() ? 0.0 : median(found->second) / 1024);
        }
        std::printf("\n");
    }
}

// The tool's own runs at the program's rate, on the course's bus: a listing,
// then the program's pause between polls, for `seconds`.
struct ToolRuns
{
    double cpu = 0, wall = 0;
    int runs = 0;
};

ToolRuns toolRunsAtRate(const QByteArray &tool, const QString &busDirectory, int pauseMilliseconds, int seconds)
{
    // The environment a tool run of the program has on that bus.
    std::vector<QByteArray> entries;
    for (const QString &entry : ToolProcess(busDirectory).processEnvironment().toStringList())
        entries.push_back(entry.toLocal8Bit());
    std::vector<char *> environment;
    for (QByteArray &entry : entries)
        environment.push_back(entry.data());
    environment.push_back(nullptr);
    const char *const arguments[] = {"dfu-util", "-d", "0483", "-l", nullptr};

    ToolRuns figures;
    const long long start = monotonicNanoseconds();
    while (monotonicNanoseconds() - start < seconds * 1000000000LL) {
        // vfork, as the program's runner starts the tool without copying its
        // address space: a fork's copy would be torn down at the exec, on the
        // tool's account.
        const pid_t child = vfork();
        if (child == 0) {
            ToolProcess::withholdAccessOverrides();
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execve(tool.constData(), const_cast<char *const *>(arguments), environment.data());
            _exit(127);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || wait4(child, &status, 0, &usage) != child)
            break;
        figures.cpu += usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        ++figures.runs;
        usleep(useconds_t(pauseMilliseconds) * 1000);
    }
    figures.wall = (monotonicNanoseconds() - start) / 1e9;
    return figures;
}

// The program idles for `seconds` once `settled` stands in its log; in
// device mode (`pauseMilliseconds` > 0) the tool then runs alone at the
// program's rate for as long, on the same bus.
void idle(const char *name, const QString &display, const QStringList &units, const QStringList &arguments,
          const QString &settled, int seconds, const QString &programPath, const QString &toolPath,
          int pauseMilliseconds)
{
    QTemporaryDir temporary(QDir::tempPath() + "/id");
    const CourseRunner::Paths paths{programPath, M50_USB_BUS_SERVER_PATH, M50_CLOSEWINDOW_PATH, QString(),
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
    const CpuSplit before = cpuSplit(pid);
    const long long start = monotonicNanoseconds();
    course.run(QString("wait %1").arg(seconds * 1000));
    const CpuSplit after = cpuSplit(pid);
    const double wall = (monotonicNanoseconds() - start) / 1e9;
    const double own = after.own - before.own, children = after.children - before.children;
    const double cpu = own + children;
    std::printf("  %-28s CPU %6.2f s in %5.1f s = %5.2f%% of one core (the program %.2f s, its tool runs %.2f s)\n",
                name, cpu, wall, cpu / wall * 100, own, children);
    if (pauseMilliseconds <= 0)
        return;
    course.run("terminate");
    course.run("ended 0");
    const ToolRuns floor = toolRunsAtRate(QFile::encodeName(toolPath), course.busDirectory(), pauseMilliseconds, seconds);
    if (floor.runs == 0) {
        std::printf("  %-28s the tool did not run\n", "");
        return;
    }
    // The program polls at the same rate: a pause, then a run.
    const double polls = wall / (floor.wall / floor.runs);
    std::printf("  %-28s the tool alone, %d runs %d ms apart: CPU %.2f s in %.1f s = %.2f%%; "
                "the program %.2fx of it\n",
                "", floor.runs, pauseMilliseconds, floor.cpu, floor.wall, floor.cpu / floor.wall * 100,
                (cpu / wall) / (floor.cpu / floor.wall));
    std::printf("  %-28s per poll (about %.0f): the program %.2f ms, its tool run %.2f ms; the tool alone %.2f ms\n",
                "", polls, own / polls * 1000, children / polls * 1000, floor.cpu / floor.runs * 1000);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    int rounds = 15, seconds = 60;
    QString program = QStringLiteral(M50_PROGRAM_PATH), tool = QStringLiteral(M50_DFU_UTIL_PATH);
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
        if (qstrcmp(argv[i], "--seconds") == 0)
            seconds = std::atoi(argv[i + 1]);
        if (qstrcmp(argv[i], "--program") == 0)
            program = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
        if (qstrcmp(argv[i], "--tool") == 0)
            tool = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
    }
    XServer server;
    if (server.display().isEmpty()) {
        std::printf("no X server: %s\n", qPrintable(server.errors()));
        return 1;
    }
    std::printf("program: %s\ntool: %s\n", qPrintable(program), qPrintable(tool));
    startup(server.display(), rounds, QFile::encodeName(program).constData());

    std::printf("idle: CPU of the program and its tool runs over %d s, once settled\n", seconds);
    // The worker's pauses between polls: 500 ms on an empty bus, 1000 ms
    // with a unit attached.
    idle("device mode, empty bus", server.display(), {}, {}, "SM_A: /sig_NoDevConn", seconds, program, tool, 500);
    idle("device mode, one unit (B2)", server.display(), {"old"}, {}, "SM_B: entered B2", seconds, program, tool, 1000);
    idle("simulator mode (B2)", server.display(), {}, {"-s"}, "SM_B: entered B2", seconds, program, tool, 0);
    return 0;
}
