#include "listingfailurelog.h"

#include "dfurunner.h"

#include <QDebug>

void ListingFailureLog::note(const DfuResult &listRun)
{
    if (listRun.exitCode == 0) {
        reportRepeats();
        failing = false;
        return;
    }
    if (failing && listRun.exitCode == previous.exitCode && listRun.output == previous.output) {
        ++repeats;
        return;
    }
    reportRepeats();
    logFailedRun(list, {}, listRun);
    failing = true;
    previous = listRun;
}

void ListingFailureLog::reportRepeats()
{
    if (repeats > 0)
        qInfo().noquote() << QStringLiteral("(the same %1 times)").arg(repeats);
    repeats = 0;
}
