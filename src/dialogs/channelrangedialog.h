#pragma once

#include "dialogs/channelpage.h"

namespace Ui {
class ChannelRangeDialog;
}

// The hardware threshold page ("Аппаратный порог"): what the measuring device does at its
// thresholds for every selected channel: the thresholds the program keeps for the device and
// whether the device takes them or the sensor's, the relay mode and number, the alarm delay
// and synchronisation, and the two device-threshold events. A save writes the edited fields
// and raises the write requests that the device's next request cycle carries out.
class ChannelRangeDialog : public ChannelPage
{
    Q_OBJECT
public:
    static const QString minEventName;
    static const QString maxEventName;
    static const QString lockedTitle;
    static const QString lockedStyle;

    explicit ChannelRangeDialog(QWidget *parent = nullptr);
    ~ChannelRangeDialog() override;

    void setEditable(bool editable) override;
    void refresh() override;
    // Refuses a minimum above the maximum that any channel would hold.
    bool check() override;
    void save() override;

    // A stored threshold in the box: its minimum ("---") for a value the 16-bit device word
    // cannot hold.
    static void showDeviceThreshold(QDoubleSpinBox *box, int stored);
    // The journal fragments of the relay modes and numbers.
    static QString relayModeFragment(int mode);
    static QString relayNumberFragment(int number);

signals:
    void editIsFinish();

public slots:
    void CmbTypeActivated(const QString &name, int index);
    void ChkAutoAckActivated(const QString &name, bool checked);
    void MessageEdit(const QString &name, const QString &text);
    void ChkDeactivatedEnable(const QString &name, bool checked);
    void DeactivateMessageEdit(const QString &name, const QString &text);

protected:
    void editStarted() override;

private:
    void changeDeviceEvents(const QString &name, const EventChange &change);
    // Writes one channel's edited fields; true when it journaled a change.
    bool saveChannel(IChannel *channel);

    Ui::ChannelRangeDialog *ui;
};
