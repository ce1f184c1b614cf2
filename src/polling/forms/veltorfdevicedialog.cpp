#include "polling/forms/veltorfdevicedialog.h"

#include "channels/ichannel.h"
#include "polling/veltorfdevice.h"
#include "ui_veltorfdevicedialog.h"

VeltoRfDeviceDialog::VeltoRfDeviceDialog(QWidget *parent)
    : PolledDeviceDialog(parent), ui(new Ui::VeltoRfDeviceDialog)
{
    ui->setupUi(this);
    setUpForm(formOf(ui.get(), "VeltoRfDeviceDialog", "gateway"));
}

VeltoRfDeviceDialog::~VeltoRfDeviceDialog() = default;

VeltoRfDeviceDialog *VeltoRfDeviceDialog::instance()
{
    return sharedInstance<VeltoRfDeviceDialog>();
}

void VeltoRfDeviceDialog::bindEditObjects(IDBParamContainer *object, IDBParamContainer *context)
{
    setDevice(qobject_cast<VeltoRfDevice *>(object));
    setChannel(qobject_cast<IChannel *>(context));
}

void VeltoRfDeviceDialog::setDevice(VeltoRfDevice *device)
{
    bindDevice(device);
}

VeltoRfDevice *VeltoRfDeviceDialog::device() const
{
    // Only setDevice binds, always with a device of this kind.
    return qobject_cast<VeltoRfDevice *>(boundDevice());
}

PolledDeviceDialog::Periods VeltoRfDeviceDialog::devicePeriods() const
{
    return periodsOf(device());
}

void VeltoRfDeviceDialog::writePeriods(const Periods &periods, bool rescan, bool delay, bool read)
{
    writePeriodsTo(device(), periods, rescan, delay, read);
}

void VeltoRfDeviceDialog::setSetupEditHold(bool hold)
{
    if (VeltoRfDevice *bound = device())
        bound->setSetupEditHold(hold);
}

void VeltoRfDeviceDialog::refreshDevice()
{
    if (VeltoRfDevice *bound = device())
        bound->requestFullUpdate();
}

void VeltoRfDeviceDialog::afterSave()
{
    // The gateway's blocks and lists follow the new settings.
    if (VeltoRfDevice *bound = device())
        emit bound->changed();
}
