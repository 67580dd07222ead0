#pragma once

#include <QString>

// Where this user's one copy of the program keeps its lock file and the
// name it listens on for later starts, as this system keeps such things.
// On Linux both lie in the session's private runtime folder; on Windows the
// lock lies in the user's %LOCALAPPDATA% and the name (a named pipe, whose
// names all users share) holds the user's SID and the session's number.
struct InstancePlace
{
    QString lockFile;
    QString serverName;
    QString folder; // for the log
};

// Empty fields, with the reason in `problem`, when there is no such place.
InstancePlace instancePlace(QString *problem);

// Lets the copy that is asked to raise its window come to the front (on
// Windows only a program the user is using may hand that on).
void allowOtherCopyToComeForward();

// Linux: the folder that holds the lock and the socket: `runtimeFolder`
// (the session's XDG_RUNTIME_DIR) when it is a folder of `userId`'s own that
// no one else may enter; else the folder "veltrin-upgrade-<userId>" in
// `temporaryFolder`, made for the user when missing and taken only when it
// passes the same check (never a link, never another's or a shared one).
// Empty, with the reason in `problem`, when neither does.
QString privateRuntimeFolder(const QString &runtimeFolder, const QString &temporaryFolder, unsigned userId,
                             QString *problem);
