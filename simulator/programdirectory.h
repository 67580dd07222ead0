#pragma once

#include <string>

// The folder the running program was started from (its own file's folder,
// links resolved); empty when the system does not say.
std::string programDirectory();
