/*
 * Connects one channel's notices to a set of pages supplied by the derived window. A change goes
 * through scheduleUpdate() and the event loop to runUpdate() and then updateChannel(), while a
 * last-time notice goes to the base page alone. bindChannel() releases the old channel before it
 * connects the new one and passes channel and rights to each page.
 */
#include "dialogs/channelwindow.h"

#include "channels/ichannel.h"
#include "dialogs/channelpage.h"
#include "users/user.h"

ChannelWindow::ChannelWindow(QWidget *parent) : IBaseDialog(parent)
{
    User::connectCurrentUserChanged(this, SLOT(applyRights()));
}

ChannelWindow::~ChannelWindow()
{
    dropChannel();
}

void ChannelWindow::dropChannel()
{
    if (bound)
        disconnect(bound, nullptr, this, nullptr);
    // Without this reset a notice pending for the old channel could hold back the first one of the
    // new channel.
    updatePending = false;
}

void ChannelWindow::bindChannel(IChannel *channel)
{
    dropChannel();
    bound = channel;
    if (channel) {
        connect(channel, &IDBParamContainer::changed, this, &ChannelWindow::scheduleUpdate,
                Qt::UniqueConnection);
        connect(channel, &IDBParamContainer::lastTimeChanged, this,
                &ChannelWindow::updateBaseSetupPage,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(channel, &IDBParamContainer::deleted, this, &ChannelWindow::channelDeleted,
                Qt::UniqueConnection);
        // Covers a channel destroyed without the deleted signal. The QPointer already reads null
        // by then, so dropChannel() does not touch the dying object.
        connect(channel, &QObject::destroyed, this, &ChannelWindow::channelDeleted,
                Qt::UniqueConnection);
    }
    const bool editable = User::currentUser()->canEditDevices();
    for (ChannelPage *page : pages()) {
        page->setChannel(channel);
        page->setEditable(editable);
    }
    rightsChanged();
}

void ChannelWindow::scheduleUpdate()
{
    // Notices are coalesced: one refresh from the event loop however many arrived.
    if (updatePending)
        return;
    updatePending = true;
    QMetaObject::invokeMethod(this, &ChannelWindow::runUpdate, Qt::QueuedConnection);
}

void ChannelWindow::runUpdate()
{
    // Cleared before the update, so that a change raised during it schedules another one.
    updatePending = false;
    updateChannel();
}

void ChannelWindow::updateBaseSetupPage()
{
    if (bound)
        basePage()->channelChanged();
}

void ChannelWindow::applyRights()
{
    const bool editable = User::currentUser()->canEditDevices();
    for (ChannelPage *page : pages())
        page->setEditable(editable);
    rightsChanged();
    if (bound && isVisible())
        updateChannel();
}

void ChannelWindow::channelDeleted()
{
    dropChannel();
    bound = nullptr;
    for (ChannelPage *page : pages())
        page->setChannel(nullptr);
}

bool ChannelWindow::currentUserMayEdit() const
{
    return User::currentUser()->canEditDevices();
}

void ChannelWindow::save()
{
    saveChannel();
}

bool ChannelWindow::saveChannel()
{
    if (!bound || !mayWriteNow())
        return false;
    const QList<ChannelPage *> order = savedPages();
    // The checks need a loop of their own: a refusal by the last page must come before the first
    // page has written.
    for (ChannelPage *page : order) {
        if (!page->check())
            return false;
    }
    for (ChannelPage *page : order)
        page->save();
    return true;
}
