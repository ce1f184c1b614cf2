#pragma once

#include "mainwindow/ibasedialog.h"
#include "setup/filledboxes.h"

#include <QPointer>

#include <memory>

namespace Ui {
class VeltoDeviceDialog;
}

class BaseDeviceDialog;
class ChannelEditorArea;
class IChannel;
class ModbusDeviceDialog;
class VeltoDevice;

// The editor of a wired sensor instrument: the device header, its Modbus connection and its
// poll periods in three tabs, below them the editor of one of its channels, and the apply
// button. One editor serves the whole program; the main window binds it to the instrument
// (and the channel it was opened from) through setEditObjects.
class VeltoDeviceDialog : public IBaseDialog
{
    Q_OBJECT
public:
    explicit VeltoDeviceDialog(QWidget *parent = nullptr);
    ~VeltoDeviceDialog() override;

    // The one editor of the program, made on first request without a parent.
    static VeltoDeviceDialog *instance();

    // Header, connection, the shown channel's editor, then the three periods; nothing
    // without a device or without the right to edit devices.
    void save() override;
    bool currentUserMayEdit() const override;
    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setDevice(VeltoDevice *device);
    void setChannel(IChannel *channel);
    VeltoDevice *device() const { return m_device.data(); }
    // The channel editor shown in the lower area; null while the empty page is shown.
    QWidget *channelEditor() const;
    BaseDeviceDialog *header() const;
    ModbusDeviceDialog *connectionEditor() const;

public slots:
    void update();
    void deleted();
    void onUserChanged();

private slots:
    void on_btnRefresh_clicked();
    void on_okButton_clicked();

private:
    std::unique_ptr<Ui::VeltoDeviceDialog> ui;
    QPointer<VeltoDevice> m_device;
    std::unique_ptr<ChannelEditorArea> channelArea;
    FilledBoxes periods;
    // The next update fills every box, changed or not: set by binding.
    bool fillAll = true;
};
