#include "gifwriter.h"

#include <QHash>
#include <QVector>

namespace {

constexpr int transparentIndex = 0;
constexpr int paletteSize = 256;
constexpr int minCodeSize = 8;
constexpr int clearCode = 1 << minCodeSize;
constexpr int endCode = clearCode + 1;
constexpr int codeBits = minCodeSize + 1;
// Literals between two clear codes: the decoder's table then never needs a 10th bit.
constexpr int literalsPerClear = clearCode - 2;

void put16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Packs codes least significant bit first, as GIF wants them.
class BitWriter
{
public:
    void write(int code)
    {
        buffer |= quint32(code) << bits;
        bits += codeBits;
        while (bits >= 8) {
            bytes.append(char(buffer & 0xff));
            buffer >>= 8;
            bits -= 8;
        }
    }
    QByteArray finish()
    {
        if (bits > 0)
            bytes.append(char(buffer & 0xff));
        return bytes;
    }

private:
    quint32 buffer = 0;
    int bits = 0;
    QByteArray bytes;
};

// Index of every pixel and the palette they use; index 0 is the transparent colour.
struct Indexed
{
    QVector<QRgb> palette;
    QVector<uchar> pixels;
};

Indexed toIndexed(const QImage &source, quint32 mask)
{
    Indexed result;
    result.palette.append(qRgb(255, 255, 255));
    QHash<QRgb, int> indexOf;
    for (int y = 0; y < source.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const QRgb pixel = line[x];
            if (qAlpha(pixel) < 128) {
                result.pixels.append(transparentIndex);
                continue;
            }
            const QRgb colour = (pixel & mask) | 0xff000000u;
            auto found = indexOf.constFind(colour);
            if (found == indexOf.constEnd()) {
                if (result.palette.size() == paletteSize)
                    return Indexed(); // too many colours at this precision
                found = indexOf.insert(colour, result.palette.size());
                result.palette.append(colour);
            }
            result.pixels.append(uchar(found.value()));
        }
    }
    return result;
}

} // namespace

QByteArray encodeGif(const QImage &image)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);
    Indexed indexed;
    // Drop low bits of every channel until the colours fit the palette.
    for (int dropped = 0; dropped < 8 && indexed.palette.isEmpty(); ++dropped) {
        const quint32 channel = (0xffu << dropped) & 0xffu;
        indexed = toIndexed(source, (channel << 16) | (channel << 8) | channel);
    }

    QByteArray out("GIF89a");
    put16(out, source.width());
    put16(out, source.height());
    out.append(char(0xf7)); // global palette of 256 colours, 8 bits per primary
    out.append(char(transparentIndex)); // background
    out.append(char(0)); // square pixels
    for (int i = 0; i < paletteSize; ++i) {
        const QRgb colour = i < indexed.palette.size() ? indexed.palette.at(i) : 0;
        out.append(char(qRed(colour)));
        out.append(char(qGreen(colour)));
        out.append(char(qBlue(colour)));
    }
    // Graphic control extension: the transparent colour.
    out.append("\x21\xf9\x04\x01", 4);
    put16(out, 0);
    out.append(char(transparentIndex));
    out.append(char(0));
    // Image descriptor: the whole screen, no local palette, not interlaced.
    out.append(char(0x2c));
    put16(out, 0);
    put16(out, 0);
    put16(out, source.width());
    put16(out, source.height());
    out.append(char(0));

    out.append(char(minCodeSize));
    BitWriter writer;
    int sinceClear = literalsPerClear;
    for (uchar index : qAsConst(indexed.pixels)) {
        if (sinceClear == literalsPerClear) {
            writer.write(clearCode);
            sinceClear = 0;
        }
        writer.write(index);
        ++sinceClear;
    }
    writer.write(endCode);
    const QByteArray data = writer.finish();
    for (int at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append(char(0)); // end of the image data
    out.append(char(0x3b)); // trailer
    return out;
}
