/*
 * Paints a flash unit standing on a dark ground above a light strip, all in base-size units that
 * the painter scales up. BackgroundPicture::paint works from back to front: ground, head with
 * neck, foot, body with display and controls, then the strip. Later parts cover the rough ends of
 * earlier ones, so the order matters. The parts share the rectangles and points at the top, and
 * the painting functions set the pen, brush and font they need, while drawCentredText uses what
 * its caller has set. Gradients are built in the same coordinates as the shapes they fill.
 */
#include "backgroundpicture.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>

namespace {

// Where the circles of the settings file point.
constexpr QPointF onButton(283, 355);
// The other three buttons are counted leftwards from this one, giving centres at x = 287, 320, 353
// and 386.
constexpr QPointF menuButtonD(386, 316);
constexpr qreal menuButtonSpacing = 33;

// The unit's outline.
const QRectF head(272, 52, 136, 96);
// Reaches 4 units up behind the head, which ends at 148, and 6 down behind the body, which starts
// at 168. Both are painted later and hide these ends.
const QRectF neck(306, 144, 68, 30);
// Centred on x = 340, like head, neck, bezel and screen. The light and shadow in paintGround use
// 340 as a plain number, so moving the unit means changing those too.
const QRectF body(250, 168, 180, 234);
const QRectF bezel(266, 184, 148, 108);
// The bezel inset by 7 units on each side.
const QRectF screen(273, 191, 134, 94);
const QPointF dial(372, 366);

// Builds a font sized in pixels, so the labels do not depend on the display's resolution; the
// painter's scale enlarges them along with the shapes. An empty family gives the application's
// default font.
QFont labelFont(const QString &family, qreal pixelSize, QFont::Weight weight = QFont::Normal,
                qreal letterSpacing = 0)
{
    QFont font = family.isEmpty() ? QFont() : QFont(family);
    // Pixel sizes are whole numbers, so a fractional size is rounded before the painter's scale
    // applies.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(weight);
    // Hinting would fit the letters to the pixel grid and change their proportions from one scale
    // to another.
    font.setHintingPreference(QFont::PreferNoHinting);
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

// Centres the text on a point by way of a 120 x 40 box around it, in the pen and font already set.
void drawCentredText(QPainter &painter, const QPointF &centre, const QString &text)
{
    const QRectF box(centre.x() - 60, centre.y() - 20, 120, 40);
    painter.drawText(box, Qt::AlignCenter, text);
}

void paintGround(QPainter &painter)
{
    const QRectF dark(0, 0, BackgroundPicture::width, BackgroundPicture::stripTop);
    QLinearGradient ground(0, 0, 0, dark.bottom());
    ground.setColorAt(0, QColor(0x17, 0x19, 0x1d));
    ground.setColorAt(1, QColor(0x0c, 0x0d, 0x10));
    painter.fillRect(dark, ground);

    // A soft light falling on the unit from above.
    QRadialGradient spot(QPointF(340, 250), 260, QPointF(340, 200));
    spot.setColorAt(0, QColor(0x36, 0x3c, 0x46, 200));
    spot.setColorAt(0.55, QColor(0x26, 0x2a, 0x31, 110));
    // Fully transparent at the rim, so the light fades out without an edge, and the area beyond
    // the radius stays as it was.
    spot.setColorAt(1, QColor(0x0c, 0x0d, 0x10, 0));
    painter.fillRect(dark, spot);

    // The floor: a faint shadow under the unit.
    QRadialGradient shadow(QPointF(340, 404), 120);
    shadow.setColorAt(0, QColor(0, 0, 0, 150));
    shadow.setColorAt(1, QColor(0, 0, 0, 0));
    // Squashes a round shadow into a flat one. The last call applies to the points first: the
    // centre moves to the origin, heights shrink to 0.09, and the centre moves back. The circle of
    // radius 120 becomes 240 wide and about 22 high, still centred at y = 404. Without the
    // restore, everything painted afterwards would be flattened too.
    painter.save();
    painter.translate(340, 404);
    painter.scale(1.0, 0.09);
    painter.translate(-340, -404);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(QPointF(340, 404), 120, 120);
    painter.restore();
}

void paintStrip(QPainter &painter, const QString &family)
{
    const QRectF strip(0, BackgroundPicture::stripTop, BackgroundPicture::width,
                       BackgroundPicture::height - BackgroundPicture::stripTop);
    QLinearGradient white(0, strip.top(), 0, strip.bottom());
    white.setColorAt(0, QColor(0xf2, 0xf3, 0xf5));
    white.setColorAt(0.25, QColor(0xfb, 0xfb, 0xfc));
    white.setColorAt(1, QColor(0xff, 0xff, 0xff));
    painter.fillRect(strip, white);

    // A thin accent line where the dark ground ends.
    QLinearGradient accent(0, 0, BackgroundPicture::width, 0);
    accent.setColorAt(0, QColor(0xc8, 0x2a, 0x2a));
    accent.setColorAt(0.6, QColor(0xe0, 0x55, 0x30));
    accent.setColorAt(1, QColor(0xc8, 0x2a, 0x2a));
    // Painted over the white, taking the strip's top 2 units.
    painter.fillRect(QRectF(0, strip.top(), BackgroundPicture::width, 2), accent);

    painter.setPen(QColor(0xa4, 0xa8, 0xae));
    painter.setFont(labelFont(family, 13, QFont::Bold, 3));
    // Starting 4 units down moves the middle of the text 2 units lower, which makes up for the
    // accent line above it.
    painter.drawText(QRectF(440, strip.top() + 4, 200, strip.height() - 4),
                     Qt::AlignRight | Qt::AlignVCenter, "VELTRIN");
}

// Shading across a part from left to right: edge, lit middle, edge.
QLinearGradient acrossShade(const QRectF &part, QColor left, qreal middleAt, QColor middle, QColor right)
{
    // Both ends have the same y, so the colour changes only from left to right. Outside the part
    // the edge colours simply continue.
    QLinearGradient shade(part.left(), 0, part.right(), 0);
    shade.setColorAt(0, left);
    shade.setColorAt(middleAt, middle);
    shade.setColorAt(1, right);
    return shade;
}

QPainterPath roundedRect(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// A housing part: vertical shading, light from the upper left, a bevel.
void paintHousing(QPainter &painter, const QPainterPath &shape, const QRectF &bounds, QColor top,
                  QColor bottom)
{
    // The gradients follow the bounds while the outline follows the shape, so callers must pass
    // the rectangle from which the path was made.
    QLinearGradient shade(0, bounds.top(), 0, bounds.bottom());
    shade.setColorAt(0, top);
    shade.setColorAt(1, bottom);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawPath(shape);

    // A second, translucent coat over the same shape. It lightens the left 18 percent and darkens
    // the right 18 percent; between those stops both colours have zero alpha, so the vertical
    // shading shows unchanged. On the 180-unit body each band is about 32 units wide.
    QLinearGradient side(bounds.left(), 0, bounds.right(), 0);
    side.setColorAt(0, QColor(255, 255, 255, 26));
    side.setColorAt(0.18, QColor(255, 255, 255, 0));
    side.setColorAt(0.82, QColor(0, 0, 0, 0));
    side.setColorAt(1, QColor(0, 0, 0, 70));
    painter.setBrush(side);
    painter.drawPath(shape);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(255, 255, 255, 40), 1.2));
    // Drawn before the dark outline and 0.6 lower, so that a thin light rim remains just inside
    // the upper edge.
    painter.drawPath(shape.translated(0, 0.6));
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1.0));
    painter.drawPath(shape);
}

void paintHead(QPainter &painter, const QString &family)
{
    // The swivel neck between head and body.
    QPainterPath neckShape;
    // A trapezoid, 56 units wide at the top and 68 at the bottom.
    neckShape.moveTo(neck.left() + 6, neck.top());
    neckShape.lineTo(neck.right() - 6, neck.top());
    neckShape.lineTo(neck.right(), neck.bottom());
    neckShape.lineTo(neck.left(), neck.bottom());
    neckShape.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(acrossShade(neck, QColor(0x1c, 0x1e, 0x22), 0.45, QColor(0x2c, 0x2f, 0x34),
                                 QColor(0x15, 0x16, 0x19)));
    painter.drawPath(neckShape);
    for (int i = 0; i < 4; ++i) { // ribs of the swivel joint
        // Ribs fall at y = 152, 157, 162 and 167, within the stretch from 148 to 168 that head and
        // body leave visible. The light line one unit below each dark one makes it look like a
        // groove.
        const qreal y = neck.top() + 8 + 5 * i;
        painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
        painter.drawLine(QPointF(neck.left() + 8, y), QPointF(neck.right() - 8, y));
        painter.setPen(QPen(QColor(255, 255, 255, 22), 1));
        painter.drawLine(QPointF(neck.left() + 8, y + 1), QPointF(neck.right() - 8, y + 1));
    }

    // Painted after the neck to cover its upper end.
    const QPainterPath shape = roundedRect(head, 16);
    paintHousing(painter, shape, head, QColor(0x3b, 0x3f, 0x46), QColor(0x22, 0x24, 0x28));

    // The bounce card slot along the top edge.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x0b, 0x0c, 0x0e));
    painter.drawRoundedRect(QRectF(head.left() + 30, head.top() + 9, head.width() - 60, 5), 2.5, 2.5);
    painter.setBrush(QColor(0xd8, 0xd8, 0xd4));
    // The card lies within the slot, 4 units short of it at each end.
    painter.drawRect(QRectF(head.left() + 34, head.top() + 10, head.width() - 68, 2));

    // The tilt scale on the head's side plate.
    painter.setPen(QPen(QColor(0x8a, 0x90, 0x98), 1));
    painter.setFont(labelFont(family, 8));
    const QString angles[] = {"0", "45", "60", "75", "90"};
    for (int i = 0; i < 5; ++i) {
        // Marks stand at x = 298, 319, 340, 361 and 382, evenly about the head's middle. Changing
        // the step or the number of marks needs a new starting offset.
        const qreal x = head.left() + 26 + i * 21;
        painter.drawLine(QPointF(x, head.top() + 22), QPointF(x, head.top() + 27));
        drawCentredText(painter, QPointF(x, head.top() + 35), angles[i]);
    }

    // The maker's name, pressed into the plastic, and the model.
    painter.setFont(labelFont(family, 17, QFont::Bold, 4.5));
    // Letter spacing is also added after the last letter, which pushes centred text to the left.
    // The 4 extra units of width shift it back by 2, roughly half the spacing of 4.5; the model
    // line below does the same with 2.
    const QRectF nameBox(head.left(), head.top() + 42, head.width() + 4, 30);
    painter.setPen(QColor(0, 0, 0, 140));
    // The dark copy goes first, one unit lower, so the light copy covers all but its lower edge.
    painter.drawText(nameBox.translated(0, 1), Qt::AlignCenter, "VELTRIN");
    painter.setPen(QColor(0xc9, 0xcd, 0xd3));
    painter.drawText(nameBox, Qt::AlignCenter, "VELTRIN");
    painter.setFont(labelFont(family, 10, QFont::Bold, 2));
    painter.setPen(QColor(0xe0, 0x55, 0x30));
    painter.drawText(QRectF(head.left(), head.top() + 70, head.width() + 2, 16), Qt::AlignCenter, "M50");
}

void paintDisplay(QPainter &painter, const QString &family)
{
    // The glow the lit screen casts on the housing around it.
    QRadialGradient glow(screen.center(), 110);
    glow.setColorAt(0, QColor(0x4c, 0xd6, 0xe8, 70));
    glow.setColorAt(1, QColor(0x4c, 0xd6, 0xe8, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    // Painted before the bezel, so only a rim 10 units wide stays visible around it.
    painter.drawRoundedRect(bezel.adjusted(-10, -10, 10, 10), 14, 14);

    // Bezel, then the screen with its backlight.
    QLinearGradient frame(0, bezel.top(), 0, bezel.bottom());
    frame.setColorAt(0, QColor(0x06, 0x07, 0x08));
    frame.setColorAt(1, QColor(0x12, 0x13, 0x15));
    painter.setBrush(frame);
    painter.setPen(QPen(QColor(255, 255, 255, 36), 1));
    painter.drawRoundedRect(bezel, 7, 7);

    QLinearGradient light(0, screen.top(), 0, screen.bottom());
    light.setColorAt(0, QColor(0x1c, 0x4f, 0x5c));
    light.setColorAt(1, QColor(0x10, 0x33, 0x3d));
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawRoundedRect(screen, 3, 3);
    QRadialGradient backlight(screen.center(), 90);
    backlight.setColorAt(0, QColor(0x6e, 0xe6, 0xf2, 50));
    backlight.setColorAt(1, QColor(0x6e, 0xe6, 0xf2, 0));
    painter.setBrush(backlight);
    // A translucent second coat on the same rectangle, which brightens the middle and leaves the
    // base colour stronger towards the corners.
    painter.drawRoundedRect(screen, 3, 3);

    // The screen's content: mode, power, zoom, channel, soft keys.
    const QColor segment(0xd8, 0xfb, 0xff);
    const QColor dim(0x8c, 0xd2, 0xdc);
    painter.setPen(segment);
    painter.setFont(labelFont(family, 22, QFont::Bold));
    painter.drawText(QRectF(screen.left() + 8, screen.top() + 5, 70, 28), Qt::AlignLeft | Qt::AlignVCenter, "TTL");
    painter.setFont(labelFont(family, 13, QFont::Bold));
    // Right-hand texts end at left + 126, which is 8 units from the screen's right edge and
    // matches the left margin. This box overlaps the mode's box, but opposite alignment keeps the
    // two texts apart.
    painter.drawText(QRectF(screen.left() + 66, screen.top() + 9, 60, 20), Qt::AlignRight | Qt::AlignVCenter,
                     "+0.3");
    painter.setPen(dim);
    painter.setFont(labelFont(family, 9));
    painter.drawText(QRectF(screen.left() + 8, screen.top() + 34, 60, 14), Qt::AlignLeft | Qt::AlignVCenter,
                     "ZOOM 35mm");
    painter.drawText(QRectF(screen.left() + 66, screen.top() + 34, 60, 14), Qt::AlignRight | Qt::AlignVCenter,
                     "CH 01  A");

    // Battery symbol, charged.
    const QRectF battery(screen.left() + 8, screen.top() + 53, 18, 8);
    painter.setPen(QPen(dim, 1));
    // The backlight gradient is still the current brush and would otherwise fill the symbol.
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(battery);
    // The terminal is half the battery's height and centred on it; the filling below is inset by 2
    // on each side, giving 14 x 4.
    painter.fillRect(QRectF(battery.right() + 1, battery.top() + 2, 2, 4), dim);
    painter.fillRect(battery.adjusted(2, 2, -2, -2), dim);
    painter.drawText(QRectF(screen.left() + 66, screen.top() + 50, 60, 14), Qt::AlignRight | Qt::AlignVCenter,
                     "HSS");

    // Soft-key captions above the four buttons, split by a rule.
    painter.setPen(QPen(QColor(0x8c, 0xd2, 0xdc, 120), 1));
    painter.drawLine(QPointF(screen.left() + 4, screen.bottom() - 18), QPointF(screen.right() - 4, screen.bottom() - 18));
    painter.setPen(segment);
    painter.setFont(labelFont(family, 8, QFont::Bold));
    const QString keys[] = {"MODE", "ZOOM", "CH", "MENU"};
    for (int i = 0; i < 4; ++i) {
        // The same formula places the keys in paintControls, so each caption stands above its
        // button; change both together. Boxes 32 wide at a spacing of 33 do not overlap.
        const qreal x = menuButtonD.x() - (3 - i) * menuButtonSpacing;
        painter.drawText(QRectF(x - 16, screen.bottom() - 16, 32, 14), Qt::AlignCenter, keys[i]);
    }

    // A faint reflection on the glass.
    QLinearGradient sheen(screen.topLeft(), QPointF(screen.left() + 60, screen.bottom()));
    sheen.setColorAt(0, QColor(255, 255, 255, 26));
    sheen.setColorAt(0.5, QColor(255, 255, 255, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(sheen);
    painter.drawRoundedRect(screen, 3, 3);
}

// A rubber key: dark top with a soft highlight, a shadow under it.
void paintKey(QPainter &painter, const QRectF &key, qreal radius)
{
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 120));
    // The shadow goes first and 1.5 units lower, so the key's face leaves only its lower edge
    // showing.
    painter.drawRoundedRect(key.translated(0, 1.5), radius, radius);
    QLinearGradient face(0, key.top(), 0, key.bottom());
    face.setColorAt(0, QColor(0x4a, 0x4e, 0x55));
    face.setColorAt(1, QColor(0x26, 0x28, 0x2c));
    painter.setBrush(face);
    painter.setPen(QPen(QColor(0, 0, 0, 170), 1));
    painter.drawRoundedRect(key, radius, radius);
    painter.setPen(QPen(QColor(255, 255, 255, 45), 1));
    // Starts and ends one radius in from the sides, so it stays on the straight part of the top
    // edge: 12 units long on a menu button.
    painter.drawLine(QPointF(key.left() + radius, key.top() + 1), QPointF(key.right() - radius, key.top() + 1));
}

void paintControls(QPainter &painter, const QString &family)
{
    // The four menu buttons under the display, the rightmost one is D.
    for (int i = 0; i < 4; ++i) {
        // Each key is 24 wide at a spacing of 33, leaving gaps of 9.
        const QPointF centre(menuButtonD.x() - (3 - i) * menuButtonSpacing, menuButtonD.y());
        paintKey(painter, QRectF(centre.x() - 12, centre.y() - 7, 24, 14), 6);
    }

    // The on button with its power sign, ringed by the ready lamp.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 120));
    painter.drawEllipse(onButton + QPointF(0, 1.5), 14, 14);
    QRadialGradient ring(onButton, 15);
    // With a radius of 15, the green begins at 12 units, peaks at 13.5 and fades again towards 15.
    // The cap of radius 11, painted next, covers the plain middle.
    ring.setColorAt(0.80, QColor(0x1a, 0x1b, 0x1e));
    ring.setColorAt(0.90, QColor(0x3f, 0xb8, 0x62));
    ring.setColorAt(1.0, QColor(0x1a, 0x1b, 0x1e));
    painter.setBrush(ring);
    painter.drawEllipse(onButton, 14.5, 14.5);
    // The gradient's centre lies up and to the left of the button, so the highlight agrees with
    // the light on the housing; the dial and its SET key do the same.
    QRadialGradient cap(onButton - QPointF(3, 4), 14);
    cap.setColorAt(0, QColor(0x56, 0x5a, 0x62));
    cap.setColorAt(1, QColor(0x25, 0x27, 0x2b));
    painter.setBrush(cap);
    painter.setPen(QPen(QColor(0, 0, 0, 170), 1));
    painter.drawEllipse(onButton, 11, 11);
    painter.setPen(QPen(QColor(0xd0, 0xd4, 0xda), 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    // Angles are in sixteenths of a degree, counted anticlockwise from three o'clock. Starting at
    // 55 and going 290 degrees clockwise ends at 125, which leaves a gap of 70 degrees centred on
    // the top for the upright stroke.
    painter.drawArc(QRectF(onButton.x() - 5, onButton.y() - 4.5, 10, 10), 55 * 16, -290 * 16);
    painter.drawLine(onButton + QPointF(0, -6), onButton + QPointF(0, -0.5));

    painter.setPen(QColor(0x9a, 0xa0, 0xa8));
    painter.setFont(labelFont(family, 8, QFont::Bold, 0.6));
    drawCentredText(painter, onButton + QPointF(0, 27), "ON / TEST");

    // The select dial with its SET key.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 120));
    // Shadow, wheel, knurling and SET key are stacked in this order, each covering the middle of
    // the one before.
    painter.drawEllipse(dial + QPointF(0, 2), 23, 23);
    QRadialGradient wheel(dial - QPointF(6, 8), 30);
    wheel.setColorAt(0, QColor(0x4c, 0x50, 0x57));
    wheel.setColorAt(1, QColor(0x1c, 0x1d, 0x20));
    painter.setBrush(wheel);
    painter.setPen(QPen(QColor(0, 0, 0, 180), 1));
    painter.drawEllipse(dial, 22, 22);
    painter.setPen(QPen(QColor(0, 0, 0, 120), 1));
    // 48 steps of 7.5 degrees make one full turn; a different count needs a different angle.
    for (int i = 0; i < 48; ++i) { // knurling
        QTransform turn;
        // Points are rotated about the origin first and then moved to the dial. Only the end
        // points are mapped, so the painter's own transform stays untouched, and a fresh transform
        // for each line keeps rounding errors from adding up.
        turn.translate(dial.x(), dial.y());
        turn.rotate(i * 7.5);
        // The lines run from 17 to 21 units out, inside the wheel's edge at 22 and clear of the
        // SET key's radius of 10.
        painter.drawLine(turn.map(QPointF(0, -21)), turn.map(QPointF(0, -17)));
    }
    painter.setPen(QPen(QColor(0x0d, 0x0e, 0x10), 1.5));
    QRadialGradient setKey(dial - QPointF(2, 3), 11);
    setKey.setColorAt(0, QColor(0x50, 0x54, 0x5b));
    setKey.setColorAt(1, QColor(0x2a, 0x2c, 0x30));
    painter.setBrush(setKey);
    painter.drawEllipse(dial, 10, 10);
    painter.setPen(QColor(0xb4, 0xb9, 0xc0));
    painter.setFont(labelFont(family, 7, QFont::Bold));
    drawCentredText(painter, dial, "SET");
}

void paintBody(QPainter &painter, const QString &family)
{
    const QPainterPath shape = roundedRect(body, 18);
    // Covers the neck's lower end and the top of the foot, so it has to come after both, and
    // before the display and controls that lie on it.
    paintHousing(painter, shape, body, QColor(0x34, 0x37, 0x3d), QColor(0x1b, 0x1c, 0x20));

    // The seam of the battery compartment, low on the body.
    painter.setPen(QPen(QColor(0, 0, 0, 110), 1));
    painter.drawLine(QPointF(body.left() + 14, body.bottom() - 12), QPointF(body.right() - 14, body.bottom() - 12));
    painter.setPen(QPen(QColor(255, 255, 255, 18), 1));
    // A light line directly below the dark one makes the seam look recessed.
    painter.drawLine(QPointF(body.left() + 14, body.bottom() - 11), QPointF(body.right() - 14, body.bottom() - 11));

    paintDisplay(painter, family);
    paintControls(painter, family);
}

// The foot with its metal shoe, on which the unit stands.
void paintFoot(QPainter &painter)
{
    // Begins 4 units above the body's lower edge, so the body painted afterwards hides the joint.
    // That leaves 10 of its 14 units in view.
    const QRectF foot(body.center().x() - 34, body.bottom() - 4, 68, 14);
    painter.setPen(QPen(QColor(0, 0, 0, 160), 1));
    painter.setBrush(acrossShade(foot, QColor(0x17, 0x18, 0x1b), 0.45, QColor(0x2a, 0x2d, 0x32),
                                 QColor(0x12, 0x13, 0x15)));
    painter.drawRoundedRect(foot, 3, 3);
    painter.setPen(Qt::NoPen);
    painter.setBrush(acrossShade(foot, QColor(0x70, 0x74, 0x7a), 0.5, QColor(0xc4, 0xc8, 0xcc),
                                 QColor(0x62, 0x66, 0x6c)));
    // The shoe sticks out 4 units on each side of the foot whose gradient it uses; there the
    // gradient's end colours carry on.
    painter.drawRect(QRectF(foot.left() - 4, foot.bottom() - 3, foot.width() + 8, 3));
}

} // namespace

QImage BackgroundPicture::paint(const QString &fontFamily, int scale)
{
    // Zero or a negative scale would give an image without pixels, so callers get the base size
    // instead.
    scale = std::max(scale, 1);
    // The format has no alpha channel; the picture is opaque throughout.
    QImage image(width * scale, height * scale, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.scale(scale, scale);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    paintGround(painter);
    paintHead(painter, fontFamily);
    // The foot must precede the body, which covers its upper end.
    paintFoot(painter);
    paintBody(painter, fontFamily);
    paintStrip(painter, fontFamily);
    painter.end();
    return image;
}
