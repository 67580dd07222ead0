#include "linewriter.h"

#include "recordfile.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

struct LineWriter::State
{
    State(const QString &what, Opener opener, qint64 maxFileBytes, qint64 maxQueuedBytes, bool synced)
        : what(what), opener(std::move(opener)), maxFileBytes(maxFileBytes), maxQueuedBytes(maxQueuedBytes),
          synced(synced)
    {
    }

    const QString what;
    const Opener opener;
    const qint64 maxFileBytes;
    const qint64 maxQueuedBytes;
    const bool synced;

    std::mutex lock;
    std::condition_variable wake; // a line came, or the writer is to end
    std::condition_variable idle; // the writer has written what it took
    std::deque<QByteArray> queue; // guarded by lock
    qint64 queuedBytes = 0;       // guarded by lock
    qint64 droppedLines = 0;      // guarded by lock: dropped since the last batch
    bool busy = false;            // guarded by lock: writing a batch
    bool ending = false;          // guarded by lock
    bool ended = false;           // guarded by lock
    std::atomic<bool> givenUp{false}; // the file cannot be written: lines are not queued

    // Only the writer's thread touches these.
    int descriptor = -1;
    qint64 written = 0;
    bool full = false;

    void run();
    void giveUp(const QString &problem);
    bool writeAll(const QByteArray &bytes);
    void writeBatch(const std::deque<QByteArray> &batch, qint64 dropped);
};

void LineWriter::State::giveUp(const QString &problem)
{
    givenUp = true;
    // Not through the message logger: its handler would hand the line back
    // here.
    std::fprintf(stderr, "veltrin-upgrade: %s is not kept (%s); the program goes on without it\n",
                 what.toLocal8Bit().constData(), problem.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool LineWriter::State::writeAll(const QByteArray &bytes)
{
    QString problem;
    if (!recordfile::write(descriptor, bytes.constData(), bytes.size(), &problem)) {
        giveUp(problem);
        return false;
    }
    written += bytes.size();
    return true;
}

void LineWriter::State::writeBatch(const std::deque<QByteArray> &batch, qint64 dropped)
{
    QByteArray bytes;
    if (dropped > 0)
        bytes += QByteArray("(") + QByteArray::number(dropped)
            + " lines were dropped here: they came faster than the disk took them)\n";
    for (const QByteArray &line : batch) {
        if (written + bytes.size() + line.size() > maxFileBytes) {
            bytes += QByteArray("(the file has reached its size limit of ") + QByteArray::number(maxFileBytes)
                + " bytes: later lines are not kept)\n";
            full = true;
            break;
        }
        bytes += line;
    }
    QString problem;
    if (writeAll(bytes) && synced && !recordfile::sync(descriptor, &problem))
        giveUp(problem);
}

void LineWriter::State::run()
{
    QString problem;
    descriptor = opener(&problem);
    if (descriptor < 0)
        giveUp(problem);
    std::unique_lock<std::mutex> locker(lock);
    for (;;) {
        wake.wait(locker, [this] { return !queue.empty() || droppedLines > 0 || ending; });
        if (queue.empty() && droppedLines == 0)
            break; // ending, and all is written
        std::deque<QByteArray> batch;
        batch.swap(queue);
        const qint64 dropped = droppedLines;
        queuedBytes = 0;
        droppedLines = 0;
        busy = true;
        locker.unlock();
        if (!givenUp && !full)
            writeBatch(batch, dropped);
        locker.lock();
        busy = false;
        idle.notify_all();
    }
    if (descriptor >= 0)
        recordfile::close(descriptor);
    ended = true;
    idle.notify_all();
}

LineWriter::LineWriter(const QString &what, Opener opener, qint64 maxFileBytes, qint64 maxQueuedBytes, bool synced)
    : state(std::make_shared<State>(what, std::move(opener), maxFileBytes, maxQueuedBytes, synced))
{
    // The thread shares the state: one left behind on a hung disk keeps what
    // it uses alive.
    thread = std::thread([state = state] { state->run(); });
}

LineWriter::~LineWriter()
{
    std::unique_lock<std::mutex> locker(state->lock);
    state->ending = true;
    state->wake.notify_one();
    const bool ended =
        state->idle.wait_for(locker, std::chrono::milliseconds(finishWaitMs), [this] { return state->ended; });
    locker.unlock();
    if (ended)
        thread.join();
    else
        thread.detach(); // a disk that does not answer does not hold up the program's end
}

void LineWriter::add(const QString &line)
{
    if (state->givenUp)
        return;
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    const std::lock_guard<std::mutex> locker(state->lock);
    if (state->ending)
        return;
    if (state->queuedBytes + bytes.size() > state->maxQueuedBytes) {
        ++state->droppedLines;
        return;
    }
    state->queuedBytes += bytes.size();
    state->queue.push_back(std::move(bytes));
    state->wake.notify_one();
}

bool LineWriter::flush(int waitMs)
{
    std::unique_lock<std::mutex> locker(state->lock);
    return state->idle.wait_for(locker, std::chrono::milliseconds(waitMs), [this] {
        return state->ended || (state->queue.empty() && state->droppedLines == 0 && !state->busy);
    });
}
