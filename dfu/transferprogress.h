#pragma once

#include <QMetaType>
#include <QtGlobal>

// The work of a tool run that a progress report counts: a download erases,
// then writes; a read-back reads.
enum class TransferPhase { erase, write, read };
Q_DECLARE_METATYPE(TransferPhase)

// One progress report of the tool: `done` of `total` bytes of one phase.
struct TransferProgress
{
    TransferPhase phase = TransferPhase::write;
    quint64 done = 0;
    quint64 total = 0;

    // 0 to 1; a phase with nothing to do counts as done.
    double fraction() const { return total == 0 ? 1.0 : double(done) / double(total); }
};
