#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <memory>

// One run of the DFU tool as a child process, for the runner: the tool leads
// a process group of its own (a Ctrl+C in the program's terminal reaches the
// program, which shuts down in order, never the tool in the middle of a write
// to flash), its standard output comes through a pipe, its standard error is
// the program's, and its standard input stays open and empty until it ends.
// Each platform has its own implementation behind this class; none copies
// the program's address space to start the tool.
class ToolChild
{
public:
    ToolChild();
    // A tool still running is ended with its process group.
    ~ToolChild();
    ToolChild(const ToolChild &) = delete;
    ToolChild &operator=(const ToolChild &) = delete;

    // Starts `program` (a path) with `arguments`; false when it could not be
    // started. An `inheritedDescriptor` other than -1 stays open in the tool
    // (where the system hands descriptors on), and in no other process.
    bool start(const QString &program, const QStringList &arguments, int inheritedDescriptor = -1);

    enum class Event
    {
        output,  // output came: take it with takeOutput()
        ended,   // the tool has ended; takeOutput() has the rest of its output
        timedOut // the deadline passed first
    };
    // Waits for output or the tool's end, at most until `deadline`; a
    // deadline that has passed returns timedOut at once.
    Event wait(const QDeadlineTimer &deadline);
    // The output that came since the last call.
    QByteArray takeOutput();

    // Ends the tool and everything in its process group, and waits for it.
    void endGroup();

    // After `ended`: whether the tool ended by itself (not by a signal or a
    // crash), and its exit code then.
    bool endedNormally() const;
    int exitCode() const;

private:
    struct State;
    std::unique_ptr<State> state;
};
