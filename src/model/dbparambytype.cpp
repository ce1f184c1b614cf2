#include "model/dbparambytype.h"

#include <climits>

namespace {

// The number of a text that is nothing but ASCII digits with an optional leading minus, at
// most 18 of them: what nearly every stored or sent parameter holds. Any other text is left
// to QString's own conversion, which reads these the same way.
bool plainDecimal(const QString &text, qlonglong &out)
{
    const int size = text.size();
    const QChar *c = text.constData();
    const bool negative = size > 0 && c[0] == QLatin1Char('-');
    const int first = negative ? 1 : 0;
    if (size - first < 1 || size - first > 18)
        return false;
    qlonglong number = 0;
    for (int i = first; i < size; ++i) {
        const ushort u = c[i].unicode();
        if (u < '0' || u > '9')
            return false;
        number = number * 10 + (u - '0');
    }
    out = negative ? -number : number;
    return true;
}

qlonglong toLongLong(const QString &text, bool *ok)
{
    qlonglong number = 0;
    if (plainDecimal(text, number)) {
        *ok = true;
        return number;
    }
    return text.toLongLong(ok, 10);
}

} // namespace

namespace ParamValue {

bool parse(const QString &text, bool &out)
{
    bool ok = false;
    const qlonglong number = toLongLong(text, &ok);
    if (!ok)
        return false;
    out = number != 0;
    return true;
}

bool parse(const QString &text, int &out)
{
    qlonglong plain = 0;
    if (plainDecimal(text, plain) && plain >= INT_MIN && plain <= INT_MAX) {
        out = int(plain);
        return true;
    }
    bool ok = false;
    const int number = text.toInt(&ok, 10);
    if (!ok)
        return false;
    out = number;
    return true;
}

bool parse(const QString &text, unsigned int &out)
{
    // A minus sign is refused outright: "-0" and "-1" are not unsigned numbers here.
    if (text.contains(QLatin1Char('-')))
        return false;
    qlonglong plain = 0;
    if (plainDecimal(text, plain) && plain <= UINT_MAX) {
        out = uint(plain);
        return true;
    }
    bool ok = false;
    const uint number = text.toUInt(&ok, 10);
    if (!ok)
        return false;
    out = number;
    return true;
}

bool parse(const QString &text, long long &out)
{
    bool ok = false;
    const qlonglong number = toLongLong(text, &ok);
    if (!ok)
        return false;
    out = number;
    return true;
}

bool parse(const QString &text, double &out)
{
    // QString::toDouble reads the C locale: "." as decimal point, exponent allowed.
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (!ok)
        return false;
    out = number;
    return true;
}

bool parse(const QString &text, QString &out)
{
    out = text;
    return true;
}

bool parse(const QString &text, QDateTime &out)
{
    const QDateTime parsed = QDateTime::fromString(text, IDBParam::dateTimeTextFormat());
    if (!parsed.isValid())
        return false;
    out = parsed;
    out.setTimeSpec(Qt::LocalTime);
    return true;
}

bool parse(const QString &text, VeltoEvent &out)
{
    // Both writers hand in a default event: reading the setup into it is what assigning
    // VeltoEvent(text) to it gave, without a second event (a QObject and its timer).
    out.fromSetupString(text);
    return true;
}

} // namespace ParamValue
