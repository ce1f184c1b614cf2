#pragma once

#include <QByteArray>
#include <QImage>

// Encodes one picture as a GIF89a file: Qt reads GIF but does not write it. Pixels whose
// alpha is below one half become the transparent colour; the others keep their colour, with
// fewer bits per channel when the picture holds more than 255 colours. The LZW stream
// clears its table before it grows past 9-bit codes, which every decoder reads.
QByteArray encodeGif(const QImage &image);
