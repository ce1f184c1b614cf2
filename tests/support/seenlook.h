#pragma once

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QMetaType>
#include <QPalette>
#include <QString>

#include <cstdlib>

// What a person sees of a label's colours, read from the label as it is drawn: its text
// colour, its ground at the left and at the right end of its upper inner row (above the
// text), and the frame around it (up to two pixels wide). Tests compare these, so that they hold
// whichever way the label comes to its look.
struct SeenLook
{
    QColor text;
    QColor left;
    QColor right;
    int frame = 0;
    QColor frameColour;

    // A look on a plain ground, without a frame or in one.
    static SeenLook plain(const QColor &text, const QColor &ground, int frame = 0,
                          const QColor &frameColour = QColor())
    {
        return SeenLook {text, ground, ground, frame, frame > 0 ? frameColour : QColor()};
    }
    // A ground that runs from one colour at the left to another at the right.
    static SeenLook swept(const QColor &text, const QColor &left, const QColor &right)
    {
        return SeenLook {text, left, right, 0, QColor()};
    }

    QString toString() const
    {
        QString look = QStringLiteral("text ") + text.name() + QStringLiteral(" ground ")
            + left.name() + QStringLiteral("..") + right.name();
        if (frame > 0)
            look += QStringLiteral(" frame %1 ").arg(frame) + frameColour.name();
        return look;
    }

    // The same look, each colour's channels within `tolerance` (a gradient's ends are drawn
    // a fraction of a pixel inside its stops).
    bool matches(const SeenLook &other, int tolerance = 0) const
    {
        const auto near = [tolerance](const QColor &a, const QColor &b) {
            if (a.isValid() != b.isValid())
                return false;
            return !a.isValid()
                || (std::abs(a.red() - b.red()) <= tolerance
                    && std::abs(a.green() - b.green()) <= tolerance
                    && std::abs(a.blue() - b.blue()) <= tolerance);
        };
        return frame == other.frame && near(text, other.text) && near(left, other.left)
            && near(right, other.right) && near(frameColour, other.frameColour);
    }

    static SeenLook of(QLabel *label)
    {
        SeenLook seen;
        if (!label)
            return seen;
        const QImage image = label->grab().toImage();
        if (image.width() < 8 || image.height() < 8)
            return seen;
        const auto at = [&image](int x, int y) {
            return QColor(image.pixel(x, y));
        };
        // A frame is the colour of the top rows, a pixel or two deep; read near the left end,
        // above the text, where a gradient's colour does not change downwards.
        const QColor top = at(2, 0);
        while (seen.frame < 3 && at(2, seen.frame) == top)
            ++seen.frame;
        if (seen.frame == 3)
            seen.frame = 0;
        else
            seen.frameColour = top;
        seen.text = label->palette().color(label->foregroundRole());
        seen.left = at(seen.frame, seen.frame);
        seen.right = at(image.width() - 1 - seen.frame, seen.frame);
        return seen;
    }
};

Q_DECLARE_METATYPE(SeenLook)

// QVERIFY2 of a label's look: what is seen and what was expected in the message.
#define VERIFY_SEEN_LOOK(label, expected, tolerance)                                               \
    do {                                                                                           \
        const SeenLook seen_ = SeenLook::of(label);                                                \
        const SeenLook expected_ = (expected);                                                     \
        QVERIFY2(seen_.matches(expected_, tolerance),                                              \
                 qPrintable(QStringLiteral("seen ") + seen_.toString()                             \
                            + QStringLiteral(", expected ") + expected_.toString()));              \
    } while (false)
