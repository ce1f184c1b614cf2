#pragma once

#include "polling/forms/polleddevicedialog.h"

#include <memory>

namespace Ui {
class VeltoDeviceDialog;
}

class VeltoDevice;

// The editor of a wired sensor instrument; while it is edited the instrument puts off
// re-reading its settings, which ends as soon as the user may not edit devices.
class VeltoDeviceDialog : public PolledDeviceDialog
{
    Q_OBJECT
public:
    explicit VeltoDeviceDialog(QWidget *parent = nullptr);
    ~VeltoDeviceDialog() override;

    // The one editor of the program, made on first request without a parent.
    static VeltoDeviceDialog *instance();

    void bindEditObjects(IDBParamContainer *object, IDBParamContainer *context) override;

    void setDevice(VeltoDevice *device);
    VeltoDevice *device() const;

protected:
    Periods devicePeriods() const override;
    void writePeriods(const Periods &periods, bool rescan, bool delay, bool read) override;
    void setSetupEditHold(bool hold) override;
    void refreshDevice() override;

private:
    std::unique_ptr<Ui::VeltoDeviceDialog> ui;
};
