#pragma once

#include "dialogs/channelpage.h"

#include <QDate>
#include <QDateTime>
#include <QPointer>
#include <QTimer>

class RssiGraphDialog;

namespace Ui {
class BaseChannelDialog;
}

// The basic page ("Основные"): name, kind, sensor serial, on/off state and the end of the
// sensor's verification of every channel, and for the channels of wireless gateways the
// node's intervals, signal, battery and low-battery event and the age of its last answer.
class BaseChannelDialog : public ChannelPage
{
    Q_OBJECT
public:
    explicit BaseChannelDialog(QWidget *parent = nullptr);
    ~BaseChannelDialog() override;

    void setChannel(IChannel *channel) override;
    void setEditable(bool editable) override;
    void refresh() override;
    void save() override;

    // What the indicators show, by the node's readings.
    struct Shown
    {
        QString text;
        QString style;
    };
    // The battery voltage in hundredths of a volt (above 0); the style is empty when the
    // label keeps its own.
    static Shown batteryText(int hundredthsOfVolt);
    static Shown signalText(int level);
    static Shown lastAnswerText(int seconds);
    // The charge in percent, 1..100.
    static double batteryCharge(int hundredthsOfVolt);

    static const QString &specialCharsNote();

    // The radio-signal graph of the page: one window, a child of the page, made at the first
    // "Журнал" (null until then).
    RssiGraphDialog *rssiGraphWindow() const;
    // Opens the graph of the bound channel, or raises the one open and binds it to the
    // bound channel.
    void openRssiGraph();
    // Loads the node's signal history of the graph window's channel for the days from..to
    // and draws it there: from the local node log, or on a client workstation from the
    // serving workstation, whose answer comes later (on_newDataRssi).
    void on_newRssiRangeLogNeed(QDate from, QDate to);
    // A channel's history record was filled from the serving workstation: drawn when it is
    // the answer to the page's open request (its channel and range), else left alone.
    void on_newDataRssi();
    // How long the page waits for the serving workstation's answer, in ms.
    static constexpr int rssiAnswerTimeoutMs = 60000;

public slots:
    void changeStateSwitchOnButtonClicked();
    void changeStateSwitchOffButtonClicked();

private slots:
    void on_changeStateButton_clicked();
    void on_edtIntervalMeasure_valueChanged(int value);
    void on_edtIntervalMeasure_editingFinished();
    void on_edtIntervalRf_valueChanged(int value);
    void on_edtIntervalRf_editingFinished();
    void on_chkInverseSerialNumber_clicked(bool checked);
    void on_edtMinBattValueEvent_editingFinished();
    void on_chkBatteryEvent_clicked(bool checked);
    void on_chkEndDateValidate_clicked(bool checked);
    void on_edtDateEndValidate_editingFinished();
    void on_btnRssiGraph_clicked();

protected:
    void editStarted() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Whether the bound channel's device is a wireless gateway.
    bool onGateway() const;
    static bool onGateway(const IChannel *channel);
    void refreshWireless(IChannel *bound);
    void refreshSelection(IChannel *bound, const QList<IChannel *> &channels);
    void setWirelessVisible(const QList<QWidget *> &shown);
    QList<QWidget *> wirelessWidgets() const;

    Ui::BaseChannelDialog *ui;
    // From the first press or key in a watched editor to the next binding or save.
    bool editing = false;
    // What the on/off button does: switch on (or off) every selected channel.
    bool switchesOn = true;

    // Forgets the request to the serving workstation (answer taken, superseded or timed out).
    void forgetRssiRequest();

    QPointer<RssiGraphDialog> rssiGraph;
    // The history asked from the serving workstation and not answered yet.
    struct RssiRequest
    {
        QPointer<IChannel> channel;
        int channelId = 0;
        QDateTime from;
        QDateTime to;
    };
    RssiRequest rssiRequest;
    QTimer rssiAnswerTimer;
};
