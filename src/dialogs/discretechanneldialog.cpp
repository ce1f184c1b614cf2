#include "dialogs/discretechanneldialog.h"

#include "channels/channelwindows.h"
#include "channels/discretechannel.h"
#include "dialogs/basechanneldialog.h"
#include "dialogs/channelcommentdialog.h"
#include "dialogs/channeliconsdialog.h"
#include "dialogs/channellogdialog.h"
#include "dialogs/channelvalueslogdialog.h"
#include "dialogs/discretechanneleventdialog.h"
#include "ui_discretechanneldialog.h"
#include "users/user.h"

DiscreteChannelDialog::DiscreteChannelDialog(QWidget *parent)
    : ChannelWindow(parent), ui(new Ui::DiscreteChannelDialog)
{
    ui->setupUi(this);
    // Shown for every discrete channel, whatever the channel says of its button.
    ui->fixedDiscreteFrame->setVisible(true);
    rightsChanged();
}

DiscreteChannelDialog::~DiscreteChannelDialog()
{
    delete ui;
}

QList<ChannelPage *> DiscreteChannelDialog::pages() const
{
    // Also the order of checking and saving: the sensor-log and comment pages are bound and
    // editable here, so their edits are saved too.
    return {ui->baseSetupPage,       ui->eventsSetupPage, ui->logSetupPage,
            ui->channelLogSetupPage, ui->iconsSetupPage,  ui->channelCommentPage};
}

ChannelPage *DiscreteChannelDialog::basePage() const
{
    return ui->baseSetupPage;
}

DiscreteChannel *DiscreteChannelDialog::getChannel() const
{
    return qobject_cast<DiscreteChannel *>(boundChannel());
}

void DiscreteChannelDialog::setChannel(DiscreteChannel *channel)
{
    bindChannel(channel);
}

void DiscreteChannelDialog::rightsChanged()
{
    ui->clrFixedButton->setEnabled(User::currentUser()->canClearFixedDiscrete());
}

void DiscreteChannelDialog::updateChannel()
{
    if (!getChannel())
        return;
    // The icons follow the channel also while hidden, so that a save never hands back
    // pictures the channel no longer has; the other pages refresh when in view.
    ui->iconsSetupPage->refresh();
    if (!isVisible())
        return;
    // The sensor-log page follows its channel's log notice, the comment only its binding.
    for (ChannelPage *page : {static_cast<ChannelPage *>(ui->baseSetupPage),
                              static_cast<ChannelPage *>(ui->eventsSetupPage),
                              static_cast<ChannelPage *>(ui->logSetupPage)})
        page->channelChanged();
}

void DiscreteChannelDialog::on_clrFixedButton_clicked()
{
    DiscreteChannel *channel = getChannel();
    if (!channel || !User::currentUser()->canClearFixedDiscrete())
        return;
    channel->clearFixed();
}

namespace {
// One window for all discrete channels, made on first use; it has no parent and lives as long
// as the program.
const bool discreteDialogMakerRegistered = [] {
    setChannelDialogMaker(QStringLiteral("discreteChannel"),
                          [](IChannel *channel) -> IBaseDialog * {
                              auto *dialog = IBaseDialog::sharedInstance<DiscreteChannelDialog>();
                              dialog->setChannel(qobject_cast<DiscreteChannel *>(channel));
                              return dialog;
                          });
    return true;
}();
} // namespace
