#include "upgradehistory.h"

#include "statefolder.h"
#include "unittext.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What one run may add to the history, and hold while the disk is slow.
constexpr qint64 maxRunBytes = 1024 * 1024;
constexpr qint64 maxQueuedBytes = 64 * 1024;

const char *outcomeText(HistoryOutcome outcome)
{
    switch (outcome) {
    case HistoryOutcome::written: return "written";
    case HistoryOutcome::writeFailed: return "write failed";
    case HistoryOutcome::checkedSame: return "checked: same";
    case HistoryOutcome::checkedDiffers: return "checked: differs";
    case HistoryOutcome::checkFailed: return "check failed";
    }
    return "";
}

int openHistory(const QString &path, QString *problem)
{
    if (!makePrivateFolder(QFileInfo(path).path(), problem))
        return -1;
    const QByteArray local = QFile::encodeName(path);
    const int descriptor = ::open(local.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        *problem = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    // A new file starts with the header. A file whose last line was cut off
    // (a full disk, a power cut) gets its line feed first: the broken row
    // stays as it is, and the next one stands on a line of its own.
    QByteArray start;
    struct stat status {};
    char last = '\n';
    if (::fstat(descriptor, &status) == 0 && status.st_size == 0)
        start = historyHeader().toUtf8() + '\n';
    else if (::pread(descriptor, &last, 1, status.st_size - 1) == 1 && last != '\n')
        start = "\n";
    if (!start.isEmpty() && ::write(descriptor, start.constData(), size_t(start.size())) != start.size()) {
        *problem = QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

} // namespace

QString historyHeader()
{
    return QStringLiteral("time\tserial\tproduct\trevision before\trevision written\toutcome");
}

QString historyLine(const HistoryEntry &entry)
{
    return QStringList{entry.time.toUTC().toString(Qt::ISODate),
                       escapedUnitText(entry.serial),
                       escapedUnitText(entry.product),
                       escapedUnitText(entry.revisionBefore),
                       escapedUnitText(entry.revisionWritten),
                       QString::fromLatin1(outcomeText(entry.outcome))}
        .join(QLatin1Char('\t'));
}

UpgradeHistory::UpgradeHistory(const QString &path) : path(path) {}

void UpgradeHistory::add(const HistoryEntry &entry)
{
    if (!writer)
        writer = std::make_unique<LineWriter>(
            QStringLiteral("the upgrade history"),
            [path = path](QString *problem) { return openHistory(path, problem); }, maxRunBytes, maxQueuedBytes,
            true);
    writer->add(historyLine(entry));
}

bool UpgradeHistory::flush(int waitMs)
{
    return !writer || writer->flush(waitMs);
}
