#include "bootloaderfaults.h"

#include "dfucodes.h"
#include "usbpersonality.h"

#include <algorithm>

bool BootloaderFaults::stalls(uint8_t request, uint32_t occurrence, uint16_t alternateSetting) const
{
    if (stallRequest != request)
        return false;
    if (stallAlternateSetting >= 0 && stallAlternateSetting != alternateSetting)
        return false;
    return stallOccurrence == 0 || stallOccurrence == occurrence;
}

bool BootloaderFaults::vanishesBy(uint32_t transfers) const
{
    return vanishAfterTransfers != 0 && transfers > vanishAfterTransfers;
}

uint64_t BootloaderFaults::lateness(const UsbSetupPacket &setup) const
{
    if ((setup.requestType & 0x60) != 0x20)
        return setup.request == UsbPersonality::getDescriptorRequest ? slowDescriptorMicroseconds : 0;
    uint64_t late = slowReplyMicroseconds;
    if (setup.request == DfuCodes::uploadRequest)
        late += slowUploadMicroseconds;
    return late;
}

ControlReply BootloaderFaults::resetReply(uint64_t nowMicroseconds, uint32_t requestMicroseconds) const
{
    switch (resetReport) {
    case ResetReport::transferError:
        return {ControlReply::failed, {}, nowMicroseconds + requestMicroseconds};
    case ResetReport::noAnswer:
        return {ControlReply::unanswered, {}, nowMicroseconds + 3600ull * 1000000};
    default:
        return {ControlReply::gone, {}, nowMicroseconds};
    }
}

bool BootloaderFaults::failsDataBlock(uint32_t blocksWritten) const
{
    return failDataBlock != 0 && blocksWritten == failDataBlock;
}

bool BootloaderFaults::failsErase(uint32_t sectorStart) const
{
    return failEraseAddress != 0 && failEraseAddress == sectorStart;
}

uint8_t BootloaderFaults::shownState(uint8_t state) const
{
    return reportedState >= 0 ? uint8_t(reportedState) : state;
}

uint32_t BootloaderFaults::shownPollMilliseconds(uint32_t pollMilliseconds) const
{
    return reportedPollMilliseconds >= 0 ? uint32_t(std::min<int64_t>(reportedPollMilliseconds, 0xFFFFFF))
                                         : pollMilliseconds;
}

std::vector<uint8_t> BootloaderFaults::shownReply(std::vector<uint8_t> answer, uint8_t fill) const
{
    answer.resize(size_t(std::max<int64_t>(0, int64_t(answer.size()) + replyLengthChange)), fill);
    return answer;
}
