#pragma once

#include <cstdio>
#include <string>

// The simulator's state directory as this system keeps it: where it lives by
// default, made for this user only, and its files replaced whole. One file
// per system implements it (statedirectory_linux.cpp, _windows.cpp).
namespace statedirectory {

// $DFU_SIMULATOR_STATE, else "dfu-util-simulator-<user>" in the temporary
// folder ($TMPDIR, else /tmp on Linux; the user's own %TEMP% on Windows).
std::string defaultPath();

// Makes the directory, or checks that the one there is this user's own
// directory, that nobody else may write and that leads nowhere else.
bool prepare(const std::string &directory, std::string &error);

// Puts `from` in the place of `to` in one step: a reader sees the old file
// or the new one, never a part.
bool replaceFile(const std::string &from, const std::string &to, std::string &error);

// Opens a state file to read it whole ("rb"); nullptr with errno set when it
// cannot. A file being replaced at that moment is waited for (Windows refuses
// to open it for a moment).
std::FILE *openForReading(const std::string &path);

} // namespace statedirectory
