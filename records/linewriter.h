#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <thread>

// Appends lines to one file on a thread of its own, so that a slow or full
// disk never holds up a thread that writes a line. The lines wait in a
// bounded queue; a line that finds the queue full is dropped, and the file
// then says how many were. A file that cannot be made or written costs one
// line on standard error, and the lines after it are dropped: the program
// goes on without the file.
class LineWriter
{
public:
    // Runs on the writer's thread before the first line is written: makes or
    // opens the file and returns its descriptor, or -1 with the reason in
    // `problem`.
    using Opener = std::function<int(QString *problem)>;

    // `what` names the file in the line on standard error ("the log of this
    // run"). The file takes at most `maxFileBytes` of lines; the queue holds
    // at most `maxQueuedBytes`. With `synced`, what is written reaches the
    // disk itself before the lines count as written (`flush`).
    LineWriter(const QString &what, Opener opener, qint64 maxFileBytes, qint64 maxQueuedBytes, bool synced = false);
    // Writes what is queued, waiting at most `finishWaitMs` for the disk.
    ~LineWriter();

    // Queues `line` and a line feed; never waits for the disk.
    void add(const QString &line);
    // Waits at most `waitMs` for every queued line to be written (or given
    // up); true when they are.
    bool flush(int waitMs);

    static constexpr int finishWaitMs = 2000;

private:
    struct State;
    std::shared_ptr<State> state;
    std::thread thread;
};
