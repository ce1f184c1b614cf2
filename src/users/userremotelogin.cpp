// The serving workstation's side of a client's login: the failed attempts counted in memory
// per user and peer host and per host, the time-limited shut-outs, and what a refused client
// is told.

#include "users/user.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/scrambler.h"
#include "events/logprocessor.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>

namespace {

void journal(int objectId, const QString &text)
{
    logProcessor.addLog(objectId, text, QJsonObject(), nullptr, QString(), nullptr);
}

} // namespace

namespace {

// Remote failed logins, counted twice, and kept in memory rather than in the stored counter, so
// that guessing from a peer never locks the user's own login at the workstation:
// - per user and peer host: a user's wrong passwords from that host, which shut that user out
//   from that host (and from nowhere else) for remoteLockSeconds; a right login resets it;
// - per peer host: the host's wrong passwords and unknown names for whatever user, which shut
//   every remote login from that host out for the short remoteHostLockSeconds, the right
//   password included (otherwise the lock would not slow a guesser down).
// Nobody at one address can thus lock a user out of another address.
struct RemoteFailures
{
    int count = 0;
    QDateTime last;
    QDateTime lockedUntil;
};

QHash<QString, RemoteFailures> &remoteFailures()
{
    static QHash<QString, RemoteFailures> failures;
    return failures;
}

// The peer's host without the port, in the one form that the counts compare: "a.b.c.d:port",
// "[v6]:port", a bare address; an IPv4-mapped IPv6 address as plain IPv4 and an IPv6 address
// in its short form.
QString peerHost(const QString &address)
{
    QString host = plainAddress(address);
    if (host.startsWith(QLatin1Char('['))) {
        const int close = host.indexOf(QLatin1Char(']'));
        host = close < 0 ? host.mid(1) : host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        host = host.left(host.indexOf(QLatin1Char(':')));
    }
    QHostAddress parsed;
    if (!parsed.setAddress(host))
        return host;
    bool mapped = false;
    const quint32 v4 = parsed.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString();
    return parsed.toString();
}

QString userKey(const User *user, const QString &address)
{
    return QStringLiteral("u|") + QString::number(user->getId()) + QLatin1Char('|')
        + user->getName() + QLatin1Char('|') + peerHost(address);
}

QString hostKey(const QString &address)
{
    return QStringLiteral("h|") + peerHost(address);
}

bool isHostKey(const QString &key)
{
    return key.startsWith(QLatin1String("h|"));
}

int lockSecondsOf(const QString &key)
{
    return isHostKey(key) ? User::remoteHostLockSeconds : User::remoteLockSeconds;
}

// Whether the failures under the key still count: a lock whose time is over, and the host's
// failures after as long without another, start afresh.
bool expired(const QString &key, const RemoteFailures &failures, const QDateTime &now)
{
    if (failures.lockedUntil.isValid())
        return now >= failures.lockedUntil;
    return isHostKey(key) && failures.last.isValid()
        && (now < failures.last || failures.last.secsTo(now) >= User::remoteHostLockSeconds);
}

int liveCount(const QString &key)
{
    QHash<QString, RemoteFailures> &all = remoteFailures();
    auto it = all.find(key);
    if (it == all.end())
        return 0;
    if (expired(key, *it, clockNow())) {
        all.erase(it);
        return 0;
    }
    return it->count;
}

// Counts kept at most: a guesser with many addresses cannot make the table grow without end.
// Past it, the counts that do not shut anybody out go first.
constexpr int keptFailureCounts = 4096;

void countFailure(const QString &key)
{
    QHash<QString, RemoteFailures> &all = remoteFailures();
    const QDateTime now = clockNow();
    if (all.size() >= keptFailureCounts && !all.contains(key)) {
        for (auto it = all.begin(); it != all.end();) {
            if (!it->lockedUntil.isValid() || expired(it.key(), *it, now))
                it = all.erase(it);
            else
                ++it;
        }
    }
    liveCount(key);
    RemoteFailures &failures = all[key];
    failures.last = now;
    if (++failures.count >= User::lockLimit && !failures.lockedUntil.isValid())
        failures.lockedUntil = now.addSecs(lockSecondsOf(key));
}

} // namespace

User *User::remoteLogin(const QString &name, const QString &scrambledPassword,
                        const QString &address)
{
    User *user = dynamic_cast<User *>(getUserList().getContainerByCaption(name));
    const QString where = QStringLiteral(" (") + plainAddress(address) + QStringLiteral(")");
    if (user == AnonimousUser::instance()) {
        // Peers log in as guest without a password; the line says from where.
        journal(user->getId(), QStringLiteral("Вход удаленного пользователя ") + name + where);
        return user;
    }
    const QString host = hostKey(address);
    const bool hostShutOut = liveCount(host) >= lockLimit;
    if (!user) {
        // A name that is nobody's is a guess too.
        if (!hostShutOut)
            countFailure(host);
        return nullptr;
    }
    const QString key = userKey(user, address);
    if (user->isLocked() || liveCount(key) >= lockLimit) {
        journal(user->getId(),
                QStringLiteral("Попытка удаленного входа заблокированного пользователя ") + name
                    + where);
        return nullptr;
    }
    if (hostShutOut) {
        // Told in the debug log only: a guesser at a shut-out host must not fill the journal.
        writeDebugLogByType(QStringLiteral("Вход %1 с %2 отклонен: адрес временно заблокирован "
                                           "после неудачных попыток")
                                .arg(name, plainAddress(address)),
                            5);
        return nullptr;
    }
    if (user->checkPassword(unscrambleText(scrambledPassword))) {
        user->unlockUser();
        // The right password also clears the host's count: an office behind one address is
        // not held to its colleagues' typing errors.
        remoteFailures().remove(key);
        remoteFailures().remove(host);
        journal(user->getId(), QStringLiteral("Вход удаленного пользователя ") + name + where);
        return user;
    }
    countFailure(key);
    countFailure(host);
    journal(user->getId(), QStringLiteral("Попытка входа удаленного пользователя ") + name + where);
    return nullptr;
}

int User::remoteAttemptsLeft(const QString &name, const QString &address)
{
    User *user = dynamic_cast<User *>(getUserList().getContainerByCaption(name));
    if (!user)
        return qMax(0, lockLimit - liveCount(hostKey(address)));
    const int failed = qMax(user->getUserLock(),
                            qMax(liveCount(userKey(user, address)), liveCount(hostKey(address))));
    return qMax(0, lockLimit - failed);
}

bool User::remoteUserShutOut(const QString &name, const QString &address)
{
    User *user = dynamic_cast<User *>(getUserList().getContainerByCaption(name));
    if (!user || user == AnonimousUser::instance())
        return false;
    return user->isLocked() || liveCount(userKey(user, address)) >= lockLimit;
}

int User::remoteHostShutOutSeconds(const QString &address)
{
    const QString key = hostKey(address);
    if (liveCount(key) < lockLimit)
        return 0;
    const RemoteFailures &failures = remoteFailures().value(key);
    if (!failures.lockedUntil.isValid())
        return 0;
    // Whole seconds, rounded up: "0" would invite a try that is still refused.
    const qint64 ms = clockNow().msecsTo(failures.lockedUntil);
    return ms > 0 ? int((ms + 999) / 1000) : 0;
}

void User::forgetRemoteFailures()
{
    remoteFailures().clear();
}
