#pragma once

#include "dialogs/channelpage.h"

namespace Ui {
class ChannelLogDialog;
}

// The sensor log page ("Журнал"): how far the gateway has loaded a wireless sensor's log into
// the database, and how many records it asks the sensor for in one request. Only channels of
// wireless gateways have such a log; for the others the page says so.
class ChannelLogDialog : public ChannelPage
{
    Q_OBJECT
public:
    static const QString wirelessOnlyNotice;

    explicit ChannelLogDialog(QWidget *parent = nullptr);
    ~ChannelLogDialog() override;

    void setChannel(IChannel *channel) override;
    void setEditable(bool editable) override;
    // Shows the gateway's counts as a sensor can have them (negative counts as 0, a share
    // above 100 as 0) and stores nothing.
    void refresh() override;
    void save() override;

protected:
    void editStarted() override;

private:
    static bool onGateway(const IChannel *channel);

    Ui::ChannelLogDialog *ui;
    bool wireless = false;
};
