#pragma once

#include <QProcess>

// A tool run whose standard output is a pipe nobody reads any more: the
// program that started it has ended or was killed.
class ReaderGoneProcess : public QProcess
{
public:
    ReaderGoneProcess();
    ~ReaderGoneProcess() override;
    ReaderGoneProcess(const ReaderGoneProcess &) = delete;
    ReaderGoneProcess &operator=(const ReaderGoneProcess &) = delete;

    // False when the pipe could not be made.
    bool ready() const;

protected:
    void setupChildProcess() override;

private:
    struct Pipe;
    Pipe *pipe_;
};
