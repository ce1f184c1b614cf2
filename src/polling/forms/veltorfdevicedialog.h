#pragma once

#include "polling/forms/polleddevicedialog.h"
#include "polling/veltorfdevice.h"

#include <memory>

namespace Ui {
class VeltoRfDeviceDialog;
}

class VeltoRfDeviceDialog : public PolledDeviceDialogOf<VeltoRfDevice>
{
    Q_OBJECT
public:
    explicit VeltoRfDeviceDialog(QWidget *parent = nullptr);
    ~VeltoRfDeviceDialog() override;

    // The one editor of the program, made on first request without a parent.
    static VeltoRfDeviceDialog *instance();

protected:
    void refreshDevice() override;
    void afterSave() override;

private:
    std::unique_ptr<Ui::VeltoRfDeviceDialog> ui;
};
