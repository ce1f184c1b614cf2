/*
 * Supplies the VeltoRfDevice form, its full-update request and a change notice after saving to the
 * shared device editor.
 */
#include "polling/forms/veltorfdevicedialog.h"

#include "ui_veltorfdevicedialog.h"

VeltoRfDeviceDialog::VeltoRfDeviceDialog(QWidget *parent)
    : PolledDeviceDialogOf(parent), ui(new Ui::VeltoRfDeviceDialog)
{
    ui->setupUi(this);
    setUpForm(formOf(ui.get(), "VeltoRfDeviceDialog", "gateway"));
}

VeltoRfDeviceDialog::~VeltoRfDeviceDialog() = default;

VeltoRfDeviceDialog *VeltoRfDeviceDialog::instance()
{
    return sharedInstance<VeltoRfDeviceDialog>();
}

void VeltoRfDeviceDialog::refreshDevice()
{
    if (VeltoRfDevice *bound = device())
        bound->requestFullUpdate();
}

// save() sets fillAll before calling this, so the update() that changed() triggers refills every
// box.
void VeltoRfDeviceDialog::afterSave()
{
    // The gateway's blocks and lists follow the new settings.
    if (VeltoRfDevice *bound = device())
        emit bound->changed();
}
