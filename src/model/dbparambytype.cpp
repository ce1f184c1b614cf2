#include "model/dbparambytype.h"

namespace ParamValue {

bool parse(const QString &text, bool &out)
{
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok, 10);
    if (!ok)
        return false;
    out = number != 0;
    return true;
}

bool parse(const QString &text, int &out)
{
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
    const qlonglong number = text.toLongLong(&ok, 10);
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
