#pragma once

#include "informers/informermessage.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>

class IInformer;

// One addressee of notifications (a phone, a mailbox, a Telegram chat): the informer that
// delivers to it, its address there, the device and channel filters that the groups apply,
// and the delay over which it gathers messages into one batch.
//
// The model's isActive() stays true for recipients; the recipient's own flag is
// isClientActive().
class IInformerClient : public IDBParamContainer
{
    Q_OBJECT
public:
    IInformerClient();
    ~IInformerClient() override;

    static const QString &staticTypeName();
    // The one list of all recipients.
    static DBParamContainerListType<IInformerClient> *getList();

    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return caption.value; }
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
    DBParamContainerList *typeList() override { return getList(); }
    // The recipient's one side-list block, made on the first request.
    GuiItems getGuiItems() override { return Windows::guiItems(this, guiItems); }
    // The one editor of all recipients.
    IBaseDialog *getDialog() override { return Windows::dialog(); }
    // How the side-list block and the editor are made: the forms above install them.
    using Windows = ObjectWindows<IInformerClient>;

    // Queues the message once per id while the recipient is active; the batch leaves after
    // the delay of its first message, or at once in the one-message-per-letter mode.
    virtual void acceptMessage(const InformerMessage &message);

    bool isClientActive() const { return active.value; }
    // The stored informer id while it names an informer, else 0.
    int getInformerID() const;
    // The informer named by informerID, looked up again whenever the one found before is no
    // longer the one named, so that an informer loaded after its recipient is still found.
    IInformer *getInformer() const;
    bool getEachMessageInSeveralLetter() const { return eachMessageInSeveralLetter.value; }
    // The batch delay in seconds, within 0..maxSendDelay whatever was stored or received.
    int getSendDelay() const;
    QString getContactInfo() const { return contactInfo.value; }
    QString getDeviceListFiltre() const { return deviceListFiltre.value; }
    QString getChannelListFiltre() const { return channelListFiltre.value; }

    // Setters of the editors: a change is stored and journaled.
    void setActive(bool on);
    void setCaption(const QString &text);
    void setInformerID(int id);
    void setEachMessageInSeveralLetter(bool on);
    void setSendDelay(int seconds);
    void setContactInfo(const QString &text);
    // Normalise the text (see normaliseFiltre) before it is stored.
    void setDeviceListFiltre(const QString &text);
    void setChannelListFiltre(const QString &text);

    // ";" + letter + number for every part of the text that is the letter followed by an
    // integer, in order: "D5;;x;D12;C3;D+4;D" with 'D' gives ";D5;D12;D4;".
    static QString normaliseFiltre(const QString &text, QChar letter);

    // The longest batch delay, in seconds (a day).
    static constexpr int maxSendDelay = 86400;
    // Tests shorten time: the milliseconds one second of the batch delay lasts (0 restores
    // 1000).
    static void setDelaySecondMs(int ms);

    // Messages waiting for their batch.
    int queuedCount() const { return queue.size(); }

    Params::informerClient_active active;
    Params::informerClient_caption caption;
    Params::informerClient_informerID informerID;
    Params::informerClient_eachMessageInSeveralLetter eachMessageInSeveralLetter;
    Params::informerClient_sendDelay sendDelay;
    Params::informerClient_contactInfo contactInfo;
    Params::informerClient_deviceListFiltre deviceListFiltre;
    Params::informerClient_channelListFiltre channelListFiltre;

public slots:
    // The batch leaves: handed to the informer's log and delivery.
    void onMessageSendTimeout();

private:
    IInformer *resolveInformer(int id) const;

    mutable QPointer<IInformer> informer;
    QList<InformerMessage> queue;
    QSet<int> acceptedIds;
    GuiItems guiItems;
};
