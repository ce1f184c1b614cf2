#pragma once

#include "dialogs/channelwindow.h"

class DiscreteChannel;

namespace Ui {
class DiscreteChannelDialog;
}

// The settings window of discrete channels: one window for all of them, bound to the channel
// whose editor was asked for last. Six pages in tabs (four shared with the channel settings
// window) and, under them, the button that makes the channel's device reset a latched input
// at its next request cycle. The device editors show it below their tabs and save it with
// the device.
class DiscreteChannelDialog : public ChannelWindow
{
    Q_OBJECT
public:
    explicit DiscreteChannelDialog(QWidget *parent = nullptr);
    ~DiscreteChannelDialog() override;

    // Binds the window and its pages to the channel (null leaves the pages as they are, the
    // icons page empty). Never shows the window: the host does.
    void setChannel(DiscreteChannel *channel);
    DiscreteChannel *getChannel() const;

public slots:
    // The bound channel changed: the pages in view refresh, the icons page always.
    void updateChannel() override;
    // Resets the latched input, when the current user holds the right (asked at each click).
    void on_clrFixedButton_clicked();

protected:
    QList<ChannelPage *> pages() const override;
    ChannelPage *basePage() const override;
    void rightsChanged() override;

private:
    Ui::DiscreteChannelDialog *ui;
};
