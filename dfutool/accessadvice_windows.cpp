#include "accessadvice.h"

namespace {

const char *const bindWinUsb =
    "In Device Manager, open the boot-loader (\"STM32 BOOTLOADER\", USB ID 0483:df11, under \"Universal Serial "
    "Bus devices\" or \"Other devices\"), choose \"Update driver\", \"Browse my computer for drivers\", \"Let me "
    "pick from a list\", then \"WinUSB Device\", and plug the unit in again.";

} // namespace

std::string accessDeniedAdvice()
{
    return std::string("Windows does not let this program open the boot-loader: another program may be using "
                       "it (close other firmware or DFU programs), or it is bound to a driver other than "
                       "WinUSB. ")
        + bindWinUsb;
}

std::string wrongDriverAdvice()
{
    return std::string("Windows has bound the boot-loader to a driver that USB programs cannot use, or to "
                       "none: it needs the WinUSB driver. ")
        + bindWinUsb;
}
