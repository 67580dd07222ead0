#pragma once

#include <QImage>

// The program's icon for desktop menus: the M50's flash head on a dark tile,
// with the accent-coloured upgrade arrow of the window's accent line. Drawn
// as vector shapes for each size, so small sizes stay sharp; below 32 pixels
// the finer details are left out.
class ApplicationIcon
{
public:
    // A square, transparent-cornered image of `size` pixels (at least 1).
    static QImage paint(int size);
};
