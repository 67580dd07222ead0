#pragma once

#include <QString>

// The program's folder for what it keeps between runs (its logs and the
// upgrade history): $XDG_STATE_HOME/veltrin-upgrade, by default
// ~/.local/state/veltrin-upgrade. A relative XDG_STATE_HOME is not used.
// On Windows: %LOCALAPPDATA%\veltrin-upgrade, which only the user may open.
QString stateFolder();

// Makes `path` and every missing folder above it, each readable only by the
// user (0700). An existing `path`, and an existing state folder or folder in
// it on the way, is taken only when it is a folder of the user's own, never a
// symbolic link, and is then set to 0700 (on Windows: never a junction or
// link; the user's own profile already keeps others out). On failure
// returns false with the reason in `problem`.
bool makePrivateFolder(const QString &path, QString *problem);
