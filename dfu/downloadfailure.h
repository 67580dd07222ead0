#pragma once

#include <QMetaType>

// Why a download's tool run failed, told apart so that the window can say
// whether writing again can help.
enum class DownloadFailure : int {
    notCompleted,   // the run failed part-way or could not start; the flash may be half-written
    writeProtected, // the flash sectors to be written are write-protected: nothing was erased or written
    stalled,        // the tool printed nothing for so long that it was ended; the flash may be half-written
};
Q_DECLARE_METATYPE(DownloadFailure)
