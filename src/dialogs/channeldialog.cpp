#include "dialogs/channeldialog.h"

#include "channels/channelwindows.h"
#include "channels/ichannel.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/channelcolordialog.h"
#include "dialogs/channelcommentdialog.h"
#include "dialogs/channellogdialog.h"
#include "dialogs/channelrangedialog.h"
#include "dialogs/channelvalueslogdialog.h"
#include "dialogs/prograngedialog.h"
#include "ui_channeldialog.h"
#include "users/user.h"

ChannelDialog::ChannelDialog(QWidget *parent) : IBaseDialog(parent), ui(new Ui::ChannelDialog)
{
    ui->setupUi(this);
    User::connectCurrentUserChanged(this, SLOT(applyRights()));
}

ChannelDialog::~ChannelDialog()
{
    if (channel)
        disconnect(channel, nullptr, this, nullptr);
    delete ui;
}

QList<ChannelPage *> ChannelDialog::pages() const
{
    return {ui->baseSetupPage,       ui->rangeSetupPage, ui->progRangePage,     ui->logSetupPage,
            ui->channelLogSetupPage, ui->colorSetupPage, ui->channelCommentPage};
}

void ChannelDialog::setChannel(IChannel *newChannel)
{
    if (channel)
        disconnect(channel, nullptr, this, nullptr);
    channel = newChannel;
    updatePending = false;
    if (channel) {
        // Notices are coalesced: one refresh from the event loop however many arrived.
        connect(channel, &IDBParamContainer::changed, this, &ChannelDialog::scheduleUpdate,
                Qt::UniqueConnection);
        connect(channel, &IDBParamContainer::lastTimeChanged, this,
                &ChannelDialog::updateBaseSetupPage,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(channel, &IDBParamContainer::deleted, this, &ChannelDialog::channelDeleted,
                Qt::UniqueConnection);
        connect(channel, &QObject::destroyed, this, &ChannelDialog::channelDeleted,
                Qt::UniqueConnection);
    }
    const bool editable = User::currentUser()->canEditDevices();
    for (ChannelPage *page : pages()) {
        page->setChannel(channel);
        page->setEditable(editable);
    }
}

void ChannelDialog::scheduleUpdate()
{
    if (updatePending)
        return;
    updatePending = true;
    QMetaObject::invokeMethod(this, &ChannelDialog::updateChannel, Qt::QueuedConnection);
}

void ChannelDialog::updateChannel()
{
    updatePending = false;
    if (!channel || !isVisible())
        return;
    // The sensor-log and comment pages follow only their binding.
    for (ChannelPage *page : {static_cast<ChannelPage *>(ui->baseSetupPage),
                              static_cast<ChannelPage *>(ui->rangeSetupPage),
                              static_cast<ChannelPage *>(ui->progRangePage),
                              static_cast<ChannelPage *>(ui->logSetupPage),
                              static_cast<ChannelPage *>(ui->colorSetupPage)})
        page->channelChanged();
}

void ChannelDialog::updateBaseSetupPage()
{
    if (channel)
        ui->baseSetupPage->channelChanged();
}

void ChannelDialog::applyRights()
{
    const bool editable = User::currentUser()->canEditDevices();
    for (ChannelPage *page : pages())
        page->setEditable(editable);
    if (channel && isVisible())
        updateChannel();
}

void ChannelDialog::channelDeleted()
{
    channel = nullptr;
    updatePending = false;
    for (ChannelPage *page : pages())
        page->setChannel(nullptr);
}

void ChannelDialog::save()
{
    saveChannel();
}

bool ChannelDialog::saveChannel()
{
    if (!channel || !User::currentUser()->canEditDevices())
        return false;
    // The thresholds first: a refused threshold stops the save before the name is written.
    const QList<ChannelPage *> order
        = {ui->rangeSetupPage, ui->progRangePage,       ui->baseSetupPage,
           ui->logSetupPage,   ui->channelLogSetupPage, ui->channelCommentPage};
    for (ChannelPage *page : order) {
        if (!page->check())
            return false;
    }
    for (ChannelPage *page : order)
        page->save();
    return true;
}

namespace {
// One window for all channels, made on first use; it has no parent and lives as long as the
// program.
const bool channelDialogMakerRegistered = [] {
    setChannelDialogMaker(QStringLiteral("channel"), [](IChannel *channel) -> IBaseDialog * {
        ChannelDialog *dialog = IBaseDialog::sharedInstance<ChannelDialog>();
        dialog->setChannel(channel);
        return dialog;
    });
    return true;
}();
} // namespace
