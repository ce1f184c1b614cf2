/*
 * Lists serial ports through a replaceable function and judges typed port names and IPv4 addresses
 * by their text alone, without opening anything. isValidIpv4Address checks the normalized form, so
 * an address it accepts may still hold blanks until normalizedIpv4Address removes them.
 */
#include "setup/serialports.h"

#include <QDir>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {

SerialPortLister &lister()
{
    static SerialPortLister installed;
    return installed;
}

} // namespace

void setSerialPortLister(SerialPortLister newLister)
{
    lister() = std::move(newLister);
}

QStringList listSerialPorts()
{
    if (lister())
        return lister()();
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &port : ports)
        names.append(port.portName());
    return names;
}

bool isAcceptablePortName(const QString &name, const QStringList &listed)
{
    if (name.isEmpty())
        return false;
    if (listed.contains(name))
        return true;
    // Letter case counts: "COM3" and "ttyUSB0" match, while "com3" passes only if it is listed.
    static const QRegularExpression plain(QStringLiteral("^(COM[0-9]+|tty[A-Za-z0-9_]+)$"));
    if (plain.match(name).hasMatch())
        return true;
    if (!name.startsWith(QLatin1String("/dev/")))
        return false;
    // "/dev/../etc/x" cleans to "/etc/x" and fails. "/dev/a/../ttyS0" cleans to a good path but is
    // refused for its raw "/../". The prefix has five characters, so something must follow it.
    const QString clean = QDir::cleanPath(name);
    return clean.startsWith(QLatin1String("/dev/")) && clean.size() > 5
        && !name.contains(QLatin1String("/../")) && !name.endsWith(QLatin1String("/.."));
}

QString normalizedIpv4Address(const QString &text)
{
    QStringList parts = text.split(QLatin1Char('.'));
    for (QString &part : parts)
        part = part.trimmed();
    return parts.join(QLatin1Char('.'));
}

bool isValidIpv4Address(const QString &text)
{
    const QStringList parts = normalizedIpv4Address(text).split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
        // toInt accepts a sign, so "+5" and "-0" would pass the range check above.
        for (QChar c : part) {
            if (!c.isDigit())
                return false;
        }
    }
    return true;
}
