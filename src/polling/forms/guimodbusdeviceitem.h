#pragma once

#include "mainwindow/baseguiitemblock.h"

#include <QPointer>

class IDevice;
class QLabel;
class ModbusConnectionItem;

// The side-list block of a device: its caption on the colour of the device state, the line
// of the connection it is polled through, the device-type warning while the device answers
// as another device family, and one row per measuring channel made of the channel's own
// labels.
class GuiModbusDeviceItem : public BaseGuiItemBlock
{
    Q_OBJECT
public:
    explicit GuiModbusDeviceItem(QWidget *parent = nullptr);

    // Binds the block to the device, its channel list and its connection; called once, by
    // the device that makes the block.
    void setDevice(IDevice *device);
    IDevice *device() const { return m_device.data(); }
    ModbusConnectionItem *connectionLabel() const { return m_connectionLabel; }
    QLabel *warningLabel() const { return m_warningLabel; }

    // Devices move up and down the device list, for users who may edit devices.
    DBParamContainerList *moveList() const override;
    bool mayMove() const override;
    QString moveUpText() const override;
    QString moveDownText() const override;

public slots:
    // Follows the device's changed(): the connection the line shows (a device moved to
    // another connection is followed from here on), the caption and its colour.
    void updateObject() override;

protected:
    // The caption's style sheet: the colour of the device's state.
    virtual QString captionStyleSheet() const;

private:
    ModbusConnectionItem *m_connectionLabel = nullptr;
    QLabel *m_warningLabel = nullptr;
    QPointer<IDevice> m_device;
};

// The block of a light-control module. It behaves as the device block; its own class name
// lets the side list's mouse handling tell the two kinds apart.
class GuiLightControlDeviceItem : public GuiModbusDeviceItem
{
    Q_OBJECT
public:
    explicit GuiLightControlDeviceItem(QWidget *parent = nullptr);

    // What the block says of the module's schedule: empty while it is written and matches,
    // else why not (the module's write-error or wrong-schedule event stands raised).
    QString scheduleProblem() const;

public slots:
    // As the device block, with the reason of a schedule problem as the caption's tool tip.
    void updateObject() override;

protected:
    // A module answering whose schedule is not written or does not match shows its caption
    // on an amber ground.
    QString captionStyleSheet() const override;
};
