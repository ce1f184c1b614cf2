#pragma once

#include "mainwindow/ibasedialog.h"

#include <QList>
#include <QPointer>

class ChannelPage;
class IChannel;

// What the settings windows of channels share: one window for the program, bound to the
// channel whose editor was asked for last, a tab per page. The window follows its channel's
// change notices (coalesced into one refresh from the event loop), lets go of a channel that
// is deleted, follows the current user's right to edit devices, and saves in two passes:
// every page's check first, then, when none refused, every page's save.
class ChannelWindow : public IBaseDialog
{
    Q_OBJECT
public:
    explicit ChannelWindow(QWidget *parent = nullptr);
    ~ChannelWindow() override;

    // Every page's refusal is checked before any page writes; a refusal writes nothing.
    void save() override;
    bool currentUserMayEdit() const override;
    // As save(), telling whether the edits were saved.
    bool saveChannel();

public slots:
    // The bound channel changed: the pages refresh as the window decides.
    virtual void updateChannel() = 0;
    // Only the node's last-answer time changed: the basic page refreshes when in view.
    void updateBaseSetupPage();

protected:
    // Binds the window and its pages to the channel (null leaves the pages as they are).
    // Never shows the window: the host does.
    void bindChannel(IChannel *channel);
    IChannel *boundChannel() const { return bound.data(); }
    // The pages in the order of binding.
    virtual QList<ChannelPage *> pages() const = 0;
    // The pages in the order of checking and saving.
    virtual QList<ChannelPage *> savedPages() const { return pages(); }
    virtual ChannelPage *basePage() const = 0;
    // After a binding and after a change of the current user.
    virtual void rightsChanged() { }

private slots:
    void scheduleUpdate();
    void runUpdate();
    void applyRights();
    void channelDeleted();

private:
    void dropChannel();

    // The channel may be deleted while the window stays.
    QPointer<IChannel> bound;
    bool updatePending = false;
};
