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

ChannelDialog::ChannelDialog(QWidget *parent) : ChannelWindow(parent), ui(new Ui::ChannelDialog)
{
    ui->setupUi(this);
}

ChannelDialog::~ChannelDialog()
{
    delete ui;
}

QList<ChannelPage *> ChannelDialog::pages() const
{
    return {ui->baseSetupPage,       ui->rangeSetupPage, ui->progRangePage,     ui->logSetupPage,
            ui->channelLogSetupPage, ui->colorSetupPage, ui->channelCommentPage};
}

QList<ChannelPage *> ChannelDialog::savedPages() const
{
    // The thresholds first: a refused threshold stops the save before the name is written.
    return {ui->rangeSetupPage, ui->progRangePage,       ui->baseSetupPage,
            ui->logSetupPage,   ui->channelLogSetupPage, ui->channelCommentPage};
}

ChannelPage *ChannelDialog::basePage() const
{
    return ui->baseSetupPage;
}

void ChannelDialog::setChannel(IChannel *channel)
{
    bindChannel(channel);
}

void ChannelDialog::updateChannel()
{
    if (!getChannel() || !isVisible())
        return;
    // The sensor-log and comment pages follow only their binding.
    for (ChannelPage *page : {static_cast<ChannelPage *>(ui->baseSetupPage),
                              static_cast<ChannelPage *>(ui->rangeSetupPage),
                              static_cast<ChannelPage *>(ui->progRangePage),
                              static_cast<ChannelPage *>(ui->logSetupPage),
                              static_cast<ChannelPage *>(ui->colorSetupPage)})
        page->channelChanged();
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
