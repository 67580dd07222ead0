// A stand-in tool that starts a child of its own, as a tool's helper would:
//   treeprobe.exe parent FILE   starts "treeprobe.exe child FILE" and sleeps
//   treeprobe.exe child FILE    writes its process number into FILE, sleeps
// Each sleeps for a minute at most.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc != 3)
        return 64;
    const std::wstring role = argv[1], file = argv[2];
    if (role == L"parent") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" child \"" + file + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION child = {};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
            return 1;
        std::printf("started\n");
        std::fflush(stdout);
    } else {
        std::FILE *out = _wfopen((file + L".part").c_str(), L"w");
        if (out == nullptr)
            return 1;
        std::fprintf(out, "%lu\n", GetCurrentProcessId());
        std::fclose(out);
        MoveFileExW((file + L".part").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    Sleep(60000);
    return 0;
}
