/*
 * Moves proxy values between a settings group and a ProxySettings, then builds a QNetworkProxy
 * from them. load and save share the store from settingsStore() and mirror each other, entry for
 * entry. Nothing is kept between calls, so proxyForGroup reads the group anew each time.
 */
#include "net/proxysettings.h"

#include "base/scrambler.h"
#include "base/settingsfile.h"

#include <QSettings>

namespace {
// Indexed by the Type value, so the order must follow the enum: 2 gives "Http".
const char *const typeWords[] = {"NoProxy", "Socks5", "Http", "HttpOnly"};
}

ProxySettings::Type ProxySettings::typeOfWord(const QString &word)
{
    const QString lower = word.toLower();
    if (lower == QLatin1String("socks5"))
        return Socks5;
    if (lower == QLatin1String("http"))
        return Http;
    if (lower == QLatin1String("httponly"))
        return HttpOnly;
    return NoProxy;
}

QString ProxySettings::typeWord() const
{
    // A type outside the enum, say 7, would index past the four words, so it becomes "NoProxy".
    return QString::fromLatin1(typeWords[type >= NoProxy && type <= HttpOnly ? type : NoProxy]);
}

ProxySettings ProxySettings::load(const QString &group)
{
    QSettings *s = settingsStore();
    ProxySettings p;
    p.type = typeOfWord(
        s->value(group + QStringLiteral("/type"), QStringLiteral("NoProxy")).toString());
    p.host = s->value(group + QStringLiteral("/host"), QString()).toString();
    // Text that is no number gives port 0, as a missing entry does.
    p.port = s->value(group + QStringLiteral("/port"), 0).toInt();
    p.user = s->value(group + QStringLiteral("/user"), QString()).toString();
    const QString scrambled = s->value(group + QStringLiteral("/pass"), QString()).toString();
    if (!scrambled.isEmpty())
        p.password = unscrambleText(scrambled);
    return p;
}

void ProxySettings::save(const QString &group) const
{
    QSettings *s = settingsStore();
    s->setValue(group + QStringLiteral("/type"), typeWord());
    s->setValue(group + QStringLiteral("/host"), host);
    s->setValue(group + QStringLiteral("/port"), port);
    s->setValue(group + QStringLiteral("/user"), user);
    s->setValue(group + QStringLiteral("/pass"), scrambleText(password));
    syncSettingsStore();
}

QNetworkProxy ProxySettings::toProxy() const
{
    QNetworkProxy::ProxyType kind = QNetworkProxy::NoProxy;
    switch (type) {
    case Socks5:
        kind = QNetworkProxy::Socks5Proxy;
        break;
    case Http:
        kind = QNetworkProxy::HttpProxy;
        break;
    case HttpOnly:
        // The caching kind serves HTTP requests only; HttpProxy can also tunnel other TCP
        // connections.
        kind = QNetworkProxy::HttpCachingProxy;
        break;
    case NoProxy:
        break;
    }
    // The port narrows to 16 bits here, so it must lie within 0 to 65535.
    return QNetworkProxy(kind, host, quint16(port), user, password);
}

QNetworkProxy ProxySettings::proxyForGroup(const QString &group)
{
    return load(group).toProxy();
}
