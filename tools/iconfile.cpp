#include "iconfile.h"

#include <QBuffer>
#include <QtEndian>

namespace {

void append16(QByteArray &bytes, quint16 value)
{
    char little[2];
    qToLittleEndian(value, little);
    bytes.append(little, 2);
}

void append32(QByteArray &bytes, quint32 value)
{
    char little[4];
    qToLittleEndian(value, little);
    bytes.append(little, 4);
}

} // namespace

QByteArray IconFile::fromImages(const QList<QImage> &images)
{
    if (images.isEmpty() || images.size() > 0xFFFF)
        return {};
    QList<QByteArray> pngs;
    for (const QImage &image : images) {
        if (image.isNull() || image.width() > 256 || image.height() > 256)
            return {};
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return {};
        pngs.append(png);
    }
    // ICONDIR, then one ICONDIRENTRY per image, then the images.
    constexpr int headerSize = 6, entrySize = 16;
    QByteArray bytes;
    append16(bytes, 0);
    append16(bytes, 1); // an icon, not a cursor
    append16(bytes, quint16(images.size()));
    quint32 offset = quint32(headerSize + entrySize * images.size());
    for (int i = 0; i < images.size(); ++i) {
        // 256 is written as 0.
        bytes.append(char(images[i].width() & 0xFF));
        bytes.append(char(images[i].height() & 0xFF));
        bytes.append(char(0)); // no palette
        bytes.append(char(0));
        append16(bytes, 1);  // colour planes
        append16(bytes, 32); // bits per pixel
        append32(bytes, quint32(pngs[i].size()));
        append32(bytes, offset);
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray &png : pngs)
        bytes.append(png);
    return bytes;
}
