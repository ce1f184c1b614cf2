#pragma once

#include "net/ipollservercommand.h"

#include <QSharedPointer>
#include <QVariantMap>

struct EasyReportData;
struct EasyReportRequest;
struct SreqCach;

// The channel commands of client/server mode. Each object registers itself under its wire
// name while the program's static objects are built (channelcommands.cpp) and lives as long
// as the program; instance() is the one object of the command.

// "ChLastValue": the server sends a channel's current value and whether it went into the
// history. Besides the value the answer carries "chDT", the time of the value in seconds since
// 1970, so that a client's history point has the server's time; a peer without it takes its
// own clock.
class ChannelLastValueFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelLastValueFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelLastValueFromNetPollCommand &instance();
};

// "ChNeedCacheUpdate": the stored values of a channel changed behind its live values (a node
// log stored, values written late after an outage); every client asks for the spans it shows
// again and keeps what it holds. Sent by the serving workstation only: from a client it is
// refused.
class ChannelCacheUpdateFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelCacheUpdateFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelCacheUpdateFromNetPollCommand &instance();
};

// "ChGetCacheValue": the stored series of a channel over a span. The server asks its value
// cache; the answer goes, once the cache thread has it, to the client that asked and to no
// other. The client holds the points in memory only: they are the server's history, not this
// workstation's.
class ChannelCacheDTLoadPollCommand : public IPollServerCommand
{
public:
    ChannelCacheDTLoadPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelCacheDTLoadPollCommand &instance();

    // Server: the answer of a filled cache request to the client that asked (nothing for a
    // request without a client, or a client that has gone).
    static void answerRemoteClient(QSharedPointer<SreqCach> request);

private:
    // The last request handed to the cache: kept at least until the next one comes.
    QSharedPointer<SreqCach> lastRequest;
};

// "ChGetRssi": the radio signal history of a channel, from the node-log rows of a span. The
// serving workstation reads it on the cache thread, one read of a client at a time (with the
// reports), and refuses a span of more than maxSpanDays days.
class ChannelGetRssiHistoryFromNetPollCommand : public IPollServerCommand
{
public:
    static constexpr int maxSpanDays = 366;

    ChannelGetRssiHistoryFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelGetRssiHistoryFromNetPollCommand &instance();
};

// "ChGetEasyReport": the simplified report of a channel, calculated where the history is.
// For each day and each of the two times of day the reading nearest to that moment within
// maxDelta seconds is taken; of two equally near readings the one stored first. A report
// spans at most maxReportDays days with a window of at most maxReportDelta seconds, as the
// graph window asks (two statements per day); a larger one is refused with a log line. The
// serving workstation calculates a client's report on the cache thread, one read of a client
// at a time, so that the live values keep going out meanwhile.
class ChannelGetEasyReportValueFromNetPollCommand : public IPollServerCommand
{
public:
    static constexpr int maxReportDays = 366;
    static constexpr int maxReportDelta = 3600;

    ChannelGetEasyReportValueFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelGetEasyReportValueFromNetPollCommand &instance();

    // Client: asks the serving workstation for the report ("Time1", "Time2" as "hh:mm").
    static void requestReport(const EasyReportRequest &request);
    // Reads the report from this workstation's history into the channel's own record and
    // emits the channel's cacheEasyReportReady. A year of a channel is hundreds of reads, so
    // they run on the cache thread and the record is filled in the GUI thread afterwards (at
    // once where the cache thread does not run). Nothing for an id that is no channel's or a
    // refused span; nothing for a channel deleted meanwhile.
    static void calcReportValues(const EasyReportRequest &request);
};
