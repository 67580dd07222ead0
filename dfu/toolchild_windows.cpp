// The tool's child process where there is no posix_spawn: Qt's QProcess,
// whose start on Windows (CreateProcess) copies nothing of the program.
#include "toolchild.h"

#include <QProcess>

struct ToolChild::State
{
    QProcess process;
    bool started = false;
};

namespace {

int remainingMs(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(deadline.remainingTime());
}

} // namespace

ToolChild::ToolChild() : state(std::make_unique<State>()) {}

ToolChild::~ToolChild()
{
    if (state->started && state->process.state() != QProcess::NotRunning)
        endGroup();
}

bool ToolChild::start(const QString &program, const QStringList &arguments, int)
{
    // The tool's standard error is not read; it goes to ours.
    state->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    state->process.start(program, arguments, QIODevice::ReadWrite);
    state->started = state->process.waitForStarted(-1);
    return state->started;
}

ToolChild::Event ToolChild::wait(const QDeadlineTimer &deadline)
{
    QProcess &process = state->process;
    if (process.state() == QProcess::NotRunning)
        return Event::ended;
    if (deadline.hasExpired())
        return Event::timedOut;
    if (process.waitForReadyRead(remainingMs(deadline)))
        return Event::output;
    if (process.state() == QProcess::NotRunning)
        return Event::ended;
    if (deadline.hasExpired())
        return Event::timedOut;
    // The tool closed its output and runs on: wait for its end.
    return process.waitForFinished(remainingMs(deadline)) ? Event::ended : Event::timedOut;
}

QByteArray ToolChild::takeOutput()
{
    return state->process.readAllStandardOutput();
}

void ToolChild::endGroup()
{
    state->process.kill();
    state->process.waitForFinished(-1);
}

bool ToolChild::endedNormally() const
{
    return state->process.exitStatus() == QProcess::NormalExit;
}

int ToolChild::exitCode() const
{
    return endedNormally() ? state->process.exitCode() : -1;
}
