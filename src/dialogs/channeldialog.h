#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

class IChannel;

// The settings window of a channel. One window serves every channel: it is bound to the
// channel it is opened for.
class ChannelDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit ChannelDialog(QWidget *parent = nullptr);
    ~ChannelDialog() override;

    // Binds the window to the channel (null unbinds).
    virtual void setChannel(IChannel *channel);
    IChannel *getChannel() const { return channel.data(); }
    // The pages write nothing.
    void save() override;

private:
    // The channel may be deleted while the window stays.
    QPointer<IChannel> channel;
};
