// Draws the program's embedded pictures and writes its default alarm sounds, so that the
// tree holds no binary art. Run by the build:
//   makeassets pictures <folder>   the pictures and "pictures.qrc" that lists them
//   makeassets sounds <folder>     the default alarm sounds as WAV files
// Only shapes are drawn (no text), so the pictures do not depend on the fonts installed.

#include "gifwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>
#include <QTransform>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// Every picture is drawn on a 64 x 64 grid and scaled to its size.
using Draw = std::function<void(QPainter &)>;

// Shared by the drawing functions below, which derive outlines with darker(): 130 divides the
// brightness by 1.3, so a value of 209 becomes about 160.
const QColor infoBlue(31, 111, 209);
const QColor warningYellow(245, 196, 0);
const QColor errorRed(211, 47, 47);
const QColor speakerGrey(70, 74, 82);
const QColor outlineDark(60, 50, 20);

// Widths are in grid units and scale with the picture: width 2 becomes 1 pixel at size 32 and 4
// pixels at size 128. Round caps reach half a width past the end points, so strokes near the
// border need that margin.
QPen roundPen(const QColor &colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void drawInfo(QPainter &p)
{
    p.setPen(roundPen(infoBlue.darker(130), 2));
    p.setBrush(infoBlue);
    p.drawEllipse(QRectF(3, 3, 58, 58));
    // Without an outline the white dot and stem keep their exact size; the pen set above would
    // otherwise edge them in blue.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(27, 12, 10, 10));
    p.drawRoundedRect(QRectF(27.5, 27, 9, 25), 3, 3);
}

void drawWarning(QPainter &p)
{
    QPainterPath triangle;
    // The outline adds 1.5 units around these corners, which keeps the sign inside the 64-unit
    // grid.
    triangle.moveTo(32, 5);
    triangle.lineTo(61, 57);
    triangle.lineTo(3, 57);
    triangle.closeSubpath();
    p.setPen(roundPen(outlineDark, 3));
    p.setBrush(warningYellow);
    p.drawPath(triangle);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QPainterPath stem;
    stem.moveTo(27.5, 21);
    stem.lineTo(36.5, 21);
    stem.lineTo(34, 41);
    stem.lineTo(30, 41);
    stem.closeSubpath();
    p.drawPath(stem);
    p.drawEllipse(QRectF(28, 44, 8, 8));
}

void drawError(QPainter &p)
{
    p.setPen(roundPen(errorRed.darker(130), 2));
    p.setBrush(errorRed);
    p.drawEllipse(QRectF(3, 3, 58, 58));
    p.setPen(roundPen(Qt::white, 8));
    p.drawLine(QPointF(21, 21), QPointF(43, 43));
    p.drawLine(QPointF(43, 21), QPointF(21, 43));
}

void drawSpeaker(QPainter &p)
{
    QPainterPath body;
    // The body ends at x = 32, leaving the right half of the grid to the waves or crossed circles.
    body.moveTo(6, 24);
    body.lineTo(18, 24);
    body.lineTo(32, 10);
    body.lineTo(32, 54);
    body.lineTo(18, 40);
    body.lineTo(6, 40);
    body.closeSubpath();
    p.setPen(roundPen(speakerGrey.darker(140), 2));
    p.setBrush(speakerGrey);
    p.drawPath(body);
}

// The waves of one sound: small ones above, large ones below the middle line.
void drawWaves(QPainter &p, const QColor &colour, bool upper)
{
    p.setPen(roundPen(colour, 5));
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // upper arcs run from 6 to 66 degrees and the lower ones from -66 to -6, so the two halves
    // mirror each other with a 12 degree gap at the middle line.
    const int start = upper ? 6 * 16 : -66 * 16;
    p.drawArc(QRectF(24, 18, 28, 28), start, 60 * 16);
    p.drawArc(QRectF(16, 6, 52, 52), start, 60 * 16);
}

// A sound that is switched off: a small crossed circle where its waves would be.
void drawSilenced(QPainter &p, const QColor &colour, bool upper)
{
    const QRectF mark(44, upper ? 8 : 38, 17, 17);
    p.setPen(roundPen(colour.darker(130), 2));
    p.setBrush(colour);
    p.drawEllipse(mark);
    p.setPen(roundPen(Qt::white, 3));
    // Both strokes stop 5 units inside the corners of the square around the circle. For the upper
    // mark this one runs from (49, 13) to (56, 20), so the round caps stay on the disc.
    p.drawLine(mark.topLeft() + QPointF(5, 5), mark.bottomRight() - QPointF(5, 5));
    p.drawLine(mark.topRight() + QPointF(-5, 5), mark.bottomLeft() + QPointF(5, -5));
}

// The two flags are independent: the upper half shows the alarm in red, the lower half the warning
// in yellow, each as waves when on and as a crossed circle when off. The picture with everything
// off comes from drawAllSilenced() instead.
void drawSound(QPainter &p, bool alarm, bool warning)
{
    drawSpeaker(p);
    if (alarm)
        drawWaves(p, errorRed, true);
    else
        drawSilenced(p, errorRed, true);
    if (warning)
        drawWaves(p, warningYellow.darker(110), false);
    else
        drawSilenced(p, warningYellow.darker(110), false);
}

void drawAllSilenced(QPainter &p)
{
    drawSpeaker(p);
    p.setPen(roundPen(errorRed, 6));
    // Drawn after the speaker so that the stroke crosses over it.
    p.drawLine(QPointF(8, 58), QPointF(58, 6));
}

// Close all: a stack of windows crossed out.
void drawCloseAll(QPainter &p)
{
    p.setPen(roundPen(speakerGrey, 2));
    // Counts down because later frames cover earlier ones: i = 2 puts the rear window at (18, 6),
    // and i = 0 the front one at (6, 18), last and on top.
    for (int i = 2; i >= 0; --i) {
        const QRectF frame(6 + 6 * i, 18 - 6 * i, 38, 32);
        p.setBrush(QColor(235, 238, 242));
        p.drawRect(frame);
        p.setBrush(infoBlue);
        p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), 6));
    }
    p.setPen(roundPen(errorRed, 7));
    p.drawLine(QPointF(24, 26), QPointF(54, 56));
    p.drawLine(QPointF(54, 26), QPointF(24, 56));
}

// The eye of the password fields' "show" button.
void drawEye(QPainter &p)
{
    QPainterPath lid;
    // A quadratic curve goes halfway towards its control point: with the control at y = 2 the lid
    // peaks at y = 17, and the lower one mirrors it at 47. The iris, from 20 to 44, therefore fits
    // between them.
    lid.moveTo(3, 32);
    lid.quadTo(32, 2, 61, 32);
    lid.quadTo(32, 62, 3, 32);
    p.setPen(roundPen(speakerGrey, 4));
    p.setBrush(Qt::white);
    p.drawPath(lid);
    p.setPen(Qt::NoPen);
    p.setBrush(infoBlue);
    p.drawEllipse(QPointF(32, 32), 12, 12);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(32, 32), 5.5, 5.5);
}

// The Telegram bot's greeting: a drop of water beside a thermometer, what the devices
// measure.
// A calendar sheet with rings and day squares, a clock over its lower right corner.
void drawCalendarClock(QPainter &p)
{
    p.setPen(roundPen(speakerGrey, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(4, 10, 44, 42), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(errorRed);
    // Inset by one unit, the inner half of the frame's pen, so the red band does not paint over
    // the outline.
    p.drawRect(QRectF(5, 11, 42, 10));
    p.setPen(roundPen(speakerGrey, 3));
    p.drawLine(QPointF(16, 6), QPointF(16, 15));
    p.drawLine(QPointF(36, 6), QPointF(36, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(speakerGrey);
    // Squares start at x = 9, 18, 27, 36 and y = 25, 33, 41. The clock is painted afterwards and
    // hides those at the lower right, so the grid needs no gap for it.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(9 + col * 9, 25 + row * 8, 5, 5));
    p.setPen(roundPen(infoBlue.darker(140), 2.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(34, 34, 27, 27));
    p.setPen(roundPen(speakerGrey, 3));
    p.drawLine(QPointF(47.5, 47.5), QPointF(47.5, 39));
    p.drawLine(QPointF(47.5, 47.5), QPointF(54, 51));
}

// An icon file of one 32-bit image (a DIB with its alpha and an empty AND mask), the form
// every reader of .ico files knows.
QByteArray encodeIco(const QImage &picture)
{
    // The picture arrives with premultiplied colours; this turns them back into straight ones, as
    // the icon stores them, and lets each scan line be read as QRgb values.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // One mask bit per pixel, with rows padded to whole groups of 4 bytes: a width of 32 gives 4
    // bytes, a width of 33 gives 8.
    const int maskRow = ((w + 31) / 32) * 4;
    QByteArray dib;
    // Both helpers emit the low byte first whatever the host's byte order, and take the target
    // buffer because the bitmap and the icon header are built separately.
    auto put16 = [](QByteArray &b, int v) {
        b.append(char(v & 0xff));
        b.append(char((v >> 8) & 0xff));
    };
    auto put32 = [](QByteArray &b, quint32 v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    // The header's own length: the fields from here to the pixel loop add up to 40 bytes, so
    // adding or removing one breaks the layout.
    put32(dib, 40);
    put32(dib, quint32(w));
    put32(dib, quint32(2 * h)); // the colour rows and the mask rows
    put16(dib, 1);
    put16(dib, 32);
    put32(dib, 0);
    // Colour bytes plus mask bytes: a 32 x 32 picture gives 4096 + 128 = 4224.
    put32(dib, quint32(w * h * 4 + maskRow * h));
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    put32(dib, 0);
    // DIB rows run from bottom to top, and each pixel is stored as blue, green, red, alpha.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            dib.append(char(qBlue(line[x])));
            dib.append(char(qGreen(line[x])));
            dib.append(char(qRed(line[x])));
            dib.append(char(qAlpha(line[x])));
        }
    }
    // Zero mask bits mask nothing out, which leaves transparency to the alpha channel.
    dib.append(QByteArray(maskRow * h, '\0'));
    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1); // an icon
    put16(ico, 1); // one image
    // The size field is a single byte, in which 0 means 256.
    ico.append(char(w >= 256 ? 0 : w));
    ico.append(char(h >= 256 ? 0 : h));
    ico.append(char(0)); // no palette
    ico.append(char(0));
    put16(ico, 1);
    put16(ico, 32);
    // The bitmap is finished first because its length has to appear in the directory entry ahead
    // of it.
    put32(ico, quint32(dib.size()));
    // Offset of the bitmap: the 6-byte file header and one 16-byte directory entry come before it.
    // A second image would need another entry and a larger offset.
    put32(ico, 6 + 16);
    return ico + dib;
}

void drawGreeting(QPainter &p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(232, 242, 252));
    p.drawRoundedRect(QRectF(1, 1, 62, 62), 10, 10);

    QPainterPath drop;
    drop.moveTo(24, 8);
    drop.cubicTo(30, 22, 40, 30, 40, 42);
    // The curve above ends at (40, 42), exactly where this circle has angle 0, so no joining line
    // appears. The negative sweep runs clockwise through the bottom to (8, 42), where the last
    // curve starts back to the tip.
    drop.arcTo(QRectF(8, 26, 32, 32), 0, -180);
    drop.cubicTo(8, 30, 18, 22, 24, 8);
    p.setPen(roundPen(infoBlue.darker(130), 2));
    p.setBrush(infoBlue);
    p.drawPath(drop);
    p.setPen(Qt::NoPen);
    // Partly transparent white, so the blue shows through as a highlight.
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QRectF(14, 36, 6, 10));

    p.setPen(roundPen(speakerGrey, 2));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(46, 8, 10, 38), 5, 5);
    p.drawEllipse(QPointF(51, 50), 8, 8);
    p.setPen(Qt::NoPen);
    p.setBrush(errorRed);
    // Painted after both white shapes: the red column runs down into the bulb and covers the
    // outline where tube and bulb meet.
    p.drawRect(QRectF(49, 24, 4, 24));
    p.drawEllipse(QPointF(51, 50), 6, 6);
}

// The tool-box icons of the settings pages.

const QColor paperWhite(250, 250, 247);
const QColor okGreen(56, 142, 60);

// A person: head and shoulders, centred on x, standing on the bottom line y.
void drawPerson(QPainter &p, qreal x, qreal y, qreal height, const QColor &colour)
{
    // The proportions follow from the height: at 40 the head is 15.2 wide and the shoulders 32.
    const qreal head = height * 0.38;
    p.setPen(roundPen(colour.darker(140), 2));
    p.setBrush(colour);
    p.drawEllipse(QRectF(x - head / 2, y - height, head, head));
    QPainterPath shoulders;
    const qreal width = height * 0.8;
    // Height of the curve's control points, not of the shoulders themselves: the curve climbs
    // three quarters of the way there, which leaves a gap below the head.
    const qreal top = y - height + head + 2;
    shoulders.moveTo(x - width / 2, y);
    shoulders.cubicTo(x - width / 2, top, x + width / 2, top, x + width / 2, y);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void drawUsers(QPainter &p)
{
    // The paler person comes first so that the nearer, larger one overlaps it.
    drawPerson(p, 40, 56, 40, infoBlue.lighter(130));
    drawPerson(p, 24, 60, 46, infoBlue);
}

// An envelope in the rectangle.
void drawEnvelope(QPainter &p, const QRectF &r)
{
    p.setPen(roundPen(speakerGrey, 2.5));
    p.setBrush(paperWhite);
    p.drawRect(r);
    QPainterPath flap;
    flap.moveTo(r.topLeft());
    // The flap's tip lies 58 % down the envelope: for the 36-high one in drawMail(), 14 + 20.88 =
    // 34.88.
    flap.lineTo(r.center().x(), r.top() + r.height() * 0.58);
    flap.lineTo(r.topRight());
    p.setBrush(Qt::NoBrush);
    p.drawPath(flap);
}

void drawMail(QPainter &p)
{
    drawEnvelope(p, QRectF(5, 14, 54, 36));
}

void drawUserMail(QPainter &p)
{
    // The person goes first because the envelope covers part of the shoulders.
    drawPerson(p, 22, 50, 44, infoBlue);
    drawEnvelope(p, QRectF(30, 34, 30, 22));
}

// A link's waves: a dot in the lower left corner and three arcs around it.
void drawRss(QPainter &p)
{
    const QColor orange(239, 124, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(orange);
    p.drawRoundedRect(QRectF(3, 3, 58, 58), 10, 10);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(17, 47), 5, 5);
    p.setPen(roundPen(Qt::white, 6));
    p.setBrush(Qt::NoBrush);
    // Each arc is a quarter circle centred on the dot, from pointing right to pointing up. Radius
    // 30 plus half the pen reaches x = 50 and y = 14, still inside the badge.
    for (qreal radius : {18.0, 30.0})
        p.drawArc(QRectF(17 - radius, 47 - radius, 2 * radius, 2 * radius), 0, 90 * 16);
}

// A speech bubble with three lines of text.
void drawComment(QPainter &p)
{
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(4, 6, 56, 40), 10, 10);
    QPainterPath tail;
    tail.moveTo(16, 44);
    tail.lineTo(12, 59);
    tail.lineTo(30, 44);
    tail.closeSubpath();
    p.setPen(roundPen(warningYellow.darker(150), 2.5));
    p.setBrush(warningYellow.lighter(130));
    // Uniting the shapes gives one outline with no line across the joint. The tail has to start
    // inside the bubble for this: its top is at y = 44, the bubble's edge at 46.
    p.drawPath(bubble.united(tail));
    p.setPen(roundPen(speakerGrey, 3.5));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(14, 16 + 10 * line), QPointF(line == 2 ? 36 : 50, 16 + 10 * line));
}

void drawCalendar(QPainter &p)
{
    p.setPen(roundPen(speakerGrey, 2.5));
    p.setBrush(paperWhite);
    p.drawRoundedRect(QRectF(6, 10, 52, 48), 4, 4);
    p.setBrush(errorRed);
    p.drawRoundedRect(QRectF(6, 10, 52, 13), 4, 4);
    // The rings come after the red header, which would otherwise cover their lower ends.
    p.setPen(roundPen(speakerGrey, 4));
    p.drawLine(QPointF(19, 5), QPointF(19, 15));
    p.drawLine(QPointF(45, 5), QPointF(45, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(speakerGrey);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            p.drawRect(QRectF(12 + 11 * column, 28 + 9 * row, 7, 6));
}

void drawClock(QPainter &p)
{
    p.setPen(roundPen(speakerGrey, 3));
    p.setBrush(paperWhite);
    p.drawEllipse(QRectF(4, 4, 56, 56));
    p.setPen(roundPen(speakerGrey, 2.5));
    for (int hour = 0; hour < 12; ++hour) {
        const qreal angle = hour * M_PI / 6;
        // Zero points up and hours advance clockwise, since y grows downwards: hour 3 gives (1, 0)
        // and a mark from x = 54 to 57.
        const QPointF direction(qSin(angle), -qCos(angle));
        p.drawLine(QPointF(32, 32) + direction * 22, QPointF(32, 32) + direction * 25);
    }
    p.setPen(roundPen(Qt::black, 4));
    p.drawLine(QPointF(32, 32), QPointF(32, 15));
    p.setPen(roundPen(errorRed, 3));
    p.drawLine(QPointF(32, 32), QPointF(45, 40));
}

// A gear wheel: teeth around a ring with a hole.
void drawConfiguration(QPainter &p)
{
    QPainterPath gear;
    const int teeth = 8;
    for (int i = 0; i < teeth; ++i) {
        QPainterPath tooth;
        // The tooth is modelled pointing up from the origin. The transform below rotates it first
        // and then moves it to the centre, in steps of 45 degrees; its inner end at radius 15 lies
        // within the ring's radius of 20, so the union fuses them.
        tooth.addRoundedRect(QRectF(-6, -29, 12, 14), 2, 2);
        gear = gear.united(QTransform().translate(32, 32).rotate(i * 360.0 / teeth).map(tooth));
    }
    QPainterPath ring;
    ring.addEllipse(QPointF(32, 32), 20, 20);
    QPainterPath hole;
    hole.addEllipse(QPointF(32, 32), 8, 8);
    p.setPen(roundPen(speakerGrey.darker(130), 2));
    p.setBrush(QColor(150, 156, 166));
    // The hole is cut last, from the joined shape, and leaves the centre transparent rather than
    // painted.
    p.drawPath(gear.united(ring).subtracted(hole));
}

// The battery of a wireless sensor, lying, filled to the given share in its colour.
void drawBattery(QPainter &p, qreal share, const QColor &colour)
{
    p.setPen(roundPen(Qt::black, 4));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3, 16, 50, 32), 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(53, 25, 8, 14));
    p.setBrush(colour);
    // The charge grows from the left: 0.5 gives a bar 20 wide, from x = 8 to 28. The share is not
    // clamped, so callers pass values from 0 to 1; at 1 a white margin still remains before the
    // case.
    p.drawRect(QRectF(8, 21, 40 * share, 22));
}

// One entry of the table in writePictures(). The path serves as output file, resource name and,
// through its suffix, choice of encoder; the size is the side of the square in pixels, while the
// draw function works in grid units.
struct Picture
{
    const char *path; // inside the resources, without ":/"
    int size;
    Draw draw;
};

QImage paint(const Picture &picture)
{
    QImage image(picture.size, picture.size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be cleared before shapes that leave parts
    // uncovered are drawn on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 64-unit grid to the picture: a factor of 0.25 at size 16 and 2 at size 128.
    p.scale(picture.size / 64.0, picture.size / 64.0);
    picture.draw(p);
    // Painting has to end before the image is handed back, while the painter is still in scope.
    p.end();
    return image;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // The result is not checked here: if the folder cannot be made, opening the file fails and
    // reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file that replaces the target on commit(). A failed open or
    // short write returns before that and leaves an existing file as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

// Stops at the first picture that fails. Those already written stay, but the list is not, since it
// is written last.
bool writePictures(const QString &folder)
{
    const QList<Picture> pictures = {
        // The cleared background of a plant scheme: white, 100 x 100.
        {"img/m16.bmp", 100,
         [](QPainter &p) {
             // Covers the whole grid, so no transparent pixel is left to lose when the alpha
             // channel is dropped for BMP.
             p.fillRect(QRectF(0, 0, 64, 64), Qt::white);
         }},
        {"img/Images/info.png", 32, drawInfo},
        {"img/Images/Warning.png", 32, drawWarning},
        {"img/Images/error.png", 32, drawError},
        {"img/Sound.gif", 64,
         [](QPainter &p) {
             drawSound(p, true, true);
         }},
        {"img/audio_err_lock.gif", 64,
         [](QPainter &p) {
             drawSound(p, true, false);
         }},
        {"img/audio_warn_lock.gif", 64,
         [](QPainter &p) {
             drawSound(p, false, true);
         }},
        {"img/audio_lock.gif", 64, drawAllSilenced},
        {"img/CloseAll.gif", 64, drawCloseAll},
        {"ico/icons/eye.png", 16, drawEye},
        {"ico/icons/calendar-clock.ico", 32, drawCalendarClock},
        {"img/velto.png", 128, drawGreeting},
        // The tray icon: the same drop and thermometer, small.
        {"img/Velto.gif", 32, drawGreeting},
        {"icons/users.png", 32, drawUsers},
        {"icons/rss.png", 32, drawRss},
        {"icons/comment.png", 32, drawComment},
        {"icons/user-mail.png", 32, drawUserMail},
        {"icons/mail.png", 32, drawMail},
        {"icons/calendar.png", 32, drawCalendar},
        {"icons/clock.png", 32, drawClock},
        {"icons/configuration.png", 32, drawConfiguration},
        {"ico/icons/batGood.png", 16,
         [](QPainter &p) {
             drawBattery(p, 1.0, okGreen);
         }},
        {"ico/icons/batWarning.png", 16,
         [](QPainter &p) {
             drawBattery(p, 0.5, warningYellow);
         }},
        {"ico/icons/batAlarm.png", 16,
         [](QPainter &p) {
             drawBattery(p, 0.2, errorRed);
         }},
    };
    const QDir dir(folder);
    QString qrc;
    QTextStream list(&qrc);
    list << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
    for (const Picture &picture : pictures) {
        const QString name = QString::fromLatin1(picture.path);
        const QString path = dir.filePath(name);
        const QImage image = paint(picture);
        bool ok = false;
        // The comparison is case-sensitive, and any suffix not named here ends in the PNG branch,
        // so table entries need lower-case suffixes.
        if (name.endsWith(QLatin1String(".gif"))) {
            ok = writeBytes(path, encodeGif(image));
        } else if (name.endsWith(QLatin1String(".ico"))) {
            ok = writeBytes(path, encodeIco(image));
        } else if (name.endsWith(QLatin1String(".bmp"))) {
            // QImage::save() does not create folders, which writeBytes() does for the other two
            // formats.
            QDir().mkpath(QFileInfo(path).absolutePath());
            ok = image.convertToFormat(QImage::Format_RGB32).save(path, "BMP");
        } else {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ok = image.save(path, "PNG");
        }
        if (!ok) {
            std::fprintf(stderr, "makeassets: cannot write %s\n", qPrintable(path));
            return false;
        }
        // The names are relative to the list, which lies in the same folder as the picture tree;
        // with the "/" prefix the program finds each one under ":/" plus this path.
        list << "    <file>" << name << "</file>\n";
    }
    list << "</qresource>\n</RCC>\n";
    // The stream buffers its text, so it must be flushed before the string is read.
    list.flush();
    return writeBytes(dir.filePath(QStringLiteral("pictures.qrc")), qrc.toUtf8());
}

// A tone of beeps: PCM, 16 bits, one channel. Each beep fades in and out over 10 ms, so
// that looping it does not click.
QByteArray toneWav(double frequency, int beeps, double beepSeconds, double pauseSeconds)
{
    constexpr int rate = 22050;
    // The peak is about 14745, well inside the 16-bit range.
    constexpr double amplitude = 0.45 * 32767;
    // Fractions of a sample are cut off: 0.25 s gives 5512 samples from 5512.5.
    const int beepSamples = int(beepSeconds * rate);
    const int pauseSamples = int(pauseSeconds * rate);
    const int fade = rate / 100;
    QByteArray samples;
    auto put16 = [&samples](int v) {
        samples.append(char(v & 0xff));
        samples.append(char((v >> 8) & 0xff));
    };
    for (int b = 0; b < beeps; ++b) {
        for (int i = 0; i < beepSamples; ++i) {
            // The smaller of the distances to the beep's two ends, in units of 220 samples and
            // capped at 1. The first and last samples are 0, sample 110 is at half volume and
            // sample 220 at full. A beep shorter than 441 samples would not reach full volume.
            const double envelope
                = qMin(1.0, qMin(double(i) / fade, double(beepSamples - 1 - i) / fade));
            // The sine restarts with each beep; the zero envelope at both ends keeps that from
            // making a jump.
            put16(int(qRound(amplitude * envelope * qSin(2 * M_PI * frequency * i / rate))));
        }
        // The pause follows the last beep too, so a looped file keeps its rhythm.
        for (int i = 0; i < pauseSamples; ++i)
            put16(0);
    }
    QByteArray wav;
    auto put32 = [&wav](quint32 v) {
        for (int i = 0; i < 4; ++i)
            wav.append(char((v >> (8 * i)) & 0xff));
    };
    // Appends to the file header, while put16 above appends to the samples; swapping them would
    // corrupt both.
    auto put16h = [&wav](int v) {
        wav.append(char(v & 0xff));
        wav.append(char((v >> 8) & 0xff));
    };
    wav.append("RIFF");
    // This size leaves out the 8 bytes up to and including itself. The 36 are "WAVE" (4), the
    // format chunk (8 + 16) and the data chunk's header (8).
    put32(36 + samples.size());
    wav.append("WAVE");
    wav.append("fmt ");
    put32(16);
    put16h(1); // PCM
    put16h(1); // mono
    put32(rate);
    put32(rate * 2); // bytes per second
    put16h(2); // bytes per frame
    put16h(16); // bits per sample
    wav.append("data");
    // Counted in bytes, not samples. Two bytes per sample keep it even, so the chunk needs no
    // padding.
    put32(samples.size());
    wav.append(samples);
    return wav;
}

bool writeSounds(const QString &folder)
{
    // The defaults of the event levels: a high, fast alarm and a lower, slower warning.
    const QDir dir(folder);
    // Both tones last about 0.8 s: 4 x (0.12 + 0.08) and 2 x (0.25 + 0.15). If the first file
    // fails, the second is not attempted.
    return writeBytes(dir.filePath(QStringLiteral("errorSound.wav")), toneWav(880, 4, 0.12, 0.08))
        && writeBytes(dir.filePath(QStringLiteral("warningSound.wav")),
                      toneWav(587, 2, 0.25, 0.15));
}

} // namespace

// Exit codes for the build: 0 when everything was written, 1 for an unknown kind or a failed
// write, 2 for a wrong number of arguments. No application object is created: drawing shapes on a
// QImage works without one, whereas text would need its font support.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: makeassets pictures|sounds <folder>\n");
        return 2;
    }
    const QString what = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    // Stays false for an unknown kind, so that case also ends with code 1.
    bool ok = false;
    if (what == QLatin1String("pictures"))
        ok = writePictures(folder);
    else if (what == QLatin1String("sounds"))
        ok = writeSounds(folder);
    else
        std::fprintf(stderr, "makeassets: unknown kind %s\n", argv[1]);
    return ok ? 0 : 1;
}
