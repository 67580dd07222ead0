// The tool's child process on POSIX systems: posix_spawn, which on Linux
// starts the child in the program's own address space (as vfork does) until
// it runs the tool, so a start costs neither a copy of the program's page
// tables nor their teardown, however large the program has grown.
#include "toolchild.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// The most read at once: a tool that keeps printing is looked at between
// reads, so its deadline holds.
constexpr int readChunkBytes = 16 * 1024;
// What is read after the tool's end, at most: a child of the tool still
// holding the pipe may write on for ever.
constexpr int drainedReads = 64;
// How often the end of the tool is looked for where the system has no
// descriptor that tells it.
constexpr int endLookMs = 20;

void closeDescriptor(int &descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

// A descriptor that becomes readable when the child has ended, or -1 where
// the system has none.
int endDescriptor(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int remainingMs(const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return -1;
    return int(std::min<qint64>(std::max<qint64>(deadline.remainingTime(), 0), INT_MAX));
}

} // namespace

struct ToolChild::State
{
    pid_t pid = -1;
    int output = -1; // our end of the tool's standard output, until its end
    int input = -1;  // our end of its standard input, held open while it runs
    int ended = -1;  // readable once the tool has ended
    bool reaped = false;
    int status = 0;
    QByteArray taken;

    ~State()
    {
        closeDescriptor(output);
        closeDescriptor(input);
        closeDescriptor(ended);
    }

    // True once the tool has ended and is waited for.
    bool reap(bool block)
    {
        while (!reaped) {
            const pid_t got = ::waitpid(pid, &status, block ? 0 : WNOHANG);
            if (got == 0)
                return false;
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                status = SIGKILL; // not ours to wait for any more: counts as ended abnormally
            reaped = true;
            closeDescriptor(ended);
            closeDescriptor(input);
        }
        return true;
    }

    // One read of what the pipe holds; false when nothing came (its end,
    // or nothing there yet).
    bool readOnce()
    {
        char buffer[readChunkBytes];
        for (;;) {
            const ssize_t got = ::read(output, buffer, sizeof buffer);
            if (got > 0) {
                taken.append(buffer, int(got));
                return true;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0 || errno != EAGAIN)
                closeDescriptor(output);
            return false;
        }
    }
};

ToolChild::ToolChild() : state(std::make_unique<State>()) {}

ToolChild::~ToolChild()
{
    if (state->pid > 0 && !state->reaped)
        endGroup();
}

bool ToolChild::start(const QString &program, const QStringList &arguments, int inheritedDescriptor)
{
    int outputPipe[2], inputPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(inputPipe, O_CLOEXEC) != 0) {
        ::close(outputPipe[0]);
        ::close(outputPipe[1]);
        return false;
    }
    const QByteArray path = QFile::encodeName(program);
    std::vector<QByteArray> words{path};
    for (const QString &argument : arguments)
        words.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies lose close-on-exec; the pipes' own ends close at the exec.
    posix_spawn_file_actions_adddup2(&actions, inputPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    if (inheritedDescriptor >= 0)
        // A copy under another number, which loses close-on-exec: the tool
        // holds it open until it ends.
        posix_spawn_file_actions_adddup2(&actions, inheritedDescriptor, inheritedDescriptor == 3 ? 4 : 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own; every signal at its default and none blocked,
    // whatever the calling thread and the program set for themselves.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputPipe[1]);
    ::close(inputPipe[0]);
    if (error != 0) {
        ::close(outputPipe[0]);
        ::close(inputPipe[1]);
        return false;
    }
    state->pid = pid;
    state->output = outputPipe[0];
    state->input = inputPipe[1];
    ::fcntl(state->output, F_SETFL, ::fcntl(state->output, F_GETFL) | O_NONBLOCK);
    state->ended = endDescriptor(pid);
    return true;
}

ToolChild::Event ToolChild::wait(const QDeadlineTimer &deadline)
{
    for (;;) {
        if (state->reaped)
            return Event::ended;
        if (deadline.hasExpired())
            return Event::timedOut;
        pollfd watched[2];
        nfds_t count = 0;
        if (state->output >= 0)
            watched[count++] = {state->output, POLLIN, 0};
        if (state->ended >= 0)
            watched[count++] = {state->ended, POLLIN, 0};
        int timeout = remainingMs(deadline);
        if (state->ended < 0 && (timeout < 0 || timeout > endLookMs))
            timeout = endLookMs;
        const int ready = ::poll(watched, count, timeout);
        if (ready < 0 && errno != EINTR)
            return state->reap(true) ? Event::ended : Event::timedOut;
        if (state->output >= 0 && ready > 0 && watched[0].revents != 0 && state->readOnce())
            return Event::output;
        if (state->reap(false)) {
            // What the tool wrote before its end is in the pipe still.
            for (int read = 0; read < drainedReads && state->output >= 0 && state->readOnce(); ++read) {
            }
            closeDescriptor(state->output);
            return Event::ended;
        }
    }
}

QByteArray ToolChild::takeOutput()
{
    QByteArray taken;
    taken.swap(state->taken);
    return taken;
}

void ToolChild::endGroup()
{
    if (state->pid <= 0 || state->reaped)
        return;
    ::kill(-state->pid, SIGKILL);
    ::kill(state->pid, SIGKILL);
    state->reap(true);
    closeDescriptor(state->output);
}

bool ToolChild::endedNormally() const
{
    return state->reaped && WIFEXITED(state->status);
}

int ToolChild::exitCode() const
{
    return endedNormally() ? WEXITSTATUS(state->status) : -1;
}
