#pragma once

#include "appconfig.h"

#include <QPointer>
#include <QString>

#include <atomic>

class LogFileKeeper;
class LogWindow;
class MainWindow;
class SM_A;
class SM_B;
class UpgradeHistory;

// The process-wide instances, created once by assembleSystem and never
// replaced. The two windows are held through guarded references that read as
// none once the object is gone.
extern AppConfig appConfig;
extern QPointer<LogWindow> logWindow;
extern QPointer<MainWindow> mainWindow;
extern SM_A *sm_A;
extern SM_B *sm_B;
// The run's kept log, which the message handlers read on any thread: none
// before the start-up makes it and after the shutdown has closed it.
extern std::atomic<LogFileKeeper *> keptLog;
// The history of the writes and checks, fed by the upgrade flow.
extern UpgradeHistory *upgradeHistory;

// Puts the running system together, from the command line to the shown
// window; the flow starts, and with it the worker, once the event loop runs.
// Returns false, having started nothing, when another copy of the program
// runs for this user: that copy has been asked to raise its window.
bool assembleSystem();

// Stops and deletes the two state machines after the event loop has ended,
// letting a DFU tool run under way finish first, puts the toolkit's own
// message handler back and closes the kept log and the history; returns the
// loop's value unchanged.
int shutdownSystem(int exitCode);

void setDefaultFont();
QString applicationFontFamily();
QString loadFont(const QString &path);

// Handlers of the lifecycle connections.
void startWorker();
void resetMessageHandler();
void stopWorker();
void raiseMainWindow();
// Lets another start of the program run: gives up this copy's lock and
// socket.
void releaseSingleInstance();
