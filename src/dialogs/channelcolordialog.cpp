/*
 * Drives ten colour buttons from one table whose rows pair a button with a display state and a
 * background or font flag. The constructor fills the table and wires each click to choose, while
 * refresh and setEditable loop over the same rows. A chosen colour goes to the selected channels,
 * and the page then repaints its buttons from what the channels return.
 */
#include "dialogs/channelcolordialog.h"

#include "base/messageboxes.h"
#include "channels/ichannel.h"
#include "ui_channelcolordialog.h"

ChannelColorDialog::ChannelColorDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::ChannelColorDialog)
{
    ui->setupUi(this);
    buttons = {
        {ui->btnChannelColorBkgNormal, 1, false},     {ui->btnChannelColorBkgWarning, 2, false},
        {ui->btnChannelColorBkgAlarm, 3, false},      {ui->btnChannelColorBkgOff, 0, false},
        {ui->btnChannelColorBkgDisconnect, 4, false}, {ui->btnChannelColorFntNormal, 1, true},
        {ui->btnChannelColorFntWarning, 2, true},     {ui->btnChannelColorFntAlarm, 3, true},
        {ui->btnChannelColorFntOff, 0, true},         {ui->btnChannelColorFntDisconnect, 4, true}};
    // The lambda copies its row, so a click does not depend on the loop variable.
    for (const ColorButton &which : qAsConst(buttons))
        connect(which.button, &QPushButton::clicked, this, [this, which] { choose(which); });
}

ChannelColorDialog::~ChannelColorDialog()
{
    delete ui;
}

void ChannelColorDialog::setEditable(bool editable)
{
    for (const ColorButton &which : qAsConst(buttons))
        which.button->setEnabled(editable);
}

quint32 ChannelColorDialog::colorOf(const IChannel *channel, const ColorButton &which)
{
    return which.font ? channel->getFntColor(which.state) : channel->getBkgColor(which.state);
}

QString ChannelColorDialog::buttonStyle(quint32 argb, bool same)
{
    if (!same)
        return QStringLiteral("background-color : grey ;");
    return QStringLiteral("background-color : ") + IChannel::colorToRgbaString(argb)
        + QStringLiteral(";");
}

void ChannelColorDialog::refresh()
{
    if (!channel())
        return;
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty())
        return;
    for (const ColorButton &which : qAsConst(buttons)) {
        // The first selected channel is the reference: one differing channel turns the button
        // grey, and a single selected channel always matches itself.
        const quint32 first = colorOf(channels.first(), which);
        bool same = true;
        for (IChannel *c : channels)
            same = same && colorOf(c, which) == first;
        which.button->setStyleSheet(buttonStyle(first, same));
    }
}

void ChannelColorDialog::choose(const ColorButton &which)
{
    IChannel *bound = channel();
    if (!bound || !canEditDevices())
        return;
    // The chooser starts from the bound channel's colour, even when the button is grey. Editing
    // rights are checked again afterwards, as they may change while it is open.
    const QColor chosen = messageBoxes()->getColor(QColor::fromRgba(colorOf(bound, which)), nullptr,
                                                   QString(), QColorDialog::ShowAlphaChannel);
    // A cancelled chooser writes nothing.
    if (!chosen.isValid() || !canEditDevices())
        return;
    for (IChannel *c : selectedChannels()) {
        if (which.font)
            c->setFntColor(chosen.rgba(), which.state);
        else
            c->setBkgColor(chosen.rgba(), which.state);
    }
    // A page hidden by now skips both the edit mode change and the repaint.
    if (isVisible()) {
        bound->setEditMode(false);
        refresh();
    }
}
