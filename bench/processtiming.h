#pragma once

// Wall time, CPU time and peak memory of a child process, as the program
// sees its DFU tool runs.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

struct RunFigures
{
    double wallMilliseconds = 0;
    double cpuMilliseconds = 0;
    long peakKilobytes = 0;
};

double seconds(const timeval &time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; }

RunFigures runProcess(const std::vector<const char *> &arguments)
{
    auto start = std::chrono::steady_clock::now();
    pid_t child = fork();
    if (child == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        execv(arguments[0], const_cast<char *const *>(arguments.data()));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    RunFigures figures;
    figures.wallMilliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    figures.cpuMilliseconds = (seconds(usage.ru_utime) + seconds(usage.ru_stime)) * 1000;
    figures.peakKilobytes = usage.ru_maxrss;
    return figures;
}

// Median wall and CPU time, and the largest peak memory, of `runs` runs of
// each program, run in turn (alternating, so a change of the machine's load
// falls on each alike).
[[maybe_unused]] std::vector<RunFigures> measureAlternating(const std::vector<std::vector<const char *>> &programs, int runs)
{
    std::vector<std::vector<double>> wall(programs.size()), cpu(programs.size());
    std::vector<long> peak(programs.size(), 0);
    for (int i = 0; i < runs; ++i)
        for (size_t p = 0; p < programs.size(); ++p) {
            RunFigures figures = runProcess(programs[p]);
            wall[p].push_back(figures.wallMilliseconds);
            cpu[p].push_back(figures.cpuMilliseconds);
            peak[p] = std::max(peak[p], figures.peakKilobytes);
        }
    std::vector<RunFigures> medians;
    for (size_t p = 0; p < programs.size(); ++p) {
        std::sort(wall[p].begin(), wall[p].end());
        std::sort(cpu[p].begin(), cpu[p].end());
        medians.push_back({wall[p][wall[p].size() / 2], cpu[p][cpu[p].size() / 2], peak[p]});
    }
    return medians;
}

// The same for one program.
[[maybe_unused]] RunFigures measure(const std::vector<const char *> &arguments, int runs)
{
    return measureAlternating({arguments}, runs)[0];
}

} // namespace
