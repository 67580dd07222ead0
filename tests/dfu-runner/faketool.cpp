// A stand-in for the DFU tool: performs the actions named on its command line
// in order, so each test can describe the tool it needs.
//   print:TEXT   write TEXT to standard output (flushed)
//   zero         write "before", a zero byte, then "after"
//   sleep:MS     pause
//   await:PATH   pause until PATH exists; after 10 s print "gave up" instead
//   exit:N       exit with code N
//   crash        die by a signal
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

int main(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string action = argv[i];
        if (action.rfind("print:", 0) == 0) {
            std::fputs(action.c_str() + 6, stdout);
            std::fflush(stdout);
        } else if (action == "zero") {
            std::fwrite("before\0after", 1, 12, stdout);
            std::fflush(stdout);
        } else if (action.rfind("sleep:", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(action.c_str() + 6)));
        } else if (action.rfind("await:", 0) == 0) {
            int waited = 0;
            while (::access(action.c_str() + 6, F_OK) != 0 && waited < 1000) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                ++waited;
            }
            if (waited == 1000) {
                std::fputs("gave up\n", stdout);
                std::fflush(stdout);
            }
        } else if (action.rfind("exit:", 0) == 0) {
            return std::atoi(action.c_str() + 5);
        } else if (action == "crash") {
            std::signal(SIGABRT, SIG_DFL);
            std::abort();
        }
    }
    return 0;
}
