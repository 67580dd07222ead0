#include "programarguments.h"

ProgramArguments::ProgramArguments(int argc, char **argv) : count_(argc)
{
    pointers_.assign(argv, argv + argc);
    pointers_.push_back(nullptr);
}
