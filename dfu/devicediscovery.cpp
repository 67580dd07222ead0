#include "devicediscovery.h"

#include "dfulisting.h"
#include "dfurunner.h"
#include "listingfailurelog.h"

#include <QRegularExpression>

namespace {

// The tool's exit codes that name a reason of their own.
constexpr int severalDevicesCode = 75;
constexpr int notDfuseCode = 76;
constexpr int accessDeniedCode = 77;

// A boot-loader line of the unit's vendor and product in DFU mode, whatever
// its release: the unit's own boot-loader, or one this tool cannot use.
bool showsBootLoader(const QString &output)
{
    static const QRegularExpression pattern(QStringLiteral("^Found DFU: \\[0483:df11\\]"),
                                            QRegularExpression::MultilineOption);
    return pattern.match(output).hasMatch();
}

DiscoveryOutcome outcomeOfFailedRun(int exitCode)
{
    switch (exitCode) {
    case severalDevicesCode:
        return DiscoveryOutcome::severalUnits;
    case notDfuseCode:
        return DiscoveryOutcome::notDfuseBootLoader;
    case accessDeniedCode:
        return DiscoveryOutcome::accessDenied;
    default:
        return DiscoveryOutcome::noUnit;
    }
}

DiscoveryOutcome outcomeOfListing(const DfuListing &listing, const QString &output)
{
    switch (listing.kind) {
    case one_dfu_device:
        return DiscoveryOutcome::oneUnit;
    case multiple_dfu_devices:
        return DiscoveryOutcome::severalUnits;
    case invalid_dfu_device:
        return DiscoveryOutcome::notDfuseBootLoader;
    case no_dfu_device:
        break;
    }
    return showsBootLoader(output) ? DiscoveryOutcome::notDfuseBootLoader : DiscoveryOutcome::noUnit;
}

} // namespace

DfuDeviceList dfuDeviceList(const DfuResult &listRun)
{
    DfuDeviceList devices;
    if (listRun.exitCode != 0) {
        devices.outcome = outcomeOfFailedRun(listRun.exitCode);
        return devices;
    }
    const DfuListing listing = parseDfuList(listRun.output);
    devices.status = listing.kind == one_dfu_device ? 0 : 1;
    devices.serials = listing.serials;
    devices.outcome = outcomeOfListing(listing, listRun.output);
    return devices;
}

DfuDeviceList listDfuDevices(ListingFailureLog &failures)
{
    const DfuResult run = runDfuCommand(list, {});
    failures.note(run);
    return dfuDeviceList(run);
}

