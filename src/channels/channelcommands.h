#pragma once

#include "net/ipollservercommand.h"

#include <QVariantMap>

// The channel commands of client/server mode. Each object registers itself under its wire
// name while the program's static objects are built (channelcommands.cpp) and lives as long
// as the program; instance() is the one object of the command.

// "ChLastValue": the server sends a channel's current value and whether it went into the
// history.
class ChannelLastValueFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelLastValueFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelLastValueFromNetPollCommand &instance();
};

// "ChNeedCacheUpdate": the stored values of a channel changed; every client empties its
// cached series of that channel.
class ChannelCacheUpdateFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelCacheUpdateFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelCacheUpdateFromNetPollCommand &instance();
};

// The three commands below are registered now so that their wire names are known; their
// work (series, radio history and simplified report over the network) comes with the
// operations that use them. The channel sends its requests through them.

// "ChGetCacheValue": the stored series of a channel over a span.
class ChannelCacheDTLoadPollCommand : public IPollServerCommand
{
public:
    ChannelCacheDTLoadPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelCacheDTLoadPollCommand &instance();
};

// "ChGetRssi": the radio signal history of a channel.
class ChannelGetRssiHistoryFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelGetRssiHistoryFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelGetRssiHistoryFromNetPollCommand &instance();
};

// "ChGetEasyReport": the simplified-report values of a channel.
class ChannelGetEasyReportValueFromNetPollCommand : public IPollServerCommand
{
public:
    ChannelGetEasyReportValueFromNetPollCommand();
    void parseRequest(const QVariantMap &map, SPollServerClient *client) override;
    void parseAnswer(const QVariantMap &map) override;
    static ChannelGetEasyReportValueFromNetPollCommand &instance();
};
