#pragma once

#include <QString>

// The program's reversible scrambler for the passwords and tokens it must read back (settings
// file, stored parameters of the notification services, the client's login request). The
// scrambled form is lower-case hexadecimal: the 16-bit check value (CRC-16/MODBUS of the
// text's UTF-8 bytes started from the installation's scrambler seed), then each byte XOR a
// running key, then 0 to 15 padding pairs whose first pair ends the reading. Equal texts give
// equal scrambled forms; reading needs no seed.

// Never fails; the empty text gives the four digits of the check value.
QString scrambleText(const QString &text);

// Never fails; input that scrambleText did not make gives some other text. Upper-case digits
// are read as well. Text without any data byte gives the null text.
QString unscrambleText(QString text);
