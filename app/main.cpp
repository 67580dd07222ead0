#include "startupsteps.h"
#include "systemassembly.h"

#include <QApplication>

#ifdef Q_OS_WIN
#include <windows.h>
#include <shellapi.h>
#include <vector>
#endif

namespace {

int runProgram(int argc, char *argv[])
{
    markStartupStep("libraries");
    QApplication app(argc, argv);
    markStartupStep("platform plugin");
    // Lets Wayland desktops match the window to its menu entry (X11 ones
    // match the window class, the program's name).
    QGuiApplication::setDesktopFileName(QStringLiteral(M50_APPLICATION_ID));
    if (!assembleSystem())
        return 0; // another copy runs and shows its window
    return shutdownSystem(app.exec());
}

} // namespace

#ifdef Q_OS_WIN
// The wide-character command line, split by the system's rules and converted
// to the ANSI code page, handed on as an ordinary argument vector.
int main(int, char **)
{
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::vector<char>> buffers(count);
    std::vector<char *> argv;
    for (int i = 0; i < count; ++i) {
        const int size = WideCharToMultiByte(CP_ACP, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        buffers[i].resize(size > 0 ? size : 1, '\0');
        WideCharToMultiByte(CP_ACP, 0, wide[i], -1, buffers[i].data(), size, nullptr, nullptr);
        argv.push_back(buffers[i].data());
    }
    argv.push_back(nullptr);
    LocalFree(wide);
    return runProgram(count, argv.data());
}
#else
int main(int argc, char *argv[])
{
    return runProgram(argc, argv);
}
#endif
