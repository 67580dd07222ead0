// The tool's child process on Windows: Qt's QProcess (CreateProcess copies
// nothing of the program), started suspended and put into a Job object of its
// own before it runs a single instruction, so that everything it starts is
// ended with it. The job is not "kill on close": a write the program leaves
// behind (the program closed, or ended by the system) finishes, as on Linux.
#include "toolchild.h"

#include <QDebug>
#include <QProcess>

#include <windows.h>

struct ToolChild::State
{
    QProcess process;
    HANDLE job = nullptr;
    bool started = false;
    bool endSeen = false;
    bool endedByUs = false; // endGroup(): never an end of the tool's own
};

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(deadline.remainingTime());
}

// Exit codes of the NTSTATUS error kind are the system's, not the tool's:
// 0xC0000135 (a DLL missing), 0xC000007B (a bad image) and their kin mean the
// tool could not start; 0xC0000005 and the like that it crashed.
bool isSystemFailure(int exitCode)
{
    return (quint32(exitCode) & 0xC0000000u) == 0xC0000000u;
}

// Says what a system failure code the tool ended with means.
void sayHowItEnded(const QProcess &process)
{
    if (process.exitStatus() != QProcess::NormalExit)
        return;
    const quint32 code = quint32(process.exitCode());
    if (code == 0xC0000135u || code == 0xC000007Bu || code == 0xC0000139u)
        qInfo().noquote() << QStringLiteral("The tool could not start (Windows status 0x%1): a DLL it needs is "
                                            "missing or unfit").arg(code, 8, 16, QLatin1Char('0'));
    else if (isSystemFailure(int(code)))
        qInfo().noquote() << QStringLiteral("The tool ended by Windows status 0x%1").arg(code, 8, 16, QLatin1Char('0'));
}

} // namespace

ToolChild::ToolChild() : state(std::make_unique<State>()) {}

ToolChild::~ToolChild()
{
    if (state->started && state->process.state() != QProcess::NotRunning)
        endGroup();
    if (state->job != nullptr)
        ::CloseHandle(state->job);
}

bool ToolChild::start(const QString &program, const QStringList &arguments, int)
{
    state->job = ::CreateJobObjectW(nullptr, nullptr);
    QProcess &process = state->process;
    // The tool's standard error is not read; it goes to ours.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *call) {
        call->flags |= CREATE_SUSPENDED;
    });
    process.start(program, arguments, QIODevice::ReadWrite);
    state->started = process.waitForStarted(-1);
    if (!state->started)
        return false;
    // The started process's handles: only the (deprecated) pid() hands on
    // the thread handle a suspended start needs.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const PROCESS_INFORMATION *information = process.pid();
    QT_WARNING_POP
    if (state->job == nullptr || !::AssignProcessToJobObject(state->job, information->hProcess))
        qInfo() << "The tool runs outside a job object: Windows error" << ::GetLastError();
    ::ResumeThread(information->hThread);
    return true;
}

ToolChild::Event ToolChild::wait(const QDeadlineTimer &deadline)
{
    QProcess &process = state->process;
    const auto ended = [this] {
        if (!state->endSeen)
            sayHowItEnded(state->process);
        state->endSeen = true;
        return Event::ended;
    };
    if (process.state() == QProcess::NotRunning)
        return ended();
    if (deadline.hasExpired())
        return Event::timedOut;
    if (process.waitForReadyRead(remainingMs(deadline)))
        return Event::output;
    if (process.state() == QProcess::NotRunning)
        return ended();
    if (deadline.hasExpired())
        return Event::timedOut;
    // The tool closed its output and runs on: wait for its end.
    return process.waitForFinished(remainingMs(deadline)) ? ended() : Event::timedOut;
}

QByteArray ToolChild::takeOutput()
{
    return state->process.readAllStandardOutput();
}

void ToolChild::endGroup()
{
    state->endedByUs = true;
    if (state->job != nullptr)
        ::TerminateJobObject(state->job, 1);
    state->process.kill();
    state->process.waitForFinished(-1);
}

bool ToolChild::endedNormally() const
{
    return !state->endedByUs && state->process.exitStatus() == QProcess::NormalExit
        && !isSystemFailure(state->process.exitCode());
}

int ToolChild::exitCode() const
{
    return endedNormally() ? state->process.exitCode() : -1;
}
