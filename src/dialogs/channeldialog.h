#pragma once

#include "mainwindow/ibasedialog.h"

#include <QList>
#include <QPointer>

class ChannelPage;
class IChannel;

namespace Ui {
class ChannelDialog;
}

// The settings window of a measuring channel: one window for all channels, a tab per aspect
// of the channel. It is bound to the channel whose editor was asked for last; the pages edit
// the whole channel selection. The device editors show it below their tabs and save it with
// the device.
class ChannelDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit ChannelDialog(QWidget *parent = nullptr);
    ~ChannelDialog() override;

    // Binds the window and its pages to the channel (null leaves the pages as they are).
    // Never shows the window: the host does.
    virtual void setChannel(IChannel *channel);
    IChannel *getChannel() const { return channel.data(); }
    // Every page's refusal is checked before any page writes; a refusal writes nothing.
    void save() override;
    // As save(), telling whether the edits were saved.
    bool saveChannel();

public slots:
    // The bound channel changed: the page in view refreshes.
    void updateChannel();
    // Only the node's last-answer time changed: the basic page refreshes when in view.
    void updateBaseSetupPage();

private slots:
    void scheduleUpdate();
    void applyRights();
    void channelDeleted();

private:
    // The pages in the order of binding and saving.
    QList<ChannelPage *> pages() const;

    Ui::ChannelDialog *ui;
    // The channel may be deleted while the window stays.
    QPointer<IChannel> channel;
    bool updatePending = false;
};
