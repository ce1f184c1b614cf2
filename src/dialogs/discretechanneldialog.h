#pragma once

#include "mainwindow/ibasedialog.h"

#include <QPointer>

class DiscreteChannel;

// The settings window of discrete channels: one window, bound to the channel it was last
// opened for.
class DiscreteChannelDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit DiscreteChannelDialog(QWidget *parent = nullptr);
    ~DiscreteChannelDialog() override;

    // Binds the window to the channel (null unbinds).
    void setChannel(DiscreteChannel *channel);
    DiscreteChannel *getChannel() const;
    // The pages write nothing.
    void save() override;

private:
    // The channel may be deleted while the window stays.
    QPointer<DiscreteChannel> channel;
};
