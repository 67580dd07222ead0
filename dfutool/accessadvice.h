#pragma once

#include <string>

// What the user can do when this system does not let the tool open the
// boot-loader, in this system's own terms: the udev rule on Linux; on
// Windows, the driver the boot-loader is bound to.
std::string accessDeniedAdvice();

// ... when the boot-loader is bound to a driver USB programs cannot use, or
// to none (Windows).
std::string wrongDriverAdvice();
