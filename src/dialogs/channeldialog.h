#pragma once

#include "dialogs/channelwindow.h"

class IChannel;

namespace Ui {
class ChannelDialog;
}

// The settings window of a measuring channel: one window for all channels, a tab per aspect
// of the channel. It is bound to the channel whose editor was asked for last; the pages edit
// the whole channel selection. The device editors show it below their tabs and save it with
// the device.
class ChannelDialog : public ChannelWindow
{
    Q_OBJECT
public:
    explicit ChannelDialog(QWidget *parent = nullptr);
    ~ChannelDialog() override;

    // Binds the window and its pages to the channel (null leaves the pages as they are).
    // Never shows the window: the host does.
    virtual void setChannel(IChannel *channel);
    IChannel *getChannel() const { return boundChannel(); }

public slots:
    // The bound channel changed: the page in view refreshes.
    void updateChannel() override;

protected:
    QList<ChannelPage *> pages() const override;
    QList<ChannelPage *> savedPages() const override;
    ChannelPage *basePage() const override;

private:
    Ui::ChannelDialog *ui;
};
