#pragma once

#include <QByteArray>
#include <QString>

// Cuts complete JSON objects, brace-balanced, out of a stream of bytes. Braces inside quoted
// strings (with their escapes) do not count; bytes before an object's "{" are dropped. The
// buffer is bounded: a stream that grows past maxBufferBytes without closing its object is
// given up (the buffer emptied), so a peer cannot make it hold more.
class JsonObjectSplitter
{
public:
    static constexpr int maxBufferBytes = 16 * 1024 * 1024;

    // False when the bytes would overrun the bound: the buffer is emptied then.
    bool append(const QByteArray &bytes);
    // The next complete object as UTF-8 text (up to a NUL byte), or an empty text when none
    // is complete yet.
    QString takeObject();
    int bufferedBytes() const { return buffer.size(); }

private:
    void reset();

    QByteArray buffer;
    int objectStart = -1;
    int scanPosition = 0;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
};
