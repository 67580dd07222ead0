#pragma once

// Whether this system gives files POSIX modes (owner, group, others) and lets
// a user make symbolic links: Linux does; on Windows the user's own profile
// keeps other users out and the program sets no rights, so checks of modes
// and links are the Linux forms' alone.
bool hasPosixFileModes();
