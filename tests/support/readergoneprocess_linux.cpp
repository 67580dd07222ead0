#include "readergoneprocess.h"

#include <unistd.h>

struct ReaderGoneProcess::Pipe
{
    int ends[2] = {-1, -1};
};

ReaderGoneProcess::ReaderGoneProcess() : pipe_(new Pipe)
{
    if (::pipe(pipe_->ends) != 0)
        pipe_->ends[0] = pipe_->ends[1] = -1;
    ::close(pipe_->ends[0]);
}

ReaderGoneProcess::~ReaderGoneProcess()
{
    if (pipe_->ends[1] >= 0)
        ::close(pipe_->ends[1]);
    delete pipe_;
}

bool ReaderGoneProcess::ready() const
{
    return pipe_->ends[1] >= 0;
}

void ReaderGoneProcess::setupChildProcess()
{
    ::dup2(pipe_->ends[1], STDOUT_FILENO);
}
