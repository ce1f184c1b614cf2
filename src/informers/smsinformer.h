#pragma once

#include "informers/iinformer.h"

#include <QHash>
#include <QUrl>

class HttpExchange;

// The informer that delivers a recipient's batch as one SMS through an HTTP gateway: the
// request template is a URL whose query items "__API_ID__", "__CLIENT_PHONE__" and
// "__TEXT__" are filled with the access identifier, the recipient's phone number and the
// text, and one GET goes out per batch through the proxy of the group "SmsRuProxy". The
// gateway's answer decides the outcome in the sent-message log.
//
// A request reaches the gateway at most once: it goes over a connection of its own, and a
// gateway that closes the connection without an answer, or holds it past the transfer
// time-out, fails the batch with the reason; nothing is sent again.
class SmsInformer : public IInformer
{
    Q_OBJECT
public:
    SmsInformer();
    ~SmsInformer() override;

    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    // The one editor of all informers of this kind, installed by the forms above.
    IBaseDialog *getDialog() override { return Windows::dialog(); }
    using Windows = ObjectWindows<SmsInformer>;

    QString getApiID() const { return apiID.value; }
    QString getRequestTemplate() const { return requestTemplate.value; }
    // Both are journaled; the access identifier as "***".
    void setApiID(const QString &text);
    void setRequestTemplate(const QString &text);

    void sendInfo(IInformerClient *client, const QList<InformerMessage> &messages) override;

    // How long one request may take, from the connection to the end of the answer; 30 s.
    int transferTimeout() const { return transferTimeoutMs; }
    void setTransferTimeout(int ms) { transferTimeoutMs = qMax(1, ms); }

    // The SMS text of a batch, from its first message: the type caption, ". ", the text,
    // ". ", and for n > 1 messages "(+" n - 1 ")".
    static QString smsText(const QList<InformerMessage> &messages);
    // The template with its placeholders filled; every value is percent-encoded, "+" and
    // "%" included, so that a form-decoding gateway reads the texts as they are.
    static QUrl buildRequestUrl(const QString &requestTemplate, const QString &apiId,
                                const QString &phone, const QString &text);

    Params::smsInformer_apiID apiID;
    Params::smsInformer_requestTemplate requestTemplate;

public slots:
    void replyFinished(HttpExchange *reply);

private:
    // The batch of every request in flight and its delivery ticket, for its outcome.
    struct Sending
    {
        quint64 ticket = 0;
        QList<InformerMessage> messages;
    };
    QHash<HttpExchange *, Sending> inFlight;
    int transferTimeoutMs = 30000;
};
