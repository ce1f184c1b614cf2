/*
 * Turns a batch of messages into one HTTP request made from a URL template, and the answer into
 * the outcome of that batch. sendInfo() reports a failure at once for a deleted or inactive
 * informer; otherwise it starts an exchange and files the batch with its delivery ticket in
 * inFlight. replyFinished() takes the entry out again and reports how the exchange ended, so
 * several batches can be under way side by side. The log shows a second URL, built with a marker
 * in place of the identifier.
 */
#include "informers/smsinformer.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "events/veltoevent.h"
#include "informers/iinformerclient.h"
#include "model/ibaseobjectfactory.h"
#include "net/httpexchange.h"
#include "net/proxysettings.h"

#include <QPointer>
#include <QStringList>

namespace {
class __InformerSmsRuFactory : public NewObjectFactory<SmsInformer>
{
public:
    __InformerSmsRuFactory()
    {
        registerInGroup(QStringLiteral("Informers"), QStringLiteral("Сервис оповещения СМС"));
    }
};
// Creating this object registers the informer type during static initialisation. The constants
// below are initialised after it, so the factory's constructor must not use them.
__InformerSmsRuFactory smsInformerFactory;

const QString smsLog = QStringLiteral("smsRu");
const QString maskedValue = QStringLiteral("***");
// Stands for the identifier while the logged URL is built; unreserved, so never encoded.
const QString maskMarker = QStringLiteral("__MASKED_API_ID__");

// Percent-encodes everything but the unreserved characters, so "+", "%", "&", "=" and
// blanks reach the gateway as the texts hold them.
QString encodeValue(const QString &value)
{
    // The percent-encoded form is pure ASCII, so the Latin-1 conversion loses nothing; a+b becomes
    // a%2Bb.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}
} // namespace

SmsInformer::SmsInformer()
{
    addParam(&apiID);
    addParam(&requestTemplate);
}

SmsInformer::~SmsInformer() = default;

const QString &SmsInformer::staticTypeName()
{
    static const QString name = QStringLiteral("SmsRuInformer");
    return name;
}

void SmsInformer::setApiID(const QString &text)
{
    apiID.setValueByUser(text, nullptr, true);
}

void SmsInformer::setRequestTemplate(const QString &text)
{
    // Not secret: where the SMS go is journaled, so a changed gateway leaves a trace.
    requestTemplate.setValueByUser(text);
}

QString SmsInformer::smsText(const QList<InformerMessage> &messages)
{
    if (messages.isEmpty())
        return QString();
    const InformerMessage &first = messages.first();
    QString text = VeltoEvent::getTypeName(first.getType()) + QStringLiteral(". ") + first.getText()
        + QStringLiteral(". ");
    // Only the number of further messages is sent, not their texts: a batch of three ends in (+2).
    if (messages.size() > 1)
        text += QStringLiteral("(+") + QString::number(messages.size() - 1) + QLatin1Char(')');
    return text;
}

QUrl SmsInformer::buildRequestUrl(const QString &requestTemplate, const QString &apiId,
                                  const QString &phone, const QString &text)
{
    QUrl url(requestTemplate, QUrl::TolerantMode);
    // Without a query there is no placeholder to fill, and the URL is returned as parsed.
    if (!url.hasQuery())
        return url;
    // Items are kept as the template writes them, in their order; only a value that is a
    // whole placeholder is replaced.
    const QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    QStringList built;
    for (const QString &item : items) {
        // The first equals sign ends the key; later ones belong to the value. An item without one
        // is passed on unchanged.
        const int eq = item.indexOf(QLatin1Char('='));
        if (eq < 0) {
            built.append(item);
            continue;
        }
        const QString key = item.left(eq);
        // Decoded only for the comparison, so a placeholder whose underscores the template writes
        // as %5F is found too. An item that is no placeholder goes back in its encoded form.
        const QString value = QUrl::fromPercentEncoding(item.mid(eq + 1).toLatin1());
        if (value == QLatin1String("__API_ID__"))
            built.append(key + QLatin1Char('=') + encodeValue(apiId));
        else if (value == QLatin1String("__CLIENT_PHONE__"))
            built.append(key + QLatin1Char('=') + encodeValue(phone));
        else if (value == QLatin1String("__TEXT__"))
            built.append(key + QLatin1Char('=') + encodeValue(text));
        else
            built.append(item);
    }
    // The values are already encoded, so strict mode takes the query without trying to repair it:
    // the phone +123 stays %2B123.
    url.setQuery(built.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

void SmsInformer::sendInfo(IInformerClient *client, const QList<InformerMessage> &messages)
{
    writeDebugLog(QStringLiteral(" - Попытка отправки"), smsLog);
    // This refusal and the one below set an outcome before returning, so the batch does not stay
    // without a result.
    if (isDeleted()) {
        writeDebugLog(QStringLiteral("Удалено .."), smsLog);
        setMessageOutcome(messages, false, deletedReason());
        return;
    }
    qCDebug(logCategoryInfo()).noquote() << "SmsInformer::sendInfo" << messages.size() << "cnt"
                                         << clockNow().toString(QStringLiteral("hh:mm:ss.zzz"));
    if (!isInformerActive()) {
        writeDebugLog(getCaption() + QStringLiteral(" - Сервис отправки заблокирован"), smsLog);
        setMessageOutcome(messages, false, inactiveReason());
        return;
    }
    const QString phone = client ? client->getContactInfo() : QString();
    const QString text = smsText(messages);
    const QUrl url = buildRequestUrl(requestTemplate.value, apiID.value, phone, text);
    // The marker is swapped for the asterisks only after the URL is built, because encodeValue()
    // would turn them into %2A%2A%2A.
    const QString shown = buildRequestUrl(requestTemplate.value, maskMarker, phone, text)
                              .toString(QUrl::FullyEncoded)
                              .replace(maskMarker, maskedValue);
    writeDebugLog(getCaption() + QStringLiteral(" - ") + shown, smsLog);
    HttpExchange::Request request;
    request.url = url;
    request.timeoutMs = transferTimeoutMs;
    // Read for every request: a changed proxy applies to the next SMS.
    request.proxy = ProxySettings::proxyForGroup(QStringLiteral("SmsRuProxy"));
    auto *reply = new HttpExchange(this);
    connect(reply, &HttpExchange::finished, this, [this, reply]() { replyFinished(reply); });
    // The callback handed to beginDelivery() may outlive the exchange, so it holds a guarded
    // pointer; an exchange that is gone counts as sent.
    QPointer<HttpExchange> exchange(reply);
    // Filed before start(), so that replyFinished() finds the batch however early the exchange
    // finishes.
    inFlight.insert(
        reply,
        {beginDelivery(messages, [exchange] { return !exchange || exchange->requestSent(); }),
         messages});
    reply->start(request);
}

void SmsInformer::replyFinished(HttpExchange *reply)
{
    // The entry is removed on the first call, so a repeated signal for the same exchange ends here
    // and cannot report a second outcome.
    if (!reply || !inFlight.contains(reply))
        return;
    const Sending sending = inFlight.take(reply);
    // This runs inside the exchange's own signal, so it must not be deleted directly. It stays
    // valid for the reads below until control is back in the event loop.
    reply->deleteLater();
    // The end of the program has recorded the batch already.
    if (!endDelivery(sending.ticket))
        return;
    const QList<InformerMessage> &messages = sending.messages;
    QString error;
    // A failed exchange is judged by its error text before the status is looked at. Any status
    // from 200 to 299 counts as delivered; the body of the answer is not examined.
    if (reply->failure() != HttpExchange::Failure::None)
        error = reply->errorText();
    else if (reply->status() < 200 || reply->status() >= 300)
        error = reply->statusText();
    if (!error.isEmpty()) {
        // The texts never hold the address; the identifier is masked all the same, should a
        // gateway's reason phrase repeat it.
        if (!apiID.value.isEmpty()) {
            // Both spellings are masked, the percent-encoded one as it stands in the URL and the
            // raw one. The check for an empty identifier is needed because replacing an empty
            // string would insert the mask between all characters.
            error.replace(QString::fromLatin1(QUrl::toPercentEncoding(apiID.value)), maskedValue);
            error.replace(apiID.value, maskedValue);
        }
        writeDebugLog(getCaption() + QStringLiteral(" - ") + error, smsLog);
        setMessageOutcome(messages, false, error);
    } else {
        writeDebugLog(getCaption() + QStringLiteral(" - complete"), smsLog);
        setMessageOutcome(messages, true, QString());
    }
}
