#include "channels/channelcommands.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/answerthread.h"
#include "channels/cacheprocessor.h"
#include "channels/channelhistory.h"
#include "channels/easyreportdays.h"
#include "channels/ichannel.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QQueue>
#include <QVariantList>

#include <cmath>
#include <functional>
#include <memory>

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

// The channel of a received id, or null for an id that is no number or no channel's.
IChannel *channelById(const QVariant &id)
{
    bool ok = false;
    const int objectId = id.toInt(&ok);
    if (!ok || objectId <= 0)
        return nullptr;
    return IChannel::getChannelList()->getById(objectId);
}

// A received time: unsigned whole seconds since 1970-01-01 00:00:00 UTC, in local time.
QDateTime timeFromSeconds(const QVariant &seconds)
{
    return QDateTime::fromSecsSinceEpoch(qint64(seconds.toULongLong()));
}

uint secondsOf(const QDateTime &dt)
{
    return dt.isValid() ? uint(qBound<qint64>(0, dt.toSecsSinceEpoch(), 4294967295LL)) : 0u;
}

const QString dateFormat = QStringLiteral("dd.MM.yyyy");
const QString timeOfDayFormat = QStringLiteral("hh:mm");

// The Server log and the Qt warning: what a peer sent that cannot be used.
void logRefused(const QString &text)
{
    writeDebugLogByTypeAndQt(text, 5, logCategoryWarning());
}

// The long reads a client may ask for (reports, radio-signal histories) run on the cache
// thread, so that the GUI thread goes on serving live values meanwhile, and one at a time
// per client: the next one of a client starts once the answer of the one before it is out.
// What one client may have waiting is bounded; more is refused.
class ServedReads
{
public:
    // The answer's map, and its long lists of numbers apart from it.
    struct Answer
    {
        QVariantMap map;
        NetPacketNumberLists lists;
    };
    using Read = std::function<Answer()>;
    static constexpr int maxWaiting = 128;

    static ServedReads &instance()
    {
        static ServedReads reads;
        return reads;
    }

    // The read of the client's request; its answer goes to that client only.
    void add(IPollServerCommand *command, quint64 serial, const QString &address, Read read)
    {
        if (serial == 0)
            return;
        QQueue<Job> &queue = queues[serial];
        if (queue.size() >= maxWaiting) {
            logRefused(QStringLiteral("%1 refused to %2: %3 of its reads wait already")
                           .arg(command->wireName(), address)
                           .arg(queue.size()));
            return;
        }
        queue.enqueue({command, std::move(read)});
        if (queue.size() == 1)
            start(serial);
    }

private:
    struct Job
    {
        IPollServerCommand *command;
        Read read;
    };

    void start(quint64 serial)
    {
        const Job job = queues.value(serial).head();
        IPollServerCommand *command = job.command;
        auto next = [this, serial] {
            auto it = queues.find(serial);
            if (it == queues.end())
                return;
            it->dequeue();
            if (it->isEmpty())
                queues.erase(it);
            else
                start(serial);
        };
        // The read starts once the cache thread has written the values stored before it, and
        // runs with its answer's encoding and compression (a year of radio-signal levels is a
        // large frame) on the answer thread: off the GUI thread, and giving way to it and to
        // the values being stored. The write itself is queued to the GUI thread before the
        // next read of the client starts there. Without the cache thread (a program that has
        // not started it) the read runs here.
        const Read read = job.read;
        const bool queued = CacheProcessor::runOnCacheThread([read, command, serial, next] {
            // The values stored before the request are written by now.
            const auto answer = [read, command, serial, next] {
                const Answer made = read();
                command->sendAnswerToClient(made.map, made.lists, serial);
                QMetaObject::invokeMethod(CacheProcessor::instance(), next, Qt::QueuedConnection);
            };
            if (!AnswerThread::run(answer))
                answer();
        });
        if (!queued) {
            const Answer made = read();
            command->sendAnswerToClient(made.map, made.lists, serial);
            next();
        }
    }

    QHash<quint64, QQueue<Job>> queues;
};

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
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    QVariantMap answer;
    answer.insert(QStringLiteral("chID"), channel->getId());
    answer.insert(QStringLiteral("cache"), map.value(QStringLiteral("cache")).toBool());
    answer.insert(QStringLiteral("chValue"), channel->getValue());
    answer.insert(QStringLiteral("chDT"), uint(channel->getLastValueTime()));
    sendAnswer(answer, client);
}

void ChannelLastValueFromNetPollCommand::parseAnswer(const QVariantMap &map)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    const int value = map.value(QStringLiteral("chValue")).toInt();
    const bool cache = map.value(QStringLiteral("cache")).toBool();
    channel->setValueRaw(value);
    if (!cache)
        return;
    // The point of the server's history carries the server's time; an older server sends
    // none, and then the time of arrival stands in.
    const qint64 serverTime = qint64(map.value(QStringLiteral("chDT")).toULongLong());
    const qint64 time = serverTime > 0 ? serverTime : clockNow().toSecsSinceEpoch();
    QSharedPointer<SreqCach> request(new SreqCach);
    request->objectID = channel->getId();
    request->fromServer = true;
    request->from = QDateTime::fromSecsSinceEpoch(time);
    request->times.append(double(time));
    request->values.append(double(value));
    CacheProcessor::addLastValueCacheOnly(request);
}

// "ChNeedCacheUpdate"

ChannelCacheUpdateFromNetPollCommand::ChannelCacheUpdateFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChNeedCacheUpdate"))
{ }

ChannelCacheUpdateFromNetPollCommand &ChannelCacheUpdateFromNetPollCommand::instance()
{
    static ChannelCacheUpdateFromNetPollCommand command;
    return command;
}

void ChannelCacheUpdateFromNetPollCommand::parseRequest(const QVariantMap &map,
                                                        SPollServerClient *client)
{
    // Only this workstation's own history tells the clients that theirs is stale: a client
    // that sends it would make every client ask for its history again.
    if (client) {
        logRefused(QStringLiteral("ChNeedCacheUpdate refused from %1: only the serving "
                                  "workstation announces it")
                       .arg(clientInfo(client).address));
        return;
    }
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    QVariantMap answer;
    answer.insert(QStringLiteral("chID"), channel->getId());
    sendAnswer(answer, nullptr);
}

void ChannelCacheUpdateFromNetPollCommand::parseAnswer(const QVariantMap &map)
{
    // The points held stay (the live ones keep being appended); the views showing the
    // channel ask the server for their span again, and its answer replaces that span.
    if (IChannel *channel = channelById(map.value(QStringLiteral("chID"))))
        emit channel->serverHistoryChanged();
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

void ChannelCacheDTLoadPollCommand::parseRequest(const QVariantMap &map, SPollServerClient *client)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    // The answer comes from the cache thread, later: it finds its client by serial number.
    const quint64 serial = clientInfo(client).serial;
    if (serial == 0)
        return;
    QSharedPointer<SreqCach> request(new SreqCach);
    request->objectID = channel->getId();
    request->from = timeFromSeconds(map.value(QStringLiteral("fromDT")));
    request->to = timeFromSeconds(map.value(QStringLiteral("toDT")));
    request->clientSerial = serial;
    lastRequest = request;
    static QMetaObject::Connection answering;
    if (!answering) {
        answering = QObject::connect(
            &cacheProcessor, &CacheProcessor::sigCacheLoadForRemoteClientComplite, &cacheProcessor,
            &ChannelCacheDTLoadPollCommand::answerRemoteClient);
    }
    CacheProcessor::getDataFromCache(request);
}

void ChannelCacheDTLoadPollCommand::answerRemoteClient(QSharedPointer<SreqCach> request)
{
    if (!request)
        return;
    // A year of values is hundreds of thousands of points: the answer is made and compressed
    // on the answer thread, never here in the GUI thread. Its jobs run in the order given, so
    // a client's answers keep the order of its requests. Without that thread (a program that
    // has not started the cache) it is made here.
    const auto answer = [request] {
        QVariantMap map;
        quint64 serial = 0;
        {
            QMutexLocker lock(&request->mutex);
            serial = request->clientSerial;
            if (serial == 0)
                return;
            QVariantList times;
            QVariantList values;
            if (!request->times.isEmpty() && request->times.size() == request->values.size()) {
                times.reserve(request->times.size());
                values.reserve(request->values.size());
                for (int i = 0; i < request->times.size(); ++i) {
                    times.append(qulonglong(std::floor(request->times.at(i))));
                    values.append(request->values.at(i));
                }
            }
            map.insert(QStringLiteral("chID"), request->objectID);
            map.insert(QStringLiteral("fromDT"), secondsOf(request->from));
            map.insert(QStringLiteral("toDT"), secondsOf(request->to));
            map.insert(QStringLiteral("dataDT"), times);
            map.insert(QStringLiteral("valueDT"), values);
        }
        instance().sendAnswerToClient(map, serial);
    };
    if (!AnswerThread::run(answer))
        answer();
}

void ChannelCacheDTLoadPollCommand::parseAnswer(const QVariantMap &map)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    const QVariantList times = map.value(QStringLiteral("dataDT")).toList();
    const QVariantList values = map.value(QStringLiteral("valueDT")).toList();
    if (times.size() != values.size()) {
        logRefused(QStringLiteral("ChGetCacheValue of channel %1 dropped: %2 times, %3 values")
                       .arg(channel->getId())
                       .arg(times.size())
                       .arg(values.size()));
        return;
    }
    // The server's points, with their fractions and times, held in memory only.
    QSharedPointer<SreqCach> request(new SreqCach);
    request->objectID = channel->getId();
    request->fromServer = true;
    request->from = timeFromSeconds(map.value(QStringLiteral("fromDT")));
    if (map.contains(QStringLiteral("toDT")))
        request->to = timeFromSeconds(map.value(QStringLiteral("toDT")));
    request->times.reserve(times.size());
    request->values.reserve(values.size());
    for (int i = 0; i < times.size(); ++i) {
        request->times.append(double(times.at(i).toULongLong()));
        request->values.append(values.at(i).toDouble());
    }
    CacheProcessor::addLastValueCacheOnly(request);
    emit channel->serverHistoryArrived();
    emit channel->valueUpdated();
}

// "ChGetRssi"

ChannelGetRssiHistoryFromNetPollCommand::ChannelGetRssiHistoryFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChGetRssi"))
{ }

ChannelGetRssiHistoryFromNetPollCommand &ChannelGetRssiHistoryFromNetPollCommand::instance()
{
    static ChannelGetRssiHistoryFromNetPollCommand command;
    return command;
}

void ChannelGetRssiHistoryFromNetPollCommand::parseRequest(const QVariantMap &map,
                                                           SPollServerClient *client)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    const int id = channel->getId();
    const QDateTime from = timeFromSeconds(map.value(QStringLiteral("fromDT")));
    const QDateTime to = timeFromSeconds(map.value(QStringLiteral("toDT")));
    const PollServerClientInfo info = clientInfo(client);
    if (from.secsTo(to) > qint64(maxSpanDays) * 86400) {
        logRefused(QStringLiteral("ChGetRssi of channel %1 refused to %2: %3 days from %4, at most "
                                  "%5")
                       .arg(id)
                       .arg(info.address)
                       .arg(from.secsTo(to) / 86400 + 1)
                       .arg(from.toString(dateFormat))
                       .arg(maxSpanDays));
        return;
    }
    ServedReads::instance().add(this, info.serial, info.address, [id, from, to] {
        // The times as unsigned and the levels as signed whole numbers; a year of them goes
        // out without a variant made for each.
        NetPacketNumbers times {NetPacketNumbers::UInt, {}};
        NetPacketNumbers levels {NetPacketNumbers::Int, {}};
        ChannelHistory::readRssiHistory(id, from, to, times.values, levels.values);
        ServedReads::Answer answer;
        answer.map.insert(QStringLiteral("chID"), id);
        answer.map.insert(QStringLiteral("fromDT"), secondsOf(from));
        answer.map.insert(QStringLiteral("toDT"), secondsOf(to));
        answer.lists.insert(QStringLiteral("dataDT"), times);
        answer.lists.insert(QStringLiteral("valRss"), levels);
        return answer;
    });
}

void ChannelGetRssiHistoryFromNetPollCommand::parseAnswer(const QVariantMap &map)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    RssiHistory *record = channel->getRssiHistory();
    record->channelId = channel->getId();
    record->from = timeFromSeconds(map.value(QStringLiteral("fromDT")));
    record->to = timeFromSeconds(map.value(QStringLiteral("toDT")));
    record->times.clear();
    record->levels.clear();
    const QVariantList times = map.value(QStringLiteral("dataDT")).toList();
    const QVariantList levels = map.value(QStringLiteral("valRss")).toList();
    if (times.size() != levels.size()) {
        logRefused(QStringLiteral("ChGetRssi of channel %1 dropped: %2 times, %3 levels")
                       .arg(channel->getId())
                       .arg(times.size())
                       .arg(levels.size()));
        return;
    }
    record->times.reserve(times.size());
    record->levels.reserve(levels.size());
    for (int i = 0; i < times.size(); ++i) {
        record->times.append(double(times.at(i).toULongLong()));
        record->levels.append(double(levels.at(i).toInt()));
    }
    emit channel->cacheRssiComplite();
}

// "ChGetEasyReport"

ChannelGetEasyReportValueFromNetPollCommand::ChannelGetEasyReportValueFromNetPollCommand()
    : IPollServerCommand(QStringLiteral("ChGetEasyReport"))
{ }

ChannelGetEasyReportValueFromNetPollCommand &ChannelGetEasyReportValueFromNetPollCommand::instance()
{
    static ChannelGetEasyReportValueFromNetPollCommand command;
    return command;
}

namespace {

// Whether a report stays within the bounds of a simplified report; the refusal is logged.
bool reportWithinBounds(int channelId, const QDate &from, const QDate &to, int maxDelta)
{
    const qint64 days = from.daysTo(to) + 1;
    QString refusal;
    if (maxDelta > ChannelGetEasyReportValueFromNetPollCommand::maxReportDelta)
        refusal = QStringLiteral("a window of %1 s around each time, at most %2")
                      .arg(maxDelta)
                      .arg(ChannelGetEasyReportValueFromNetPollCommand::maxReportDelta);
    else if (days > ChannelGetEasyReportValueFromNetPollCommand::maxReportDays)
        refusal = QStringLiteral("%1 days from %2, at most %3")
                      .arg(days)
                      .arg(from.toString(dateFormat))
                      .arg(ChannelGetEasyReportValueFromNetPollCommand::maxReportDays);
    if (refusal.isEmpty())
        return true;
    writeDebugLogAndQt(
        QStringLiteral("Simplified report of channel %1 refused: %2").arg(channelId).arg(refusal),
        DebugLogs::error(), logCategoryWarning());
    return false;
}

// The days of a report from `from` to `to`; false (and no days) for a report over the bounds.
// A `to` before `from` gives no day.
bool calculateDays(int channelId, const QDate &from, const QDate &to, const QTime &time1,
                   const QTime &time2, int maxDelta, QVector<EasyReportDay> &days)
{
    days.clear();
    if (!reportWithinBounds(channelId, from, to, maxDelta))
        return false;
    EasyReportDays::read(channelId, from, to, time1, time2, maxDelta, days);
    return true;
}

} // namespace

void ChannelGetEasyReportValueFromNetPollCommand::requestReport(const EasyReportRequest &request)
{
    QVariantMap map;
    map.insert(QStringLiteral("chID"), request.channelId);
    map.insert(QStringLiteral("fromDT"), request.dateFrom.toString(dateFormat));
    map.insert(QStringLiteral("toDT"), request.dateTo.toString(dateFormat));
    map.insert(QStringLiteral("Time1"), request.time1.toString(timeOfDayFormat));
    map.insert(QStringLiteral("Time2"), request.time2.toString(timeOfDayFormat));
    map.insert(QStringLiteral("maxDelta"), request.maxDelta);
    instance().sendRequest(map);
}

void ChannelGetEasyReportValueFromNetPollCommand::calcReportValues(const EasyReportRequest &request)
{
    IChannel *channel = IChannel::getChannelList()->getById(request.channelId);
    if (!channel)
        return;
    // Refused here, before anything is queued, as a served request is.
    if (!reportWithinBounds(request.channelId, request.dateFrom, request.dateTo, request.maxDelta))
        return;
    const QPointer<IChannel> target(channel);
    const auto deliver = [target, request](const QVector<EasyReportDay> &days) {
        if (!target)
            return;
        EasyReportData *result = target->getEasyReportData();
        result->channelId = request.channelId;
        result->from = request.dateFrom;
        result->time1 = request.time1;
        result->time2 = request.time2;
        result->days = days;
        emit target->cacheEasyReportReady(request.channelId);
    };
    const auto read = [request, deliver] {
        auto days = std::make_shared<QVector<EasyReportDay>>();
        calculateDays(request.channelId, request.dateFrom, request.dateTo, request.time1,
                      request.time2, request.maxDelta, *days);
        // Back to the GUI thread, where the channel may have been deleted meanwhile.
        QMetaObject::invokeMethod(
            CacheProcessor::instance(), [deliver, days] { deliver(*days); }, Qt::QueuedConnection);
    };
    if (CacheProcessor::runOnCacheThread(read))
        return;
    QVector<EasyReportDay> days;
    calculateDays(request.channelId, request.dateFrom, request.dateTo, request.time1, request.time2,
                  request.maxDelta, days);
    deliver(days);
}

void ChannelGetEasyReportValueFromNetPollCommand::parseRequest(const QVariantMap &map,
                                                               SPollServerClient *client)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    const int id = channel->getId();
    const QDate from
        = QDate::fromString(map.value(QStringLiteral("fromDT")).toString(), dateFormat);
    const QDate to = QDate::fromString(map.value(QStringLiteral("toDT")).toString(), dateFormat);
    const QTime time1
        = QTime::fromString(map.value(QStringLiteral("Time1")).toString(), timeOfDayFormat);
    const QTime time2
        = QTime::fromString(map.value(QStringLiteral("Time2")).toString(), timeOfDayFormat);
    const int maxDelta = map.value(QStringLiteral("maxDelta")).toInt();
    // A span or a window over the bounds is refused here, before anything is queued.
    if (!reportWithinBounds(id, from, to, maxDelta))
        return;
    const PollServerClientInfo info = clientInfo(client);
    ServedReads::instance().add(
        this, info.serial, info.address, [id, from, to, time1, time2, maxDelta] {
            QVector<EasyReportDay> days;
            calculateDays(id, from, to, time1, time2, maxDelta, days);
            QVariantList v1, v2, t1, t2;
            for (const EasyReportDay &day : qAsConst(days)) {
                v1.append(day.value1);
                v2.append(day.value2);
                t1.append(day.time1);
                t2.append(day.time2);
            }
            ServedReads::Answer answer;
            answer.map.insert(QStringLiteral("chID"), id);
            answer.map.insert(QStringLiteral("fromDT"), from.toString(dateFormat));
            answer.map.insert(QStringLiteral("time1"), time1.toString(timeOfDayFormat));
            answer.map.insert(QStringLiteral("time2"), time2.toString(timeOfDayFormat));
            answer.map.insert(QStringLiteral("v1"), v1);
            answer.map.insert(QStringLiteral("v2"), v2);
            answer.map.insert(QStringLiteral("t1"), t1);
            answer.map.insert(QStringLiteral("t2"), t2);
            return answer;
        });
}

void ChannelGetEasyReportValueFromNetPollCommand::parseAnswer(const QVariantMap &map)
{
    IChannel *channel = channelById(map.value(QStringLiteral("chID")));
    if (!channel)
        return;
    EasyReportData *record = channel->getEasyReportData();
    record->channelId = channel->getId();
    record->from = QDate::fromString(map.value(QStringLiteral("fromDT")).toString(), dateFormat);
    record->time1
        = QTime::fromString(map.value(QStringLiteral("time1")).toString(), timeOfDayFormat);
    record->time2
        = QTime::fromString(map.value(QStringLiteral("time2")).toString(), timeOfDayFormat);
    const QVariantList v1 = map.value(QStringLiteral("v1")).toList();
    const QVariantList v2 = map.value(QStringLiteral("v2")).toList();
    const QVariantList t1 = map.value(QStringLiteral("t1")).toList();
    const QVariantList t2 = map.value(QStringLiteral("t2")).toList();
    if (v2.size() != v1.size() || t1.size() != v1.size() || t2.size() != v1.size()) {
        qCWarning(logCategoryWarning()).noquote() << "Error transfer data from server ";
        return;
    }
    record->days.clear();
    record->days.reserve(v1.size());
    for (int i = 0; i < v1.size(); ++i) {
        EasyReportDay day;
        day.value1 = v1.at(i).toInt();
        day.value2 = v2.at(i).toInt();
        day.time1 = t1.at(i).toTime();
        day.time2 = t2.at(i).toTime();
        record->days.append(day);
    }
    emit channel->cacheEasyReportReady(channel->getId());
}
