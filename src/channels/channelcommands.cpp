#include "channels/channelcommands.h"

#include "channels/cacheprocessor.h"
#include "channels/ichannel.h"

namespace {
// Built while the program's static objects are built (the library is linked whole), so
// that every wire name is registered before the main function runs.
const ChannelCacheDTLoadPollCommand &channelCacheDTLoadCommand
    = ChannelCacheDTLoadPollCommand::instance();
const ChannelLastValueFromNetPollCommand &channelLastValueCommand
    = ChannelLastValueFromNetPollCommand::instance();
const ChannelCacheUpdateFromNetPollCommand &channelCacheUpdateCommand
    = ChannelCacheUpdateFromNetPollCommand::instance();
const ChannelGetRssiHistoryFromNetPollCommand &channelGetRssiCommand
    = ChannelGetRssiHistoryFromNetPollCommand::instance();
const ChannelGetEasyReportValueFromNetPollCommand &channelGetEasyReportCommand
    = ChannelGetEasyReportValueFromNetPollCommand::instance();
} // namespace

// "ChLastValue"

ChannelLastValueFromNetPollCommand::ChannelLastValueFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChLastValue"))
{ }

ChannelLastValueFromNetPollCommand &ChannelLastValueFromNetPollCommand::instance()
{
    static ChannelLastValueFromNetPollCommand command;
    return command;
}

void ChannelLastValueFromNetPollCommand::parseRequest(const QVariantMap &map,
                                                      SPollServerClient *client)
{
    IChannel *channel = IChannel::getChannelList()->getById(map.value("chID").toInt());
    if (!channel)
        return;
    QVariantMap answer;
    answer.insert(QStringLiteral("chID"), channel->getId());
    answer.insert(QStringLiteral("cache"), map.value(QStringLiteral("cache")).toBool());
    answer.insert(QStringLiteral("chValue"), channel->getValue());
    sendAnswer(answer, client);
}

void ChannelLastValueFromNetPollCommand::parseAnswer(const QVariantMap &) { }

// "ChNeedCacheUpdate"

ChannelCacheUpdateFromNetPollCommand::ChannelCacheUpdateFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChNeedCacheUpdate"))
{ }

ChannelCacheUpdateFromNetPollCommand &ChannelCacheUpdateFromNetPollCommand::instance()
{
    static ChannelCacheUpdateFromNetPollCommand command;
    return command;
}

void ChannelCacheUpdateFromNetPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *)
{
    IChannel *channel = IChannel::getChannelList()->getById(map.value("chID").toInt());
    if (!channel)
        return;
    QVariantMap answer;
    answer.insert(QStringLiteral("chID"), channel->getId());
    sendAnswer(answer, nullptr);
}

void ChannelCacheUpdateFromNetPollCommand::parseAnswer(const QVariantMap &map)
{
    bool ok = false;
    const int id = map.value(QStringLiteral("chID")).toInt(&ok);
    if (ok && id > 0)
        CacheProcessor::findAndClearCache(id);
}

// "ChGetCacheValue"

ChannelCacheDTLoadPollCommand::ChannelCacheDTLoadPollCommand()
    : IPollServerCommand(QStringLiteral("ChGetCacheValue"))
{ }

ChannelCacheDTLoadPollCommand &ChannelCacheDTLoadPollCommand::instance()
{
    static ChannelCacheDTLoadPollCommand command;
    return command;
}

void ChannelCacheDTLoadPollCommand::parseRequest(const QVariantMap &, SPollServerClient *) { }

void ChannelCacheDTLoadPollCommand::parseAnswer(const QVariantMap &) { }

// "ChGetRssi"

ChannelGetRssiHistoryFromNetPollCommand::ChannelGetRssiHistoryFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChGetRssi"))
{ }

ChannelGetRssiHistoryFromNetPollCommand &ChannelGetRssiHistoryFromNetPollCommand::instance()
{
    static ChannelGetRssiHistoryFromNetPollCommand command;
    return command;
}

void ChannelGetRssiHistoryFromNetPollCommand::parseRequest(const QVariantMap &, SPollServerClient *)
{ }

void ChannelGetRssiHistoryFromNetPollCommand::parseAnswer(const QVariantMap &) { }

// "ChGetEasyReport"

ChannelGetEasyReportValueFromNetPollCommand::ChannelGetEasyReportValueFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChGetEasyReport"))
{ }

ChannelGetEasyReportValueFromNetPollCommand &ChannelGetEasyReportValueFromNetPollCommand::instance()
{
    static ChannelGetEasyReportValueFromNetPollCommand command;
    return command;
}

void ChannelGetEasyReportValueFromNetPollCommand::parseRequest(const QVariantMap &,
                                                               SPollServerClient *)
{ }

void ChannelGetEasyReportValueFromNetPollCommand::parseAnswer(const QVariantMap &) { }
