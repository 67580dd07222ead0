#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// A Windows icon file (.ico) holding each image as a PNG, as Windows reads
// them since Vista: the program's icon in Explorer, the taskbar and the
// Start menu. Images of 1 to 256 pixels a side.
class IconFile
{
public:
    // The file's bytes; empty when there is no image or one cannot be stored.
    static QByteArray fromImages(const QList<QImage> &images);
};
