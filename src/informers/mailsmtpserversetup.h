#pragma once

#include "informers/iinformer.h"
#include "informers/mailsmtpclient.h"
#include "model/paramkeys.h"

// The e-mail informer: the settings of one SMTP account (server, port, TLS, user, password,
// sender) and the fixed part of the notification subject. Every batch a recipient hands it
// becomes one mail to the recipient's address, queued in the program's SMTP client; the
// client reports the end of the dialogue into the sent-message log.
//
// The password is held, stored and sent to client workstations scrambled; only getPass
// gives it in plain.
class MailSmtpServerSetup : public IInformer
{
    Q_OBJECT
public:
    MailSmtpServerSetup();
    ~MailSmtpServerSetup() override;

    static const QString &staticTypeName();
    const QString &getTypeName() const override { return staticTypeName(); }
    // The one editor of all informers of this kind, installed by the forms above.
    IBaseDialog *getDialog() override { return Windows::dialog(); }
    using Windows = ObjectWindows<MailSmtpServerSetup>;

    void sendInfo(IInformerClient *client, const QList<InformerMessage> &messages) override;

    QString getAddress() const { return address.value; }
    int getPort() const { return port.value; }
    bool getUseSsl() const { return useSsl.value; }
    QString getUser() const { return user.value; }
    QString getPass() const;
    QString getFrom() const { return from.value; }
    QString getSubject() const { return subject.value; }
    bool getUseBodyToHeader() const { return useBodyToHeader.value; }

    void setAddress(const QString &value);
    void setPort(int value);
    void setUseSsl(bool value);
    void setUser(const QString &value);
    // Takes the plain password and stores its scrambled form.
    void setPass(const QString &value);
    void setFrom(const QString &value);
    void setSubject(const QString &value);
    void setUseBodyToHeader(bool value);

    // The account as a dialogue of the SMTP client reads it.
    MailAccount mailAccount() const;

    // Queues one mail through this informer's account; outcome is told how it ended.
    void queueMail(const QStringList &recipients, const QString &subject, const QString &body,
                   const QStringList &attachments,
                   std::function<void(bool, const QString &)> outcome = {});

    // The subject and body of a batch as the informer builds them (at the time now).
    void buildMail(const QList<InformerMessage> &messages, const QDateTime &now,
                   QString *subjectOut, QString *bodyOut) const;

    Params::mailInformer_address address;
    Params::mailInformer_port port;
    Params::mailInformer_useSsl useSsl;
    Params::mailInformer_user user;
    Params::mailInformer_pass pass; // scrambled
    Params::mailInformer_from from;
    Params::mailInformer_subject subject;
    Params::mailInformer_useBodyToHeader useBodyToHeader;
};
