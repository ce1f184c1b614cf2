#pragma once

#include "polling/forms/polleddevicedialog.h"

#include <memory>

namespace Ui {
class VeltoRfDeviceDialog;
}

class VeltoRfDevice;

// The editor of a wireless gateway: its header edits the radio settings too, and a save
// announces the gateway's change.
class VeltoRfDeviceDialog : public PolledDeviceDialog
{
    Q_OBJECT
public:
    explicit VeltoRfDeviceDialog(QWidget *parent = nullptr);
    ~VeltoRfDeviceDialog() override;

    // The one editor of the program, made on first request without a parent.
    static VeltoRfDeviceDialog *instance();

    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setDevice(VeltoRfDevice *device);
    VeltoRfDevice *device() const;

protected:
    Periods devicePeriods() const override;
    void writePeriods(const Periods &periods, bool rescan, bool delay, bool read) override;
    void setSetupEditHold(bool hold) override;
    void refreshDevice() override;
    void afterSave() override;

private:
    std::unique_ptr<Ui::VeltoRfDeviceDialog> ui;
};
