#pragma once

#include "polling/forms/polleddevicedialog.h"
#include "polling/veltodevice.h"

#include <memory>

namespace Ui {
class VeltoDeviceDialog;
}

class VeltoDeviceDialog : public PolledDeviceDialogOf<VeltoDevice>
{
    Q_OBJECT
public:
    explicit VeltoDeviceDialog(QWidget *parent = nullptr);
    ~VeltoDeviceDialog() override;

    // The one editor of the program, made on first request without a parent.
    static VeltoDeviceDialog *instance();

protected:
    void refreshDevice() override;

private:
    std::unique_ptr<Ui::VeltoDeviceDialog> ui;
};
