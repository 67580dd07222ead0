#include "fwinfo.h"

#include "unittext.h"
#include "workfiles.h"

#include <QDebug>
#include <QFile>

#include <algorithm>
#include <cstring>

namespace {

// Block layout, relative to the begin marker.
const QByteArray fwInfoBeginMarker("\x12\x47\x23\x01", 4); // 0x01234712, little-endian
const QByteArray fwInfoEndMarker("\x13\x47\x23\x01", 4);   // 0x01234713, little-endian
constexpr int fwInfoLastMarkerOffset = 1948; // both markers lie in the first 1952 bytes
constexpr int fwInfoProductWordOffset = 4;
constexpr int fwInfoNameOffset = 8;
constexpr int fwInfoRevisionOffset = 40;
constexpr int fwInfoPairsOffset = 72;
constexpr int fwInfoPairSize = 64;
constexpr int fwInfoValueOffsetInPair = 32;
constexpr int textFieldSize = 32;

QString paddedField(const QString &text)
{
    return text.leftJustified(31, QLatin1Char(' '));
}

} // namespace

QString readTextField(const QByteArray &data, int offset)
{
    if (offset < 0 || offset >= data.size())
        return QString();
    const int available = std::min(textFieldSize, data.size() - offset);
    const char *field = data.constData() + offset;
    const char *terminator = static_cast<const char *>(std::memchr(field, '\0', std::size_t(available)));
    if (!terminator && available == textFieldSize)
        return QString(); // 32 bytes without a terminator: not a valid string
    const int length = terminator ? int(terminator - field) : available;
    return QString::fromUtf8(field, length);
}

FwInfo FwInfo::parse(const QByteArray &data)
{
    const int indexBegin = data.indexOf(fwInfoBeginMarker);
    const int indexEnd = data.indexOf(fwInfoEndMarker);
    if (indexBegin < 0 || indexEnd < 0) {
        qDebug() << "index_beg = " << indexBegin << "index_end = " << indexEnd;
        return FwInfo();
    }
    if (indexBegin > fwInfoLastMarkerOffset || indexEnd > fwInfoLastMarkerOffset)
        return FwInfo();
    const int pairBytes = indexEnd - indexBegin - fwInfoPairsOffset;
    if (pairBytes < 0 || pairBytes % fwInfoPairSize != 0) {
        qDebug() << "index_beg = " << indexBegin << "index_end = " << indexEnd
                 << "nr_of_pair_bytes =" << pairBytes;
        return FwInfo();
    }

    // The end marker lies behind every field, so all fields are inside the data.
    FwInfo info;
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= std::uint32_t(std::uint8_t(data.at(indexBegin + fwInfoProductWordOffset + i))) << (8 * i);
    info.product = ProductInfo::fromWord(word);
    info.name = readTextField(data, indexBegin + fwInfoNameOffset);
    info.revision = readTextField(data, indexBegin + fwInfoRevisionOffset);
    for (int pair = 0; pair < pairBytes / fwInfoPairSize; ++pair) {
        const int keyOffset = indexBegin + fwInfoPairsOffset + fwInfoPairSize * pair;
        const QString key = readTextField(data, keyOffset);
        const QString value = readTextField(data, keyOffset + fwInfoValueOffsetInPair);
        if (key.isEmpty() || value.isEmpty())
            break;
        info.details.append({key, value});
    }
    info.valid = true;
    return info;
}

FwInfo FwInfo::readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FwInfo();
    return parse(file.readAll());
}

QString FwInfo::toString() const
{
    QString text = QStringLiteral("FW info:\n");
    if (!valid)
        return text + QStringLiteral("\tInvalid");
    text += QStringLiteral("  Type: ") + product.toString() + QLatin1Char('\n');
    // The fields are the unit's: escaped, they stay inside their lines.
    text += QStringLiteral("  Name: ") + escapedUnitText(name) + QLatin1Char('\n');
    text += QStringLiteral("  Rev.: ") + escapedUnitText(revision) + QLatin1Char('\n');
    text += QStringLiteral("  Details:");
    for (const auto &pair : details)
        text += QStringLiteral("\n    ") + paddedField(escapedUnitText(pair.first)) + QStringLiteral(": ")
                + paddedField(escapedUnitText(pair.second));
    return text;
}

const FwInfo &desiredFwInfo()
{
    // Read once on first use; later calls return the kept record, whatever it holds.
    static const FwInfo desired = [] {
        const QString path = workFilePath(firmware_bin);
        qDebug() << "Reading desired FW_Info from" << path;
        return FwInfo::readFile(path);
    }();
    return desired;
}

QDebug operator<<(QDebug debug, const FwInfo &info)
{
    QDebugStateSaver saver(debug);
    debug.noquote() << info.toString();
    return debug;
}
