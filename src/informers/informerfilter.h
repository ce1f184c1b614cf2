#pragma once

#include "informers/informermessage.h"
#include "model/dbparamcontainerlisttype.h"
#include "model/idbparamcontainer.h"
#include "model/iveltoworkingperiod.h"
#include "model/objectwindows.h"
#include "model/paramkeys.h"

#include <QMap>
#include <QTimer>

class IInformerClient;
class VeltoEvent;

// A notification group: decides by its working period and its type flags which messages of
// raised events pass, passes them on at once or parks them for its delay (a return to normal
// before the end of the delay drops the parked message), may send a normal-state message on
// a return, and offers what passes to its linked recipients through their device and
// channel filters.
class InformerFilter : public IDBParamContainer
{
    Q_OBJECT
public:
    InformerFilter();
    ~InformerFilter() override;

    static const QString &staticTypeName();
    // The one list of all groups.
    static DBParamContainerListType<InformerFilter> *getList();

    const QString &getTypeName() const override { return staticTypeName(); }
    const QString &getCaption() const override { return caption.value; }
    void afterDelete() override { }
    void setOrder(int) override { }
    int getOrder() const override { return -1; }
    DBParamContainerList *typeList() override { return getList(); }
    // The group's one side-list block, made on the first request.
    GuiItems getGuiItems() override { return Windows::guiItems(this, guiItems); }
    // The one editor of all groups.
    IBaseDialog *getDialog() override { return Windows::dialog(); }
    // How the side-list block and the editor are made: the forms above install them.
    using Windows = ObjectWindows<InformerFilter>;
    // Only recipients become children of a group.
    bool acceptConnection(IDBParamContainer *child) override;

    // Offers one message to every group: open for a raise, not open for a return to normal.
    static void sendToAll(const InformerMessage &message, bool open);
    // Makes the event layer's raises and returns reach sendToAll (called once at start-up).
    static void installNotifySink();

    // The group's decision on a message of the event layer.
    virtual void processMessage(const InformerMessage &message, bool open);
    // Offers the message to every linked recipient that passes its filter.
    void send(const InformerMessage &message);
    // "Проверка связи" to every linked recipient, whatever the flags, delay and filters.
    void sendTestMessage();
    // Link and unlink a recipient, journaled.
    void addClient(IInformerClient *client);
    void removeClient(IInformerClient *client);

    bool getSendErrorsFlag() const { return sendErrorsFlag.value; }
    bool getSendWarningsFlag() const { return sendWarningsFlag.value; }
    bool getSendInfoFlag() const { return sendInfoFlag.value; }
    bool getSendNormalStateFlag() const { return sendNormalStateFlag.value; }
    int getSendDelay() const { return sendDelay.value; }

    // The caption and the three type flags are journaled; the normal-state flag and the
    // delay are not.
    void setCaption(const QString &text);
    void setSendErrorsFlag(bool on);
    void setSendWarningsFlag(bool on);
    void setSendInfoFlag(bool on);
    void setSendNormalStateFlag(bool on);
    void setSendDelay(int minutes);

    // Whether a message of this type passes the type flags.
    bool passesType(int type) const;
    // Whether the recipient's filters let the message through.
    static bool passesFilter(IInformerClient *client, const InformerMessage &message);

    // Messages parked for the delay.
    int parkedCount() const { return parked.size(); }
    // Tests shorten time: the milliseconds one second of the delay lasts on the send timer
    // (0 restores 1000). Deadlines are kept in seconds of the program's clock.
    static void setDelaySecondMs(int ms);

    Params::informerFilter_sendErrorsFlag sendErrorsFlag;
    Params::informerFilter_sendWarningsFlag sendWarningsFlag;
    Params::informerFilter_sendInfoFlag sendInfoFlag;
    Params::informerFilter_caption caption;
    Params::informerFilter_sendNormalStateFlag sendNormalStateFlag;
    Params::informerFilter_sendDelay sendDelay;
    // When the group passes messages on: outside it a raise or a return that reaches the
    // group is not passed on (a parked message still goes at its time, and a return still
    // drops the parked message of its event). A new group works always.
    OwnedWorkingPeriod workingPeriod;

public slots:
    // Passes on the parked messages that are due and sets the timer for the rest.
    void onSendTimer();

private:
    struct Parked
    {
        quint32 deadline = 0;
        InformerMessage message;
    };
    void startTimerForSeconds(qint64 seconds);

    QMap<VeltoEvent *, Parked> parked;
    GuiItems guiItems;
    QTimer sendTimer;
};
