#include "programarguments.h"

#include <windows.h>
#include <shellapi.h>

ProgramArguments::ProgramArguments(int, char **)
{
    int count = 0;
    LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 0; wide != nullptr && i < count; ++i) {
        const int size = WideCharToMultiByte(CP_ACP, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string argument(size > 0 ? size_t(size) : 1, '\0');
        if (size > 0)
            WideCharToMultiByte(CP_ACP, 0, wide[i], -1, argument.data(), size, nullptr, nullptr);
        argument.resize(argument.size() - 1); // the terminating zero
        arguments_.push_back(argument);
    }
    LocalFree(wide);
    count_ = int(arguments_.size());
    for (std::string &argument : arguments_)
        pointers_.push_back(argument.data());
    pointers_.push_back(nullptr);
}
