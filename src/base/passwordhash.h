#pragma once

#include <QString>

// The digest under which a user's password is kept: MD5 over the UTF-8 bytes of the password,
// the installation's pepper and the salt, in that order, as 32 lower-case hexadecimal digits.
// Pure apart from reading the pepper.
QString hashPasswordDigest(const QString &password, const QString &salt);

// A new salt: 10 to 49 characters of "0"-"9", "a"-"z", "A"-"Z", drawn from the system's
// cryptographic random source, so salts made in the same second differ.
QString generateSaltText();

// Whether the text has the form of a salt (length and alphabet).
bool isSaltText(const QString &salt);
