#pragma once

#include "setup/filledboxes.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class ModbusDeviceDialog;
}

class ModbusDevice;
class QEvent;

// The polling settings of a Modbus device: the connection it is polled on, its Modbus
// address, the lost-request period and the repeat count. The device editors embed it as
// their child "modbusDeviceDialog", bind it to the device they show and call save() from
// their own save action.
class ModbusDeviceDialog : public QWidget
{
    Q_OBJECT
public:
    explicit ModbusDeviceDialog(QWidget *parent = nullptr);
    ~ModbusDeviceDialog() override;

    // Binds the editor to a Modbus device, or to none for any other object or null.
    void setDevice(QObject *device);
    ModbusDevice *device() const { return m_device.data(); }
    // Writes the values the user changed into the device: connection first, so that the
    // address is checked against the new connection, then address, lost-request period and
    // repeats; an untouched editor leaves the stored value as it is, also one outside the
    // editor's range. Nothing is written without a device or without the right to edit
    // devices.
    void save();
    // Set by a mouse or key press of a user who may edit devices; save() clears it.
    bool isModified() const { return modified; }

public slots:
    void deviceChanged();
    void deviceDeleted();
    // Enables the editors only for a user who may edit devices; runs at every binding and
    // whenever the current user changes.
    void updateEditEnabled();
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QWidget *> editors() const;

    std::unique_ptr<Ui::ModbusDeviceDialog> ui;
    QPointer<ModbusDevice> m_device;
    bool modified = false;
    // What the editors were filled with; a refresh of the device leaves a changed editor
    // alone.
    FilledBoxes filled;
    int filledServiceId = 0;
    bool fillAll = true;
};
