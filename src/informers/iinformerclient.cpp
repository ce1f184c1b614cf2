/*
 * Gathers the notifications offered to one recipient into batches and hands each batch to the
 * recipient's informer. A message enters through acceptMessage; the first one in an empty queue
 * starts a single-shot timer, and onMessageSendTimeout then empties the queue and passes the batch
 * to the informer's log and after that to its delivery. The informer is found from the stored id,
 * kept as a weak pointer and looked up again when the two no longer agree. Delay and filter texts
 * are brought into range or form before they are stored.
 */
#include "informers/iinformerclient.h"

#include "base/debuglog.h"
#include "informers/iinformer.h"
#include "model/ibaseobjectfactory.h"

#include <QStringList>
#include <QTimer>

#include <limits>

namespace {
NewObjectFactory<IInformerClient> informerClientFactory;

const QString informerLog = QStringLiteral("informer");

int &delaySecondMs()
{
    static int ms = 1000;
    return ms;
}
} // namespace

IInformerClient::IInformerClient()
{
    addParam(&active);
    addParam(&caption);
    addParam(&informerID);
    addParam(&eachMessageInSeveralLetter);
    addParam(&sendDelay);
    addParam(&contactInfo);
    addParam(&deviceListFiltre);
    addParam(&channelListFiltre);
    // Every id that is set, loaded or received resolves the informer at once; getInformer
    // looks again when the informer was not there yet.
    informerID.validator = [this](const int &id) {
        // The validator refuses nothing, not even an id that names no informer; it is used for the
        // lookup alone.
        informer = resolveInformer(id);
        return true;
    };
}

IInformerClient::~IInformerClient() = default;

const QString &IInformerClient::staticTypeName()
{
    static const QString name = QStringLiteral("InformerClient");
    return name;
}

DBParamContainerListType<IInformerClient> *IInformerClient::getList()
{
    static auto *list = new DBParamContainerListType<IInformerClient>();
    return list;
}

void IInformerClient::setDelaySecondMs(int ms)
{
    delaySecondMs() = ms > 0 ? ms : 1000;
}

IInformer *IInformerClient::resolveInformer(int id) const
{
    if (isDeleted() || id <= 0)
        return nullptr;
    return IInformer::getList()->getById(id);
}

IInformer *IInformerClient::getInformer() const
{
    if (isDeleted())
        return nullptr;
    // An informer deleted after it was found stays the recipient's: its own sendInfo then
    // declines. Only an informer that was never found, or another id, is looked up again.
    if (!informer || informer->getId() != informerID.value)
        informer = resolveInformer(informerID.value);
    return informer;
}

int IInformerClient::getInformerID() const
{
    // A stored id that resolves to no informer reads as 0, though the parameter itself keeps its
    // value.
    return getInformer() ? informerID.value : 0;
}

int IInformerClient::getSendDelay() const
{
    // A stored -5 reads as 0 and a stored 100000 as 86400.
    return qBound(0, sendDelay.value, maxSendDelay);
}

void IInformerClient::setActive(bool on)
{
    active.setValueByUser(on);
}

void IInformerClient::setCaption(const QString &text)
{
    caption.setValueByUser(text);
}

void IInformerClient::setInformerID(int id)
{
    informerID.setValueByUser(id);
}

void IInformerClient::setEachMessageInSeveralLetter(bool on)
{
    eachMessageInSeveralLetter.setValueByUser(on);
}

void IInformerClient::setSendDelay(int seconds)
{
    sendDelay.setValueByUser(qBound(0, seconds, maxSendDelay));
}

void IInformerClient::setContactInfo(const QString &text)
{
    contactInfo.setValueByUser(text);
}

void IInformerClient::setDeviceListFiltre(const QString &text)
{
    deviceListFiltre.setValueByUser(normaliseFiltre(text, QLatin1Char('D')));
}

void IInformerClient::setChannelListFiltre(const QString &text)
{
    channelListFiltre.setValueByUser(normaliseFiltre(text, QLatin1Char('C')));
}

QString IInformerClient::normaliseFiltre(const QString &text, QChar letter)
{
    QString result;
    const QStringList parts = text.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part.at(0) != letter)
            continue;
        bool ok = false;
        // Writing the number back from the integer gives it one spelling: "D05" becomes "D5".
        // InformerFilter::passesFilter compares whole tokens as text and would miss "D05".
        const int number = part.mid(1).toInt(&ok);
        if (!ok)
            continue;
        result += QLatin1Char(';') + QString(letter) + QString::number(number);
    }
    return result;
}

void IInformerClient::acceptMessage(const InformerMessage &message)
{
    // A message declined here is not remembered, so its id can still be accepted on a later offer.
    if (!active.value)
        return;
    // Several groups may offer copies of one message, all with the same id. The id stays in the
    // set after its batch has left, so a group that offers the message later is stopped too.
    if (acceptedIds.contains(message.getId()))
        return;
    acceptedIds.insert(message.getId());
    queue.append(message);
    if (eachMessageInSeveralLetter.value) {
        onMessageSendTimeout();
        return;
    }
    // Only the message that starts a batch starts the timer; later ones join without prolonging
    // the wait.
    if (queue.size() == 1) {
        // A day at 1000 ms per second is 86,400,000 and fits an int, but setDelaySecondMs takes
        // any positive length, hence the 64-bit product and the cap.
        const qint64 ms = qint64(getSendDelay()) * delaySecondMs();
        QTimer::singleShot(int(qMin<qint64>(ms, std::numeric_limits<int>::max())), this,
                           &IInformerClient::onMessageSendTimeout);
    }
}

void IInformerClient::onMessageSendTimeout()
{
    QList<InformerMessage> batch;
    // The queue is emptied before any outside call, so a message accepted during the delivery
    // begins a batch of its own.
    batch.swap(queue);
    // The timer can find nothing left when the one-message-per-letter mode was switched on
    // meanwhile and has already sent the queue.
    if (batch.isEmpty())
        return;
    IInformer *target = getInformer();
    if (!target) {
        writeDebugLog(QStringLiteral("Client %1 informer missed").arg(getCaption()), informerLog);
        // The messages reach nobody: the log says so rather than keeping no trace.
        IInformer::logUndelivered(this, batch, IInformer::missingReason());
        return;
    }
    QString ids;
    for (const InformerMessage &message : qAsConst(batch))
        ids += QString::number(message.getId()) + QLatin1Char(',');
    writeDebugLog(QStringLiteral("Client %1 send messages {%2}").arg(getCaption(), ids),
                  informerLog);
    target->logMessage(this, batch);
    target->sendInfo(this, batch);
}
