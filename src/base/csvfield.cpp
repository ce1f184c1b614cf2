/*
 * Turns a text into one CSV field by two independent checks: its start decides on the apostrophe,
 * its whole content on the quotes. csvField wraps appendCsvField, which writes straight into the
 * caller's string.
 */
#include "base/csvfield.h"

namespace {

bool startsFormula(QStringView text)
{
    if (text.isEmpty())
        return false;
    // The placeholder of an empty value.
    if (text.size() == 2 && text.at(0) == QLatin1Char('-') && text.at(1) == QLatin1Char(' '))
        return false;
    const QChar first = text.at(0);
    return first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-')
        || first == QLatin1Char('@') || first == QLatin1Char('\t') || first == QLatin1Char('\r');
}

bool needsQuotes(QStringView text)
{
    for (const QChar c : text)
        if (c == QLatin1Char(';') || c == QLatin1Char('"') || c == QLatin1Char('\r')
            || c == QLatin1Char('\n'))
            return true;
    return false;
}

} // namespace

void appendCsvField(QString &out, QStringView text)
{
    const bool apostrophe = startsFormula(text);
    if (!needsQuotes(text)) {
        if (apostrophe)
            out += QLatin1Char('\'');
        out.append(text.data(), int(text.size()));
        return;
    }
    out += QLatin1Char('"');
    // Goes inside the quotes, so that it is the first character of the content: =A;B becomes
    // "'=A;B".
    if (apostrophe)
        out += QLatin1Char('\'');
    // The stretches between quotes whole, each quote doubled.
    qsizetype from = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (text.at(at) != QLatin1Char('"'))
            continue;
        // Takes the stretch with its quote, then adds the second one: a"b gives a"" here and b
        // after the loop.
        out.append(text.data() + from, int(at + 1 - from));
        out += QLatin1Char('"');
        from = at + 1;
    }
    out.append(text.data() + from, int(text.size() - from));
    out += QLatin1Char('"');
}

QString csvField(const QString &text)
{
    QString field;
    field.reserve(text.size() + 3);
    appendCsvField(field, text);
    return field;
}
