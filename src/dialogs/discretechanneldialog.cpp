#include "dialogs/discretechanneldialog.h"

#include "channels/discretechannel.h"

DiscreteChannelDialog::DiscreteChannelDialog(QWidget *parent) : IBaseDialog(parent) { }

DiscreteChannelDialog::~DiscreteChannelDialog() = default;

void DiscreteChannelDialog::setChannel(DiscreteChannel *newChannel)
{
    channel = newChannel;
}

DiscreteChannel *DiscreteChannelDialog::getChannel() const
{
    return channel.data();
}

void DiscreteChannelDialog::save() { }
