/*
 * Shows how much of a wireless sensor's log is loaded and edits the number of records per request.
 * refresh() finds out whether the bound channel hangs on a wireless gateway, switches the page
 * between its fields and a notice, and then fills and highlights the fields. The start of an edit
 * sets the edit flag of the selected channels, and save() writes the box to those on a gateway and
 * clears the flag.
 */
#include "dialogs/channellogdialog.h"

#include "channels/ichannel.h"
#include "polling/veltorfdevice.h"
#include "ui_channellogdialog.h"

#include <QSignalBlocker>

const QString ChannelLogDialog::wirelessOnlyNotice
    = QStringLiteral("Опции журнала доступны только для беспроводных датчиков");

namespace {
int shownCount(int stored)
{
    return qMax(stored, 0);
}
// Turns a last record number counted from 0 into a count: -1 shows 0, 0 shows 1 and 41 shows 42.
int shownLoaded(int stored)
{
    return stored < 0 ? 0 : stored + 1;
}
// Both ends are handled alike: 100 stays 100, while 101 and -1 show 0.
int shownPercent(int stored)
{
    return stored < 0 || stored > 100 ? 0 : stored;
}

template<typename Read> bool allEqual(const QList<IChannel *> &channels, Read read)
{
    // For an empty list the body does not run, so first() is not called and the result is true.
    for (IChannel *c : channels) {
        if (read(c) != read(channels.first()))
            return false;
    }
    return true;
}
} // namespace

ChannelLogDialog::ChannelLogDialog(QWidget *parent)
    : ChannelPage(parent), ui(new Ui::ChannelLogDialog)
{
    ui->setupUi(this);
    // The two calls serve different moments: watch() reports the first press or key, before a
    // value changes, and trackEdits() marks the box once its value has changed.
    watch({ui->edt_MaxCountRecLogToReadFromNode});
    trackEdits(ui->edt_MaxCountRecLogToReadFromNode);
}

ChannelLogDialog::~ChannelLogDialog()
{
    delete ui;
}

// The channel must not be null; a null device gives false.
bool ChannelLogDialog::onGateway(const IChannel *channel)
{
    return qobject_cast<VeltoRfDevice *>(channel->getDevice()) != nullptr;
}

void ChannelLogDialog::setChannel(IChannel *newChannel)
{
    // This has to come before the base call, after which channel() already returns the new
    // channel.
    if (IChannel *old = channel())
        disconnect(old, nullptr, this, nullptr);
    if (newChannel)
        connect(newChannel, &IChannel::logUpdated, this, &ChannelPage::channelChanged,
                Qt::UniqueConnection);
    ChannelPage::setChannel(newChannel);
}

void ChannelLogDialog::setEditable(bool editable)
{
    // Uses the flag set by the last refresh(), which calls this method again when the flag flips.
    ui->edt_MaxCountRecLogToReadFromNode->setEnabled(wireless && editable);
    for (QWidget *widget : std::initializer_list<QWidget *> {
             ui->edt_MaxCountRecLogToReadFromNode, ui->progressLoadLog, ui->lbl_NodeLogStartRecord,
             ui->lbl_NodeLogCountRecord, ui->lbl_NodeLogRecordLoadedInDb, ui->label_lognumbersnode,
             ui->label_maxRecordToRead, ui->label_progress_bar, ui->label_store_to_db})
        widget->setVisible(wireless);
    // This label stays visible in both states, as it carries either the caption or the notice.
    ui->label_startlognode->setText(wireless ? QStringLiteral("Начало журнала датчика с записи")
                                             : wirelessOnlyNotice);
}

void ChannelLogDialog::refresh()
{
    IChannel *bound = channel();
    if (!bound)
        return;
    const bool wasWireless = wireless;
    wireless = onGateway(bound);
    if (wireless != wasWireless)
        setEditable(canEditDevices());
    if (!wireless)
        return;
    // Without the blocker setValue() would mark the box as touched, and the next save would write
    // a value nobody typed to the whole selection.
    const QSignalBlocker blocker(ui->edt_MaxCountRecLogToReadFromNode);
    QSpinBox *perRequest = ui->edt_MaxCountRecLogToReadFromNode;
    ui->lbl_NodeLogStartRecord->setText(QString::number(shownCount(bound->getLogNodeStartID())));
    ui->lbl_NodeLogCountRecord->setText(
        QString::number(shownCount(bound->getLogNodeLastRecordNumInNode())));
    ui->lbl_NodeLogRecordLoadedInDb->setText(
        QString::number(shownLoaded(bound->getLogNodeLastRecordNumInDb())));
    ui->progressLoadLog->setValue(shownPercent(bound->getLogPercentLoaded()));
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty()) {
        if (!isTouched(perRequest))
            perRequest->setValue(bound->getRfLogCountRecordToTransmit());
        return;
    }
    // From here the first selected channel, which need not be the bound one, supplies the box and
    // the progress; the three labels keep the bound channel's numbers.
    IChannel *first = channels.first();
    // A box the user changed keeps what was typed until the save or the next binding.
    if (!isTouched(perRequest))
        perRequest->setValue(first->getRfLogCountRecordToTransmit());
    ui->progressLoadLog->setValue(shownPercent(first->getLogPercentLoaded()));
    setHighlighted(perRequest, !allEqual(channels, [](IChannel *c) {
                       return c->getRfLogCountRecordToTransmit();
                   }));
    // Shown values are compared, not stored ones: -5 and 150 both show 0 and so are not
    // highlighted.
    setHighlighted(ui->progressLoadLog, !allEqual(channels, [](IChannel *c) {
                       return shownPercent(c->getLogPercentLoaded());
                   }));
    setHighlighted(ui->lbl_NodeLogRecordLoadedInDb, !allEqual(channels, [](IChannel *c) {
                       return shownLoaded(c->getLogNodeLastRecordNumInDb());
                   }));
    setHighlighted(ui->lbl_NodeLogCountRecord, !allEqual(channels, [](IChannel *c) {
                       return shownCount(c->getLogNodeLastRecordNumInNode());
                   }));
}

void ChannelLogDialog::save()
{
    QSpinBox *perRequest = ui->edt_MaxCountRecLogToReadFromNode;
    const QList<IChannel *> channels = selectedChannels();
    if (channels.isEmpty() || !isTouched(perRequest) || !canEditDevices())
        return;
    const int value = perRequest->value();
    bool written = false;
    for (IChannel *c : channels) {
        // Ends the edit state set by editStarted(), also for channels that are skipped below.
        c->setEditMode(false);
        // Only a wireless sensor has a log to read in portions.
        if (!onGateway(c) || c->getRfLogCountRecordToTransmit() == value)
            continue;
        c->setRfLogCountRecordToTransmit(value);
        emit c->changed();
        written = true;
    }
    // Must precede refresh(), which leaves a touched box alone.
    forgetTouched();
    if (written && isVisible())
        refresh();
}

void ChannelLogDialog::editStarted()
{
    for (IChannel *c : selectedChannels())
        c->setEditMode(true);
}
