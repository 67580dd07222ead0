#pragma once

#include <QImage>
#include <QString>

// The picture behind the main window: the back of the M50 flash unit on a
// dark ground above a white status strip. The unit's buttons sit where the
// settings file's circles point: the on button at (283,355) and the
// rightmost menu button under the display at (386,316). The instruction
// texts, the title, the firmware version and the install button lie over
// plain parts of the ground.
class BackgroundPicture
{
public:
    static constexpr int width = 665;
    static constexpr int height = 517;
    static constexpr int stripTop = 470; // the white strip for the status line

    // Needs a QGuiApplication for its texts. `fontFamily` names the family
    // the labels are drawn in; an empty name keeps the default font. `scale`
    // (1 or more) multiplies the size: the same drawing, sharp at that
    // scale, for screens of that many times the resolution.
    static QImage paint(const QString &fontFamily, int scale = 1);
};
