#include "dialogs/channeldialog.h"

#include "channels/channelwindows.h"
#include "channels/ichannel.h"

ChannelDialog::ChannelDialog(QWidget *parent) : IBaseDialog(parent) { }

ChannelDialog::~ChannelDialog() = default;

void ChannelDialog::setChannel(IChannel *newChannel)
{
    channel = newChannel;
}

void ChannelDialog::save() { }

namespace {
// One window for all channels, made on first use; it has no parent and lives as long as the
// program.
const bool channelDialogMakerRegistered = [] {
    setChannelDialogMaker(QStringLiteral("channel"), [](IChannel *channel) -> IBaseDialog * {
        static ChannelDialog *dialog = nullptr;
        if (!dialog)
            dialog = new ChannelDialog();
        dialog->setChannel(channel);
        return dialog;
    });
    return true;
}();
} // namespace
