#pragma once

// A serving workstation for the tests of the commands its clients send about channels: a
// poll server on loopback with two users, the served channels listed, the value cache running.

#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "channels/ichannel.h"
#include "testdb.h"
#include "wirepeer.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

#include <memory>

class User;

namespace ServedChannels {

// Channels of the serving workstation (their rows live in this test's database) and the
// client's copies of channels, whose own value table must stay empty. Ids 720 and up are the
// report channels, one per case.
inline constexpr int servedChannel = 701;
inline constexpr int clientChannel = 702;
inline constexpr int rssiChannel = 705;
inline constexpr int firstReportChannel = 720;
inline constexpr int reportChannels = 20;

inline QDateTime local(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

inline uint seconds(const QString &text)
{
    return uint(local(text).toSecsSinceEpoch());
}

inline QVariantMap request(const QString &name, const QVariantMap &more = {})
{
    QVariantMap map = more;
    map.insert(QStringLiteral("request"), name);
    return map;
}

// A day of a report as "value@hh:mm:ss" per time of day, "-" where there is none.
inline QString dayText(const EasyReportDay &day)
{
    auto half = [](int value, const QTime &time) {
        return value == EasyReportDay::noValue
            ? QStringLiteral("-")
            : QStringLiteral("%1@%2").arg(value).arg(time.toString(QStringLiteral("hh:mm:ss")));
    };
    return half(day.value1, day.time1) + QLatin1Char(' ') + half(day.value2, day.time2);
}

inline QStringList daysText(const QVector<EasyReportDay> &days)
{
    QStringList texts;
    for (const EasyReportDay &day : days)
        texts << dayText(day);
    return texts;
}

inline EasyReportRequest reportRequest(int id, const QDate &from, const QDate &to,
                                       const QTime &time1, const QTime &time2, int maxDelta)
{
    EasyReportRequest request;
    request.channelId = id;
    request.dateFrom = from;
    request.dateTo = to;
    request.time1 = time1;
    request.time2 = time2;
    request.maxDelta = maxDelta;
    return request;
}

// A channel of the workstation's channel list for as long as it lives.
class ListedChannel
{
public:
    explicit ListedChannel(int id)
    {
        channel.setId(id);
        channel.addToTypeList();
    }
    ~ListedChannel() { channel.removeFromTypeList(); }
    IChannel channel;
};

} // namespace ServedChannels

class ServedChannelsFixture : public QObject
{
protected:
    // The fixture's own database, so that the test programs using it run side by side.
    explicit ServedChannelsFixture(const QString &databaseName) : m_databaseName(databaseName) { }

    // For initTestCase, cleanup and cleanupTestCase.
    void startServing();
    void waitUntilPeersAreGone();
    void stopServing();

    User *addUser(const QString &name, const QString &password, bool editConnections);
    // A logged-in peer of the poll server.
    bool connectAndLogin(WirePeer &peer, const QString &user, const QString &password);
    int rows(const QString &table, int channel) const;
    // The points the value cache gives for the range, by the local signal.
    QList<QPair<qint64, double>> cacheRange(int channel, const QDateTime &from,
                                            const QDateTime &to) const;
    bool storeValue(int channel, int id, const QString &dt, int value) const;
    quint16 port() const;

    std::unique_ptr<TestDatabase> db;
    std::unique_ptr<ServedChannels::ListedChannel> served;
    std::unique_ptr<ServedChannels::ListedChannel> client;
    std::unique_ptr<ServedChannels::ListedChannel> rssi;

private:
    QString m_databaseName;
};
