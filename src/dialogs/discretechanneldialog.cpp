#include "dialogs/discretechanneldialog.h"

#include "channels/channelwindows.h"
#include "channels/discretechannel.h"

#include <QPointer>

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

namespace {
// One window for all discrete channels, kept while the program runs.
const bool discreteDialogMakerRegistered = [] {
    setChannelDialogMaker(QStringLiteral("discreteChannel"),
                          [](IChannel *channel) -> IBaseDialog * {
                              static QPointer<DiscreteChannelDialog> dialog;
                              if (!dialog)
                                  dialog = new DiscreteChannelDialog();
                              dialog->setChannel(qobject_cast<DiscreteChannel *>(channel));
                              return dialog.data();
                          });
    return true;
}();
} // namespace
