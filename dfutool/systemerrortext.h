#pragma once

#include <string>

// The system's own words for the last failed call of this thread (errno on
// Linux, GetLastError on Windows), as one line of text.
std::string lastSystemErrorText();
