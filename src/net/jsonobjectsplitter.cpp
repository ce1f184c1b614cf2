/*
 * Collects stream bytes through append and hands out one object per takeObject call, so a caller
 * repeats that until the text is empty. Scan position, depth and string state persist between
 * calls, so an object arriving in pieces is not rescanned.
 */
#include "net/jsonobjectsplitter.h"

void JsonObjectSplitter::reset()
{
    buffer.clear();
    objectStart = -1;
    scanPosition = 0;
    depth = 0;
    inString = false;
    escaped = false;
}

bool JsonObjectSplitter::append(const QByteArray &bytes)
{
    // Summed in 64 bits, since two int sizes could overflow.
    if (qint64(buffer.size()) + bytes.size() > maxBufferBytes) {
        reset();
        return false;
    }
    buffer.append(bytes);
    return true;
}

QString JsonObjectSplitter::takeObject()
{
    if (objectStart < 0) {
        const int start = buffer.indexOf('{');
        if (start < 0) {
            buffer.clear();
            return QString();
        }
        buffer.remove(0, start);
        objectStart = 0;
        scanPosition = 1;
        depth = 0;
        inString = false;
        escaped = false;
    }
    for (int i = scanPosition; i < buffer.size(); ++i) {
        const char c = buffer.at(i);
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            // The opening brace is not counted, so depth 0 means this one closes the object: in
            // {"a":{}} depth goes 0, 1, 0, then the last brace ends it.
            if (depth > 0) {
                --depth;
                continue;
            }
            const QByteArray object = buffer.left(i + 1);
            buffer.remove(0, i + 1);
            objectStart = -1;
            scanPosition = 0;
            // Bytes after a NUL are dropped with the object, already removed from the buffer.
            const int nul = object.indexOf('\0');
            return QString::fromUtf8(nul < 0 ? object : object.left(nul));
        }
    }
    scanPosition = buffer.size();
    return QString();
}
