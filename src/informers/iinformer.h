#pragma once

#include "informers/informermessage.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QList>
#include <QString>

#include <functional>

class IInformerClient;

// The base of the notification services (SMS, e-mail, Telegram): caption, active flag, the
// delivery of a recipient's batch and the sent-message log (table logmessages).
//
// A recipient whose batch is due calls logMessage first, which writes one row per message
// and notes the row in the message, then sendInfo with the same batch. Each kind reports how
// its delivery ended through setMessageOutcome, so that the log tells delivered messages from
// failed ones and gives the reason of a failure.
//
// The model's isActive() stays true for informers; the service's own flag is
// isInformerActive().
class IInformer : public IDBParamContainer
{
    Q_OBJECT
public:
    IInformer();
    ~IInformer() override;

    // The one list of all informers of every kind.
    static DBParamContainerListType<IInformer> *getList();

    const QString &getCaption() const override { return caption.value; }
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
    DBParamContainerList *typeList() override { return getList(); }
    // The informer's one side-list block, made on the first request; every kind has the
    // same block. Each kind gives its own editor (getDialog).
    GuiItems getGuiItems() override { return Windows::guiItems(this, guiItems); }
    // How the side-list block is made: the forms above install it.
    using Windows = ObjectWindows<IInformer>;

    // The value of informer.active: the service may send.
    virtual bool isInformerActive() const { return active.value; }
    // Setters of the editors; a change is stored and journaled.
    void setActive(bool on);
    void setCaption(const QString &text);

    // Delivers the batch to the recipient's address (or, for a kind that has a default
    // address, without recipient). A deleted or inactive informer delivers nothing. Never
    // writes log rows itself; it reports the end of the delivery through setMessageOutcome.
    virtual void sendInfo(IInformerClient *client, const QList<InformerMessage> &messages) = 0;
    // Writes one row per message of the batch, in batch order, with bound values, before the
    // delivery is tried; stores each new row's id in its message (0 when the row was lost).
    virtual void logMessage(IInformerClient *client, QList<InformerMessage> &messages);
    // The letter of the kind in the sent-message log: "S", "M", "T", or "U" for other kinds.
    virtual QString kindLetter() const;
    static QString kindLetterOf(const QString &typeName);

    // The outcome of the messages' delivery in their log rows: delivered (validate 1) or
    // failed (validate 0 and the reason in errMess, cut to the column). Messages without a
    // row are passed over.
    static void setMessageOutcome(const QList<InformerMessage> &messages, bool delivered,
                                  const QString &error);
    // Writes the rows of a batch that no informer took (the recipient names none), with the
    // letter "U" and the reason; the rows are noted in the messages.
    static void logUndelivered(IInformerClient *client, QList<InformerMessage> &messages,
                               const QString &reason);

    // Deliveries handed to a service whose answer has not come, so that the end of the
    // program can record them. beginDelivery notes the batch and gives its ticket;
    // requestSent tells, when asked, whether the request has gone out to the service (none
    // given: it has). endDelivery takes the ticket back before the outcome is written: false
    // when the end of the program has recorded the batch already, whose outcome is then
    // written no more.
    static quint64 beginDelivery(const QList<InformerMessage> &messages,
                                 std::function<bool()> requestSent = {});
    static bool endDelivery(quint64 ticket);
    static int deliveriesInFlight();
    // The ordered end of the program: waits up to waitMs for the deliveries in flight, then
    // records every one still unanswered as failed: "программа завершена" when its request
    // never went out, programEndUnconfirmedReason when it went out, since the service may
    // have delivered it.
    static void finishDeliveriesAtExit(int waitMs);
    static QString programEndReason();
    static QString programEndUnconfirmedReason();

    // Reasons written to errMess when a kind declines to deliver.
    static QString inactiveReason();
    static QString deletedReason();
    static QString missingReason();

    // Column widths of logmessages.
    static constexpr int mesTypeWidth = 30;
    static constexpr int clientWidth = 250;
    static constexpr int messageWidth = 249;
    static constexpr int errMessWidth = 250;

    Params::informer_caption caption;
    Params::informer_active active;

private:
    static void writeRows(const QString &letter, IInformerClient *client,
                          QList<InformerMessage> &messages, const QString &error);

    GuiItems guiItems;
};
