#include "startupsteps.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void markStartupStep(const char *name)
{
    static const bool wanted = [] {
        const char *value = std::getenv("M50_STARTUP_STEPS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    if (!wanted)
        return;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    std::fprintf(stderr, "startup step %s: %lld\n", name,
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
    std::fflush(stderr);
}
