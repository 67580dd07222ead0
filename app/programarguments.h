#pragma once

#include <string>
#include <vector>

// The program's command line as an ordinary argument vector. On Linux it is
// the one main() receives; on Windows the wide-character command line, split
// by the system's rules and converted to the ANSI code page.
class ProgramArguments
{
public:
    ProgramArguments(int argc, char **argv);

    // Both stay valid as long as the object lives; the application object
    // keeps a reference to the count.
    int &count() { return count_; }
    char **vector() { return pointers_.data(); }

private:
    int count_ = 0;
    std::vector<std::string> arguments_;
    std::vector<char *> pointers_;
};
