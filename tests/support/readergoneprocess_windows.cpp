#include "readergoneprocess.h"

#include <windows.h>

struct ReaderGoneProcess::Pipe
{
    HANDLE writeEnd = nullptr;
};

ReaderGoneProcess::ReaderGoneProcess() : pipe_(new Pipe)
{
    SECURITY_ATTRIBUTES inherited = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    if (::CreatePipe(&readEnd, &pipe_->writeEnd, &inherited, 0))
        ::CloseHandle(readEnd);
    else
        pipe_->writeEnd = nullptr;
    // The child's standard output is the pipe's write end, whose reader is gone.
    setCreateProcessArgumentsModifier([this](QProcess::CreateProcessArguments *call) {
        call->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
        call->startupInfo->hStdOutput = pipe_->writeEnd;
        call->inheritHandles = TRUE;
    });
}

ReaderGoneProcess::~ReaderGoneProcess()
{
    if (pipe_->writeEnd != nullptr)
        ::CloseHandle(pipe_->writeEnd);
    delete pipe_;
}

bool ReaderGoneProcess::ready() const
{
    return pipe_->writeEnd != nullptr;
}

// Windows starts no child by fork: the modifier above does the work.
void ReaderGoneProcess::setupChildProcess() {}
