// libFuzzer target: parseProgressLine on arbitrary tool output.
#include "progressline.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), int(size));
    const std::optional<TransferProgress> progress = parseProgressLine(line);
    if (progress && (progress->done > progress->total || !(progress->fraction() >= 0 && progress->fraction() <= 1)))
        std::abort();
    return 0;
}
