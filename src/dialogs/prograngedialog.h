#pragma once

#include "dialogs/channelpage.h"

#include <QPointer>

namespace Ui {
class ProgRangeDialog;
}

// The program threshold page ("Программный порог"): the thresholds the workstation itself
// watches, their two events and the alarm delay of every selected channel, and, with the
// dew/frost point on, the thresholds and events of the virtual channels connected to them.
// Event edits are written at once; thresholds and the delay by save().
class ProgRangeDialog : public ChannelPage
{
    Q_OBJECT
public:
    static const QString minEventName;
    static const QString maxEventName;
    static const QString minEventVirtualName;
    static const QString maxEventVirtualName;

    explicit ProgRangeDialog(QWidget *parent = nullptr);
    ~ProgRangeDialog() override;

    void setChannel(IChannel *channel) override;
    void setEditable(bool editable) override;
    void refresh() override;
    // Refuses a lower threshold above the upper one that any channel would hold.
    bool check() override;
    void save() override;

public slots:
    void channelChangedVirtual();
    void CmbTypeActivated(const QString &name, int index);
    void CmbTypeActivatedVirtual(const QString &name, int index);
    void ChkAutoAckActivated(const QString &name, bool checked);
    void ChkAutoAckActivatedVirtual(const QString &name, bool checked);
    void MessageEdit(const QString &name, const QString &text);
    void MessageEditVirtual(const QString &name, const QString &text);
    void ChkDeactivatedEnable(const QString &name, bool checked);
    void ChkDeactivatedEnableVirtual(const QString &name, bool checked);
    void DeactivateMessageEdit(const QString &name, const QString &text);
    void DeactivateMessageEditVirtual(const QString &name, const QString &text);
    void ChannelsInEditMode();

protected:
    void editStarted() override;

private:
    // The connected virtual channels of the selection, in selection order.
    static QList<IChannel *> virtualChannels(const QList<IChannel *> &channels);
    static bool dewPointOn();
    void changeOwnEvents(const QString &name, const EventChange &change);
    void changeVirtualEvents(const QString &name, const EventChange &change);
    void setDewSectionVisible(bool editors, bool line);
    void connectEditor(const EventDialog *editor, bool isVirtual);

    Ui::ProgRangeDialog *ui;
    // The virtual channels this page put in edit mode for the channel it is bound to.
    QList<QPointer<IChannel>> editedVirtuals;
};
