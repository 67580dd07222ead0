/*
 * Draws a square icon of any requested size from shapes laid out on one fixed grid.
 * ApplicationIcon::paint scales the painter once, then draws the tile, the flash head and the
 * arrow badge in that order, each over the one before. The helpers share the painter's state:
 * paintTile switches the outline pen off and paintHead relies on that. One flag, taken from the
 * requested size, decides whether ridges and the badge outline are drawn and how large the badge
 * is.
 */
#include "applicationicon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Drawn on a 256 x 256 grid, scaled to the requested size.
constexpr qreal grid = 256;
const QColor accent(0xe0, 0x55, 0x30);
const QColor accentDark(0xc8, 0x2a, 0x2a);

// Leaves the pen at NoPen, which paintHead needs so that its housing gets no outline.
void paintTile(QPainter &painter)
{
    const QRectF tile(8, 8, 240, 240);
    QLinearGradient ground(0, tile.top(), 0, tile.bottom());
    ground.setColorAt(0, QColor(0x30, 0x35, 0x3d));
    ground.setColorAt(1, QColor(0x0e, 0x10, 0x13));
    painter.setPen(Qt::NoPen);
    painter.setBrush(ground);
    painter.drawRoundedRect(tile, 44, 44);
}

// The flash head seen from the front: a housing around a lit Fresnel panel.
void paintHead(QPainter &painter, bool details)
{
    const QRectF housing(40, 52, 136, 100);
    QLinearGradient shell(0, housing.top(), 0, housing.bottom());
    shell.setColorAt(0, QColor(0x5a, 0x60, 0x6a));
    shell.setColorAt(1, QColor(0x2c, 0x30, 0x36));
    painter.setBrush(shell);
    painter.drawRoundedRect(housing, 16, 16);

    // Inset by 14 on each side, the panel spans 54 to 162 across and 66 to 138 down.
    const QRectF panel = housing.adjusted(14, 14, -14, -14);
    QLinearGradient light(0, panel.top(), 0, panel.bottom());
    light.setColorAt(0, QColor(0xff, 0xfb, 0xe8));
    light.setColorAt(1, QColor(0xf2, 0xd9, 0x8c));
    painter.setBrush(light);
    painter.drawRoundedRect(panel, 6, 6);

    if (details) {
        // The Fresnel lens's ridges.
        painter.setPen(QPen(QColor(0xd9, 0xb8, 0x5e), 3));
        // Gives four ridges, at y = 80, 94, 108 and 122; the next, 136, is past the limit of 132.
        for (qreal y = panel.top() + 14; y < panel.bottom() - 6; y += 14)
            painter.drawLine(QPointF(panel.left() + 8, y), QPointF(panel.right() - 8, y));
        // Without this the neck and body below would be outlined in the ridge colour.
        painter.setPen(Qt::NoPen);
    }

    // The neck and the top of the body below the head.
    painter.setBrush(QColor(0x3a, 0x3f, 0x47));
    painter.drawRect(QRectF(84, 152, 48, 22));
    // Starts at 172, two units above the neck's lower end at 174, so no gap shows between them.
    painter.drawRoundedRect(QRectF(56, 172, 104, 60), 10, 10);
}

// A round badge with an upward arrow at the lower right.
void paintArrow(QPainter &painter, bool details)
{
    const QPointF centre(182, 182);
    // Small icons get a bigger badge in place of the outline. Its right edge, 182 + 62 = 244,
    // still lies inside the tile, which ends at 248.
    const qreal radius = details ? 54 : 62;
    QLinearGradient badge(0, centre.y() - radius, 0, centre.y() + radius);
    badge.setColorAt(0, accent);
    badge.setColorAt(1, accentDark);
    painter.setPen(details ? QPen(QColor(0x0e, 0x10, 0x13), 6) : Qt::NoPen);
    painter.setBrush(badge);
    painter.drawEllipse(centre, radius, radius);

    // The arrow is laid out for radius 54 and grows with the badge: at 62 the tip sits about 39
    // units above the centre instead of 34.
    const qreal unit = radius / 54;
    QPainterPath arrow;
    arrow.moveTo(centre + QPointF(0, -34) * unit);
    arrow.lineTo(centre + QPointF(30, -2) * unit);
    arrow.lineTo(centre + QPointF(12, -2) * unit);
    arrow.lineTo(centre + QPointF(12, 32) * unit);
    arrow.lineTo(centre + QPointF(-12, 32) * unit);
    arrow.lineTo(centre + QPointF(-12, -2) * unit);
    arrow.lineTo(centre + QPointF(-30, -2) * unit);
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
}

} // namespace

QImage ApplicationIcon::paint(int size)
{
    // A size of 0 or less would give a null image that cannot be painted on, so it becomes 1 x 1.
    QImage image(qMax(size, 1), qMax(size, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are grid units; at size 64 one unit is a quarter of a pixel.
    painter.scale(image.width() / grid, image.height() / grid);
    const bool details = size >= 32;
    paintTile(painter);
    paintHead(painter, details);
    paintArrow(painter, details);
    painter.end();
    return image;
}
