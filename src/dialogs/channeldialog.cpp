#include "dialogs/channeldialog.h"

#include "channels/ichannel.h"

ChannelDialog::ChannelDialog(QWidget *parent) : IBaseDialog(parent) { }

ChannelDialog::~ChannelDialog() = default;

void ChannelDialog::setChannel(IChannel *newChannel)
{
    channel = newChannel;
}

void ChannelDialog::save() { }
