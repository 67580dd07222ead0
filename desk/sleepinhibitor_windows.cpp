#include "sleepinhibitor.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QWindow>

#include <windows.h>

namespace {

const wchar_t *const inhibitorReason = L"Writing firmware to the M50 flash unit";

// Refuses the end of the session (log off, shut down, restart) while the
// firmware is written: Windows then shows the reason and lets the user wait.
class EndOfSessionRefusal : public QAbstractNativeEventFilter
{
public:
    bool nativeEventFilter(const QByteArray &type, void *message, long *result) override
    {
        const MSG *windowsMessage = static_cast<const MSG *>(message);
        if (type != "windows_generic_MSG" || windowsMessage->message != WM_QUERYENDSESSION)
            return false;
        qInfo() << "Windows asked to end the session while the firmware is written: refused";
        *result = FALSE;
        return true;
    }
};

HWND programWindow()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible())
            return reinterpret_cast<HWND>(window->winId());
    return nullptr;
}

} // namespace

// While the firmware is written the end of the session is refused (the
// window's shutdown block and WM_QUERYENDSESSION), and a power request keeps
// the system awake. Each stands alone: a system that refuses the power
// request still has the end of the session refused.
struct SleepInhibitor::State
{
    bool wanted = false;
    bool active = false;
    HANDLE request = nullptr;
    HWND blockingWindow = nullptr;
    EndOfSessionRefusal refusal;
};

SleepInhibitor::SleepInhibitor(QObject *parent) : QObject(parent), state(std::make_unique<State>()) {}

SleepInhibitor::~SleepInhibitor()
{
    release();
}

bool SleepInhibitor::held() const
{
    return state->active;
}

int SleepInhibitor::descriptor() const
{
    // A power request ends with the program; nothing is handed to the tool.
    return -1;
}

QString SleepInhibitor::rights() const
{
    if (!held())
        return {};
    return state->request != nullptr ? QStringLiteral("system required, shutdown blocked")
                                     : QStringLiteral("shutdown blocked");
}

void SleepInhibitor::acquire()
{
    state->wanted = true;
    if (held())
        return;
    QCoreApplication::instance()->installNativeEventFilter(&state->refusal);
    state->blockingWindow = programWindow();
    if (state->blockingWindow != nullptr)
        ShutdownBlockReasonCreate(state->blockingWindow, inhibitorReason);
    REASON_CONTEXT context = {};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = const_cast<wchar_t *>(inhibitorReason);
    HANDLE request = PowerCreateRequest(&context);
    if (request == INVALID_HANDLE_VALUE || request == nullptr || !PowerSetRequest(request, PowerRequestSystemRequired)) {
        qWarning().noquote() << "No power request (" + qt_error_string(int(GetLastError()))
                + "): the computer is not kept from sleeping while the firmware is written";
        if (request != INVALID_HANDLE_VALUE && request != nullptr)
            CloseHandle(request);
    } else {
        state->request = request;
    }
    state->active = true;
    qInfo().noquote() << QStringLiteral("Inhibitor lock taken (%1) while the firmware is written").arg(rights());
    emit changed();
}

void SleepInhibitor::release()
{
    if (!state->wanted)
        return;
    state->wanted = false;
    if (!held())
        return;
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::instance()->removeNativeEventFilter(&state->refusal);
    if (state->blockingWindow != nullptr)
        ShutdownBlockReasonDestroy(state->blockingWindow);
    state->blockingWindow = nullptr;
    if (state->request != nullptr) {
        PowerClearRequest(state->request, PowerRequestSystemRequired);
        CloseHandle(state->request);
    }
    state->request = nullptr;
    state->active = false;
    qInfo() << "Inhibitor lock released";
    emit changed();
}
