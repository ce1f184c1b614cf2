/*
 * Holds the settings of one SMTP account and turns batches of event messages into mails. A batch
 * enters at sendInfo, which refuses it if the informer is deleted or inactive, has buildMail make
 * subject and body, and passes them to queueMail. The mail then waits in MailSmtpClient with two
 * callbacks: one reads the account when the dialogue starts, the other records the outcome in the
 * messages. A static factory registers the type while the program loads.
 */
#include "informers/mailsmtpserversetup.h"

#include "base/clock.h"
#include "base/debuglog.h"
#include "base/scrambler.h"
#include "events/veltoevent.h"
#include "informers/iinformerclient.h"
#include "model/ibaseobjectfactory.h"

#include <QPointer>

MailSmtpServerSetup::MailSmtpServerSetup()
{
    addParam(&address);
    addParam(&port);
    addParam(&useSsl);
    addParam(&user);
    addParam(&pass);
    addParam(&from);
    addParam(&subject);
    addParam(&useBodyToHeader);
}

MailSmtpServerSetup::~MailSmtpServerSetup() = default;

// The name is built on the first call, so it is available even while static objects such as the
// factory below are being constructed.
const QString &MailSmtpServerSetup::staticTypeName()
{
    static const QString name = QStringLiteral("MailInformer");
    return name;
}

QString MailSmtpServerSetup::getPass() const
{
    if (pass.value.isEmpty())
        return QString();
    return unscrambleText(pass.value);
}

void MailSmtpServerSetup::setAddress(const QString &value)
{
    address.setValue(value);
}

void MailSmtpServerSetup::setPort(int value)
{
    port.setValue(value);
}

void MailSmtpServerSetup::setUseSsl(bool value)
{
    useSsl.setValue(value);
}

void MailSmtpServerSetup::setUser(const QString &value)
{
    user.setValue(value);
}

void MailSmtpServerSetup::setPass(const QString &value)
{
    // getPass unscrambles whatever non-empty text it finds in pass, so a plain password written
    // straight to the field would come out garbled.
    pass.setValue(scrambleText(value));
}

void MailSmtpServerSetup::setFrom(const QString &value)
{
    from.setValue(value);
}

void MailSmtpServerSetup::setSubject(const QString &value)
{
    subject.setValue(value);
}

void MailSmtpServerSetup::setUseBodyToHeader(bool value)
{
    // The one setting of the account whose change the user journal shows (as 0 and 1).
    useBodyToHeader.setValueByUser(value);
}

// A copy of the settings at the moment of the call, with the password in plain: later edits do not
// reach a dialogue that already holds its copy.
MailAccount MailSmtpServerSetup::mailAccount() const
{
    MailAccount a;
    a.address = getAddress();
    a.port = getPort();
    a.useSsl = getUseSsl();
    a.user = getUser();
    a.pass = getPass();
    a.from = getFrom();
    return a;
}

void MailSmtpServerSetup::queueMail(const QStringList &recipients, const QString &subjectText,
                                    const QString &body, const QStringList &attachments,
                                    std::function<void(bool, const QString &)> outcome)
{
    // The queue does not own the informer: a mail whose informer is deleted before its
    // dialogue starts fails without reading it.
    QPointer<MailSmtpServerSetup> self(this);
    // The sender for the mail's text is taken now, but user and password are read again when the
    // dialogue starts, so a password changed while the mail waits is the one used.
    MailSmtpClient::instance()->sendMessage(
        getFrom(),
        [self](MailAccount *out) {
            // The pointer covers an informer already destroyed, the flag one that is marked
            // deleted but still in memory. On false, MailSmtpSession::send fails the mail.
            if (!self || self->isDeleted())
                return false;
            *out = self->mailAccount();
            return true;
        },
        recipients, subjectText, body, attachments, std::move(outcome));
}

void MailSmtpServerSetup::buildMail(const QList<InformerMessage> &messages, const QDateTime &now,
                                    QString *subjectOut, QString *bodyOut) const
{
    // An event of the default type heads as the type it follows (InformerMessage's rule),
    // as in the SMS, the Telegram message and the sent-message log.
    const auto heading = [&messages](const InformerMessage &m) {
        if (!m.getEvent())
            return QStringLiteral("Информация");
        if (messages.size() == 1)
            return m.getNotifyTypeName();
        return VeltoEvent::getTypeName(m.getType());
    };
    QString lines;
    int highest = 0;
    for (const InformerMessage &m : messages) {
        lines += heading(m) + QStringLiteral(". ") + m.getText() + QLatin1Char('\n');
        // A message without an event counts as 0. With events of types 2 and 5, each line carries
        // the name of its own type and the subject that of type 5.
        highest = qMax(highest, m.getEvent() ? m.getType() : 0);
    }
    QString batchHeading;
    if (messages.isEmpty() || !messages.first().getEvent())
        batchHeading = QStringLiteral("Информация");
    else if (messages.size() == 1)
        batchHeading = messages.first().getNotifyTypeName();
    else
        batchHeading = VeltoEvent::getTypeName(highest);
    QString text = batchHeading + QStringLiteral(". ") + getSubject();
    // The cut to 69 characters includes the leading space: of a 100-character text the first 68
    // are used, and the closing space makes the addition 70 characters long.
    if (getUseBodyToHeader())
        text += (QLatin1Char(' ') + lines).left(69) + QLatin1Char(' ');
    *subjectOut = text;
    *bodyOut = now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + QLatin1Char('\n') + lines;
}

// The deleted and inactive checks come first because they must record a reason in the messages;
// building and queueing follow only when there is something to send and a recipient.
void MailSmtpServerSetup::sendInfo(IInformerClient *client, const QList<InformerMessage> &messages)
{
    if (isDeleted()) {
        setMessageOutcome(messages, false, deletedReason());
        return;
    }
    qDebug().noquote() << "MailSmtpServerSetup::sendInfo " << messages.size() << "cnt "
                       << clockNow().toString(QStringLiteral("hh:mm:ss.zzz"));
    if (!isInformerActive()) {
        writeDebugLog(getCaption() + QStringLiteral(" - Сервис заблокирован"),
                      QStringLiteral("mail"), 0);
        qDebug("mail service is locked");
        setMessageOutcome(messages, false, inactiveReason());
        return;
    }
    if (messages.isEmpty() || !client)
        return;
    QString subjectText;
    QString body;
    buildMail(messages, clockNow(), &subjectText, &body);
    queueMail({client->getContactInfo()}, subjectText, body, {},
              [messages](bool delivered, const QString &error) {
                  setMessageOutcome(messages, delivered, error);
              });
}

namespace {

class MailSmtpServerFactory : public IBaseObjectFactory
{
public:
    MailSmtpServerFactory()
    {
        registerObjectFactory(this);
        registerInGroup(QStringLiteral("Informers"), QStringLiteral("E-mail"));
    }
    IDBParamContainer *create() override { return new MailSmtpServerSetup(); }
    const QString &getTypeName() const override { return MailSmtpServerSetup::staticTypeName(); }
};

// Its constructor registers the type before main runs, and the object lives until the program
// ends, so the registered pointer stays valid.
MailSmtpServerFactory __MailSmtpServerFactory;

} // namespace
