#include "accessadvice.h"

#include "udevrule.h"

std::string accessDeniedAdvice()
{
    return "The system does not let this user open the boot-loader. Install the program's package, "
           "which brings the udev rule, or the rule alone as " M50_UDEV_RULE_FILE ", holding the line\n"
           "  " M50_UDEV_RULE_LINE "\n"
           "then run \"sudo udevadm control --reload-rules && sudo udevadm trigger\" and plug the unit in again.";
}

std::string wrongDriverAdvice()
{
    return "The boot-loader is bound to a kernel driver that could not be detached: unplug the unit and "
           "plug it in again.";
}
