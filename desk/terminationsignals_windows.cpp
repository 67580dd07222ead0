#include "terminationsignals.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMetaObject>

#include <windows.h>

namespace {

std::function<void()> *handler = nullptr;

const char *eventName(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
        return "Ctrl+C";
    case CTRL_BREAK_EVENT:
        return "Ctrl+Break";
    case CTRL_CLOSE_EVENT:
        return "the console's close";
    default:
        return "a console event";
    }
}

// Windows runs this on a thread of its own: the quit is handed to the main
// thread through the event loop.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
        return FALSE; // log-off and shut-down reach the window instead
    QCoreApplication *application = QCoreApplication::instance();
    if (application == nullptr || handler == nullptr)
        return FALSE;
    const QString name = QLatin1String(eventName(event));
    QMetaObject::invokeMethod(
        application,
        [name] {
            qInfo().noquote() << QStringLiteral("Received %1: shutting down").arg(name);
            (*handler)();
        },
        Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void shutDownOnTerminationSignals(std::function<void()> handle)
{
    if (handler != nullptr)
        return;
    handler = new std::function<void()>(std::move(handle));
    if (!SetConsoleCtrlHandler(&onConsoleEvent, TRUE))
        qWarning() << "Cannot watch for console events:" << qt_error_string(int(GetLastError()));
}
