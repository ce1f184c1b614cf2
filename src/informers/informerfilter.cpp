/*
 * Decides which raised and cleared events a notification group tells its recipients, and when. The
 * sink of the event layer wraps an event in one message and offers it to every group;
 * processMessage then sends it at once, parks it under its event until a deadline, or on a return
 * to normal drops the parked entry. One timer per group serves all its parked entries: onSendTimer
 * sends what is due and restarts the timer for the earliest deadline left. Whatever leaves goes
 * through send, which asks the filters of each linked recipient and hands the message to
 * acceptMessage.
 */
#include "informers/informerfilter.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "channels/ichannel.h"
#include "events/logprocessor.h"
#include "events/veltoevent.h"
#include "informers/iinformerclient.h"
#include "model/applicationhooks.h"
#include "model/ibaseobjectfactory.h"
#include "users/user.h"

#include <QJsonObject>
#include <QStringList>

#include <limits>

namespace {
NewObjectFactory<InformerFilter> informerFilterFactory;

const QString informerLog = QStringLiteral("informer");
const QString testText = QStringLiteral("Проверка связи");

int &delaySecondMs()
{
    static int ms = 1000;
    return ms;
}

quint32 nowSeconds()
{
    // Deadlines and the time they are compared with both come from here, so they share one clock
    // and one unit.
    return static_cast<quint32>(clockNow().toSecsSinceEpoch());
}

// Who the message speaks of, as the filters match it: the owner of its event (type key and
// id) and, for a channel, the channel's device.
struct OwnerData
{
    // These defaults stand for a message without an event or an event without an owner; such a
    // message is logged as id 0 of "ups".
    QString typeKey = QStringLiteral("ups");
    int ownerId = 0;
    int deviceId = 0;
};

OwnerData ownerDataOf(const InformerMessage &message)
{
    OwnerData data;
    IDBParamContainer *owner = message.getOwner();
    if (!owner)
        return data;
    data.ownerId = owner->getId();
    data.typeKey = owner->getTypeName();
    // The device is filled in only when the id leads to an object that is a channel both by type
    // name and by class; for other owners deviceId stays 0.
    if (data.ownerId > 0) {
        IDBParamContainer *object = lookupObject(data.ownerId);
        if (object && object->getTypeName().startsWith(QLatin1String("channel"))) {
            if (auto *channel = dynamic_cast<IChannel *>(object))
                data.deviceId = channel->getDeviceId();
        }
    }
    return data;
}

void journal(const QString &text)
{
    logProcessor.addLog(User::currentUser()->getId(), text, QJsonObject(), nullptr, QString());
}
} // namespace

InformerFilter::InformerFilter()
{
    addParam(&sendErrorsFlag);
    addParam(&sendWarningsFlag);
    addParam(&sendInfoFlag);
    addParam(&caption);
    addParam(&sendNormalStateFlag);
    addParam(&sendDelay);
    addSubContainer(&workingPeriod);
    connect(&sendTimer, &QTimer::timeout, this, &InformerFilter::onSendTimer, Qt::UniqueConnection);
}

InformerFilter::~InformerFilter() = default;

const QString &InformerFilter::staticTypeName()
{
    static const QString name = QStringLiteral("InformerFilter");
    return name;
}

DBParamContainerListType<InformerFilter> *InformerFilter::getList()
{
    static auto *list = new DBParamContainerListType<InformerFilter>();
    return list;
}

void InformerFilter::setDelaySecondMs(int ms)
{
    delaySecondMs() = ms > 0 ? ms : 1000;
}

bool InformerFilter::acceptConnection(IDBParamContainer *child)
{
    // A null child fails the cast as well and is refused.
    return dynamic_cast<IInformerClient *>(child) != nullptr;
}

void InformerFilter::sendToAll(const InformerMessage &message, bool open)
{
    getList()->forEachType(
        [&message, open](InformerFilter *group) { group->processMessage(message, open); });
}

void InformerFilter::installNotifySink()
{
    // The message is made once, before the groups see it, so every group offers the same id and a
    // recipient linked to several groups accepts it once.
    VeltoEvent::setNotifySink([](VeltoEvent *event, const QString &text, bool open) {
        sendToAll(InformerMessage(event, text), open);
    });
}

bool InformerFilter::passesType(int type) const
{
    switch (type) {
    case VeltoEvent::TypeError:
        return sendErrorsFlag.value;
    case VeltoEvent::TypeWarning:
        return sendWarningsFlag.value;
    case VeltoEvent::TypeInfo:
        return sendInfoFlag.value;
    // Type 0, which a message without an event has, passes no flag; the test message gets out
    // because sendTestMessage calls send directly.
    default:
        return false;
    }
}

void InformerFilter::startTimerForSeconds(qint64 seconds)
{
    // A long delay exceeds what an int timer holds: 40000 minutes are 2,400,000 seconds or
    // 2,400,000,000 ms, above the limit of 2,147,483,647. The capped timer fires early, and
    // onSendTimer then finds the entry not yet due and starts it again for the remainder.
    const qint64 ms = qMax<qint64>(seconds, 0) * delaySecondMs();
    sendTimer.start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
}

void InformerFilter::processMessage(const InformerMessage &message, bool open)
{
    // The type is the effective one: an event that follows the default definition is sent
    // as the type of that definition.
    const bool typePasses = passesType(message.getType());
    const bool working = workingPeriod.isActiveNow();
    VeltoEvent *event = message.getEvent();
    if (open) {
        if (!typePasses)
            return;
        if (!working) {
            writeDebugLog(QStringLiteral("Event %1 outside the working period of filter %2")
                              .arg(message.getId())
                              .arg(getCaption()),
                          informerLog);
            return;
        }
        // A negative stored delay counts as none.
        const int minutes = qMax(0, sendDelay.value);
        if (minutes == 0) {
            send(message);
            return;
        }
        const qint64 seconds = qint64(minutes) * 60;
        // While entries are parked, onSendTimer goes on setting the timer for the next deadline,
        // so only the first entry has to start it.
        if (parked.isEmpty())
            startTimerForSeconds(seconds);
        Parked entry;
        // With a delay of 5 minutes, a raise at second 1000 is due at second 1300.
        entry.deadline = static_cast<quint32>(nowSeconds() + seconds);
        entry.message = message;
        // A further raise of an event that is still parked replaces its message and begins a new
        // deadline.
        parked.insert(event, entry);
        return;
    }
    // The parked entry is looked for before the flags and the working period count, so a return
    // cancels its raise in any case. An event that came and went within the delay is told to
    // nobody, and no normal-state message follows either.
    auto found = parked.find(event);
    if (found != parked.end()) {
        writeDebugLog(QStringLiteral("Close event %1 for filter %2")
                          .arg(found->message.getId())
                          .arg(getCaption()),
                      informerLog);
        parked.erase(found);
        return;
    }
    // This is reached when nothing is parked for the event, for example because its raise was sent
    // already. The type tested is that of the event that returned, so a cleared warning needs the
    // warnings flag too.
    if (sendNormalStateFlag.value && typePasses && working) {
        writeDebugLog(QStringLiteral("Send normal state %1").arg(getCaption()), informerLog);
        send(message);
    }
}

void InformerFilter::onSendTimer()
{
    // The timer repeats by default. It is stopped first, and the code below starts it again only
    // while something is parked.
    sendTimer.stop();
    const quint32 now = nowSeconds();
    bool haveNext = false;
    quint32 next = 0;
    // The loop walks a copy because entries are removed from parked as it goes, and the calls
    // under send may change parked as well.
    const QMap<VeltoEvent *, Parked> snapshot = parked;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
        // At second 1300, entries due at 1300 and 1360 are parted here: the first is sent, the
        // second becomes next and the timer is set for 60 seconds.
        if (it->deadline > now) {
            if (!haveNext || it->deadline < next)
                next = it->deadline;
            haveNext = true;
            continue;
        }
        send(it->message);
        parked.remove(it.key());
    }
    if (!haveNext) {
        // Every entry of the snapshot has been sent, so what is left was parked during the
        // sending; it is looked at again in a second.
        if (!parked.isEmpty())
            startTimerForSeconds(1);
        return;
    }
    const qint64 left = qint64(next) - qint64(now);
    startTimerForSeconds(left > 0 ? left : 1);
}

bool InformerFilter::passesFilter(IInformerClient *client, const InformerMessage &message)
{
    const QString dev = client->getDeviceListFiltre();
    const QString ch = client->getChannelListFiltre();
    // The group's test message is the one without an event; an event whose text happens
    // to read the same is filtered as any other.
    const bool testMessage = !message.getEvent() && message.getText() == testText;
    // With both lists empty everything passes. Once one list is filled, the empty one admits
    // nothing.
    if ((dev.isEmpty() && ch.isEmpty()) || testMessage)
        return true;
    const OwnerData owner = ownerDataOf(message);
    const QStringList devTokens = dev.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const QStringList chTokens = ch.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // For channel 12 of device 5 the tokens D5, D12 and C12 each let the message through. Tokens
    // are compared whole, so D1 does not match device 12.
    const QString byDevice = QLatin1Char('D') + QString::number(owner.deviceId);
    const QString byOwner = QLatin1Char('D') + QString::number(owner.ownerId);
    const QString byChannel = QLatin1Char('C') + QString::number(owner.ownerId);
    for (const QString &token : devTokens) {
        if (token == byDevice || token == byOwner)
            return true;
    }
    return chTokens.contains(byChannel);
}

void InformerFilter::send(const InformerMessage &message)
{
    const OwnerData owner = ownerDataOf(message);
    // The recipients are gathered first, so a link added or removed while messages go out does not
    // disturb the loop.
    const QList<IDBParamContainer *> children = [this] {
        QList<IDBParamContainer *> all;
        getConnections()->forEach([&all](IDBParamContainer *child) { all.append(child); });
        return all;
    }();
    for (IDBParamContainer *child : children) {
        auto *client = dynamic_cast<IInformerClient *>(child);
        if (!client) {
            writeDebugLog(QStringLiteral("Sending messages not have client (id: %1, object: %2)")
                              .arg(owner.ownerId)
                              .arg(owner.typeKey),
                          informerLog);
            continue;
        }
        // A message without an event is only noted in the log here; it is offered like any other.
        if (!message.getEvent()) {
            writeDebugLog(QStringLiteral("Error Body parent Sending messages to client %1 (id: "
                                         "%2, object: %3)")
                              .arg(client->getCaption())
                              .arg(0)
                              .arg(QStringLiteral("ups")),
                          informerLog);
            writeDebugLog(QStringLiteral("text is=") + message.getText(), informerLog);
        }
        const bool passes = passesFilter(client, message);
        // An inactive recipient is called too and declines in acceptMessage; its flag is read
        // below just to choose the log line.
        if (passes)
            client->acceptMessage(message);
        if (!client->isClientActive())
            writeDebugLog(QStringLiteral("Client %1 is not active (OFF)").arg(client->getCaption()),
                          informerLog, 1);
        else if (passes)
            writeDebugLog(QStringLiteral("Sending messages to client %1 (id: %2, object: %3)")
                              .arg(client->getCaption())
                              .arg(owner.ownerId)
                              .arg(owner.typeKey),
                          informerLog);
        else
            writeDebugLog(
                QStringLiteral("Messages to client %1 Filtre dropped").arg(client->getCaption()),
                informerLog);
    }
}

void InformerFilter::sendTestMessage()
{
    // Each test takes a new id; otherwise recipients would drop the second one as already
    // accepted.
    const InformerMessage message(nullptr, testText);
    qCDebug(logCategoryInfo()) << "Send Test Message";
    writeDebugLog(QStringLiteral("Send Test Message"), QStringLiteral("telegram"));
    send(message);
}

void InformerFilter::addClient(IInformerClient *client)
{
    // Leaving before the journal entry keeps a repeated addition from being recorded.
    if (!client || hasConnection(client))
        return;
    journal(QStringLiteral("Добавление клиента ") + client->getCaption()
            + QStringLiteral(" в список получателей."));
    linkObject(client, -1);
}

void InformerFilter::removeClient(IInformerClient *client)
{
    if (!client)
        return;
    journal(QStringLiteral("Удаление клиента ") + client->getCaption()
            + QStringLiteral(" из списка получателей."));
    unlinkObject(client);
}

void InformerFilter::setCaption(const QString &text)
{
    caption.setValueByUser(text);
}

void InformerFilter::setSendErrorsFlag(bool on)
{
    sendErrorsFlag.setValueByUser(on);
}

void InformerFilter::setSendWarningsFlag(bool on)
{
    sendWarningsFlag.setValueByUser(on);
}

void InformerFilter::setSendInfoFlag(bool on)
{
    sendInfoFlag.setValueByUser(on);
}

void InformerFilter::setSendNormalStateFlag(bool on)
{
    sendNormalStateFlag.setValue(on);
}

void InformerFilter::setSendDelay(int minutes)
{
    // Stored as given, in minutes. Messages already parked keep the deadlines they got from the
    // earlier delay.
    sendDelay.setValue(minutes);
}
