/*
 * Supplies the VeltoDevice form and refresh to the shared device editor, which does the binding,
 * filling and saving.
 */
#include "polling/forms/veltodevicedialog.h"

#include "ui_veltodevicedialog.h"

VeltoDeviceDialog::VeltoDeviceDialog(QWidget *parent)
    : PolledDeviceDialogOf(parent), ui(new Ui::VeltoDeviceDialog)
{
    // Must come before formOf, which copies the widget pointers that setupUi creates.
    ui->setupUi(this);
    holdEndsWithoutTheRight = true;
    setUpForm(formOf(ui.get(), "VeltoDeviceDialog", "device"));
}

VeltoDeviceDialog::~VeltoDeviceDialog() = default;

VeltoDeviceDialog *VeltoDeviceDialog::instance()
{
    return sharedInstance<VeltoDeviceDialog>();
}

void VeltoDeviceDialog::refreshDevice()
{
    VeltoDevice *bound = device();
    if (!bound)
        return;
    bound->refreshAllSensors();
    bound->setSetupEditHold(false);
}
