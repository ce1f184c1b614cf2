#pragma once

#include "dialogs/channelpage.h"

namespace Ui {
class ChannelValuesLogDialog;
}

// The value-saving page ("Соединение"): after how long a silent sensor counts as lost, the
// shortest and longest period between two stored values, and the lost event, for every
// selected channel. The event's edits are written at once; the periods by save().
class ChannelValuesLogDialog : public ChannelPage
{
    Q_OBJECT
public:
    explicit ChannelValuesLogDialog(QWidget *parent = nullptr);
    ~ChannelValuesLogDialog() override;

    void setChannel(IChannel *channel) override;
    void setEditable(bool editable) override;
    void refresh() override;
    // Refuses a longest period below the shortest one that any selected channel would hold.
    bool check() override;
    void save() override;

public slots:
    // The lost event's editor: each edit goes at once into every selected channel's event.
    void CmbTypeActivated(const QString &name, int index);
    void ChkAutoAckActivated(const QString &name, bool checked);
    void ChkDeactivatedEnable(const QString &name, bool checked);
    void MessageEdit(const QString &name, const QString &text);
    void DeactivateMessageEdit(const QString &name, const QString &text);
    void editFrmEventIsProgress();

protected:
    void editStarted() override;

private:
    void changeLostEvents(const EventChange &change);

    Ui::ChannelValuesLogDialog *ui;
};
